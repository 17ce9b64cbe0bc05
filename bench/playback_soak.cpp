// Soaks of the application's player. A live station of the development backend on loopback,
// played for 30 minutes with automatic reconnects on, while the server hangs up the stream
// every 5 minutes. Counts the drops the player recovered from by itself (published loading,
// then playing again, with no call from outside) and the resident memory growth from the
// end of the first minute to the end. PLAYBACK_SOAK_SECONDS and PLAYBACK_SOAK_DROP_EVERY
// shorten a run (seconds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "IcecastServer.h"

#include "av/Player.h"
#include "dev-backend/Server.h"
#include "foundation/FilePaths.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "playback/Player.h"
#include "playback/PlayerNotifications.h"
#include "playback/PrerollManager.h"

namespace {

using foundation::Value;

// Scans for the line such as "VmRSS:    51200 kB", skips the six characters of the label and lets
// strtol pass the blanks and stop at the unit, giving 51200. Returns -1 when the file can't be
// opened or has no such line.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// An unset or empty variable gives the fallback. Text that doesn't start with a number becomes 0,
// as atof does, not the fallback.
double setting(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atof(v) : fallback;
}

// Data folders, the fake sink, no pre-roll and reconnects on: once per process.
void prepareProcess() {
    // The benchmarks share one process and each calls this, so later calls must return at once and
    // leave the data root and the gate as they are.
    static bool done = false;
    if (done) return;
    done = true;
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/playback-soak-XXXXXX";
    foundation::paths::setRootForTesting(mkdtemp(tmpl));
    // With sync=true the fake sink waits for the pipeline clock, so the stream is consumed at real
    // time without a sound device. TUNORA_AUDIO_SINK in the environment leaves the default sink
    // untouched.
    if (!std::getenv("TUNORA_AUDIO_SINK")) av::Player::setDefaultAudioSink("fakesink sync=true");
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // The allowance far exceeds a run: 1000000 seconds are about 11.5 days, against 1800 seconds
    // for the longest default soak.
    defaults.setInteger(1000000, tunora::PrerollManager::RemainingAdFreeStreamStartsKey);
    defaults.setInteger(1000000, tunora::PrerollManager::RemainingAdFreeStreamingSecondsKey);
    defaults.setBool(true, tunora::Player::AutoReconnectKey);
    // Static, so the gate lives on after this function returns and serves the later benchmarks as
    // well. It is started before it becomes the shared instance.
    static auto gate = tunora::PrerollManager::create(nullptr);
    gate->start();
    tunora::PrerollManager::setSharedInstanceForTesting(gate);
}

// Builds the station dictionary passed to switchToStation, with one MP3 stream whose address is
// stored under both spellings of the key.
Value stationFor(const std::string& subdomain, const std::string& url) {
    return Value::dictionary(
        {{"subdomain", subdomain},
         {"name", "Radio " + subdomain},
         {"type", 0u},
         {"streams", Value::array({Value::dictionary({{"streamURL", url},
                                                      {"streamUrl", url},
                                                      {"contentType", "audio/mpeg"},
                                                      {"bitRate", 64}})})}});
}

// Runs the main loop for `seconds` of real time.
void runFor(double seconds) {
    // The timer sets the flag and the loop runs until it sees it; the extra 10 seconds bound the
    // wait if the timer is late. The callback holds a reference to this local, so the timer is
    // invalidated before returning.
    bool done = false;
    auto timer = foundation::Timer::scheduledTimer(foundation::RunLoop::main(), seconds, false,
                                                   [&](foundation::Timer&) { done = true; });
    foundation::RunLoop::main().runUntil([&] { return done; }, seconds + 10);
    timer->invalidate();
}

// Timers on the main loop cause the drops and end the run, while the status observer counts
// recoveries. The benchmark itself makes no player call between the first start and the final
// stop, so a recovery can come from the player alone.
void BM_LiveStationWithServerDrops(benchmark::State& state) {
    const double seconds = setting("PLAYBACK_SOAK_SECONDS", 1800);
    const double dropEvery = setting("PLAYBACK_SOAK_DROP_EVERY", 300);
    prepareProcess();

    devbackend::Config config;
    config.titlePeriod = std::chrono::seconds(20);
    devbackend::Server server(config);
    // A failed start returns before an observer or a player start exists, so there is nothing to
    // undo.
    if (!server.start()) {
        state.SkipWithError(("backend: " + server.lastError()).c_str());
        return;
    }
    const std::string url = server.baseUrl() + "/streams/radio-abendwind.mp3";
    const Value station = Value::dictionary(
        {{"subdomain", "radio-abendwind"},
         {"name", "Radio Abendwind"},
         {"type", 0u},
         {"streams", Value::array({Value::dictionary({{"streamURL", url},
                                                      {"streamUrl", url},
                                                      {"contentType", "audio/mpeg"},
                                                      {"bitRate", 128}})})}});

    // Published statuses: a drop shows as loading; the recovery as playing after it.
    int drops = 0, recovered = 0, titles = 0;
    // Set by a loading status while a drop is outstanding and cleared by the next playing status,
    // which counts one recovery. With drops = 1 and recovered = 0, loading then playing gives
    // recovered = 1; a second playing without a new loading adds nothing.
    bool loadingSinceDrop = false;
    // The value -1 means that no status has arrived yet, so the first wait can't end before a
    // notification has come in.
    long long lastStatus = -1;
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Delivery on the posting thread runs the callback inside the post. The counters it changes
    // are plain locals without a lock, so this relies on the player posting from the thread that
    // runs the main loop.
    auto statusToken =
        center.addObserver(tunora::PlayerNotification::StreamStatusChanged, nullptr,
                           foundation::NotificationCenter::Delivery::PostingThread,
                           [&](const foundation::Notification& n) {
                               lastStatus = n.userInfo["streamStatus"].integerValue();
                               // The loading status of the first start arrives with drops and
                               // recovered both 0 and is therefore not taken for a drop. The same
                               // comparison keeps recovered from exceeding drops.
                               if (lastStatus == tunora::StreamIsLoading && drops > recovered)
                                   loadingSinceDrop = true;
                               if (lastStatus == tunora::StreamIsPlaying && loadingSinceDrop) {
                                   loadingSinceDrop = false;
                                   ++recovered;
                               }
                           });
    auto titleToken =
        center.addObserver(tunora::PlayerNotification::StreamNowPlayingChanged, nullptr,
                           foundation::NotificationCenter::Delivery::PostingThread,
                           [&](const foundation::Notification&) { ++titles; });

    auto& loop = foundation::RunLoop::main();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        tunora::Player::switchToStation(station, std::nullopt);
        // On failure the code leaves the loop by break, not return, so that the observers, which
        // refer to locals of this function, are still removed below.
        if (!loop.runUntil([&] { return lastStatus == tunora::StreamIsPlaying; }, 30)) {
            state.SkipWithError("the station never played");
            break;
        }
        // Stays -1 when the run ends before 60 seconds. The growth counter then reports 0 instead
        // of a difference from a sample that was not taken.
        long firstMinute = -1;
        auto sample = foundation::Timer::scheduledTimer(
            loop, 60.0, false, [&](foundation::Timer&) { firstMinute = residentKiB(); });
        auto dropper =
            foundation::Timer::scheduledTimer(loop, dropEvery, true, [&](foundation::Timer&) {
                // Counted before the connections are cut, so that a loading status caused by the
                // cut already finds drops greater than recovered. With the defaults, drops come at
                // 300, 600 and so on up to 1500 seconds, and a sixth falls due together with the
                // end at 1800.
                ++drops;
                server.dropConnections();
                std::fprintf(stderr, "drop %d\n", drops);
            });
        bool done = false;
        auto end = foundation::Timer::scheduledTimer(loop, seconds, false,
                                                     [&](foundation::Timer&) { done = true; });
        // The end timer normally stops this wait; the limit 10 seconds later is a backstop.
        loop.runUntil([&] { return done; }, seconds + 10);
        // The dropper is stopped before the wait for the last recovery, otherwise a further drop
        // could move the target while waiting.
        dropper->invalidate();
        sample->invalidate();
        end->invalidate();
        // A drop just before the end gets its reconnect wait and start to recover.
        if (recovered < drops) loop.runUntil([&] { return recovered >= drops; }, 40);
        const long last = residentKiB();
        // With manual timing this is the reported time. It includes the start of the station and
        // the wait for a late recovery, so it can exceed the configured seconds.
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["drops"] = drops;
        state.counters["recovered"] = recovered;
        state.counters["titles"] = titles;
        state.counters["rss_after_60s_kib"] = static_cast<double>(firstMinute);
        state.counters["rss_end_kib"] = static_cast<double>(last);
        state.counters["rss_growth_kib"] =
            static_cast<double>(firstMinute >= 0 ? last - firstMinute : 0);
        // A run without a drop is an error too, since it would prove nothing. That happens when
        // PLAYBACK_SOAK_DROP_EVERY is longer than the run.
        if (drops == 0 || recovered < drops)
            state.SkipWithError("a drop was not recovered");
        else if (lastStatus != tunora::StreamIsPlaying)
            state.SkipWithError("not playing at the end");
    }
    // Observers go first, so the stop below no longer reaches callbacks that refer to locals. The
    // loop is then drained and the server stopped last, after the player has let go of the stream.
    center.removeObserver(statusToken);
    center.removeObserver(titleToken);
    tunora::Player::stop();
    loop.runUntilIdle();
    server.stop();
}
// One iteration, because a single pass already lasts the whole soak.
BENCHMARK(BM_LiveStationWithServerDrops)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// A station of the development backend that sends an ICY title block after every 16 bytes
// of audio, each with a new title, played at real time through the application's player:
// the resident memory growth per minute once it plays (after a warm-up), and the titles that
// reached the main thread (an error when none did). ICY_FLOOD_SECONDS sets the measured time
// (60), ICY_FLOOD_WARMUP the time before it (20).
void BM_IcyTitleFlood(benchmark::State& state) {
    const double seconds = setting("ICY_FLOOD_SECONDS", 60);
    const double warmup = setting("ICY_FLOOD_WARMUP", 20);
    prepareProcess();
    devbackend::Server server;
    if (!server.start()) {
        state.SkipWithError(("backend: " + server.lastError()).c_str());
        return;
    }
    devbackend::Fault flood;
    // At the 64 kbit/s that stationFor states, 8000 bytes of audio a second would carry 8000 / 16
    // = 500 titles a second.
    flood.icyTitleFlood = 16;
    // The fault is tied to the stream's path, which must match the one in the station below, and
    // is set before the player connects.
    server.setFault("/streams/radio-elbklang.mp3", flood);
    const Value station =
        stationFor("radio-elbklang", server.baseUrl() + "/streams/radio-elbklang.mp3");
    long long lastStatus = -1;
    long long titles = 0;
    std::string lastTitle;
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto statusToken =
        center.addObserver(tunora::PlayerNotification::StreamStatusChanged, nullptr,
                           foundation::NotificationCenter::Delivery::PostingThread,
                           [&](const foundation::Notification& n) {
                               // Status changes of other stations are ignored, because the shared
                               // player may have played another one earlier in this process.
                               if (n.userInfo["subdomain"].stringValue() == "radio-elbklang")
                                   lastStatus = n.userInfo["streamStatus"].integerValue();
                           });
    auto titleToken =
        center.addObserver(tunora::PlayerNotification::StreamNowPlayingChanged, nullptr,
                           foundation::NotificationCenter::Delivery::PostingThread,
                           [&](const foundation::Notification& n) {
                               ++titles;
                               lastTitle = n.userInfo["nowPlaying"].stringValue();
                           });
    auto& loop = foundation::RunLoop::main();
    for (auto _ : state) {
        tunora::Player::switchToStation(station, std::nullopt);
        if (!loop.runUntil([&] { return lastStatus == tunora::StreamIsPlaying; }, 30)) {
            state.SkipWithError("the station never played");
            break;
        }
        // Memory taken while the pipeline starts and fills its buffers falls into the warm-up and
        // doesn't count as growth.
        runFor(warmup);
        const long before = residentKiB();
        // Titles of the warm-up are subtracted through this mark, because the observer has counted
        // since before the start.
        const long long titlesBefore = titles;
        const auto start = std::chrono::steady_clock::now();
        runFor(seconds);
        // Rates are divided by the time that really passed, as runFor can overrun. A growth of 300
        // KiB in 30 seconds gives 300 * 60 / 30 = 600 KiB per minute.
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long after = residentKiB();
        state.SetIterationTime(elapsed);
        state.counters["rss_growth_kib_per_min"] =
            static_cast<double>(after - before) * 60.0 / elapsed;
        state.counters["rss_start_kib"] = static_cast<double>(before);
        state.counters["rss_end_kib"] = static_cast<double>(after);
        state.counters["titles_on_main"] = static_cast<double>(titles - titlesBefore);
        state.counters["titles_per_s"] = static_cast<double>(titles - titlesBefore) / elapsed;
        std::fprintf(stderr, "last title: %s\n", lastTitle.c_str());
        if (titles == titlesBefore)
            state.SkipWithError("no title reached the main thread");
        else if (lastStatus != tunora::StreamIsPlaying)
            state.SkipWithError("not playing at the end");
    }
    center.removeObserver(statusToken);
    center.removeObserver(titleToken);
    tunora::Player::stop();
    loop.runUntilIdle();
    server.stop();
}
// A real Icecast server (icecast2) fed by a source client of our own: the source is dropped
// and restored at random moments (each in its own slot of the run, half of the drops a
// hang-up, half a silence the server times out after 10 s, away for 3 to 40 s). Every drop
// must be recovered by the player alone; reported: the time from the mount's return to
// audio (playing published), and the resident memory growth from the first minute to the
// end. ICECAST_SOAK_SECONDS (1200), ICECAST_SOAK_DROPS (10) and ICECAST_SOAK_SEED shorten or
// vary a run.
void BM_IcecastSourceDropsAndReturns(benchmark::State& state) {
    using SteadyClock = std::chrono::steady_clock;
    // The source client is dropped and brought back from this function while the main loop keeps
    // the player running. Waits go through the loop rather than a sleep, since a blocked main
    // thread would stall the player's timers and notifications.
    const double seconds = setting("ICECAST_SOAK_SECONDS", 1200);
    const int dropCount = static_cast<int>(setting("ICECAST_SOAK_DROPS", 10));
    // A fixed seed makes the drop times and absences the same on each run with the same settings;
    // another seed gives another schedule.
    const auto seed = static_cast<unsigned>(setting("ICECAST_SOAK_SEED", 42));
    prepareProcess();
    // Given to the server and used again below to tell whether a silent source is still connected,
    // so both must come from this one constant.
    constexpr int kSourceTimeout = 10;
    tunora::testing::IcecastServer server(kSourceTimeout);
    if (!server.ready()) {
        state.SkipWithError(("icecast: " + server.error()).c_str());
        return;
    }
    std::ifstream in(TUNORA_LOOP_MP3, std::ios::binary);
    std::stringstream audio;
    audio << in.rdbuf();
    tunora::testing::IcecastSource source(server.port(), "/soak.mp3", audio.str());
    // The source has to be on its mount before the player asks for the stream.
    if (!source.connect()) {
        state.SkipWithError("the source client was refused");
        return;
    }
    const Value station = stationFor("icecast-soak", server.url("/soak.mp3"));
    long long lastStatus = -1;
    SteadyClock::time_point lastPlayingAt{};
    // Compared with its value at a drop, this shows whether the player was interrupted at all.
    int loadings = 0;
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto statusToken = center.addObserver(tunora::PlayerNotification::StreamStatusChanged, nullptr,
                                          foundation::NotificationCenter::Delivery::PostingThread,
                                          [&](const foundation::Notification& n) {
                                              lastStatus =
                                                  n.userInfo["streamStatus"].integerValue();
                                              if (lastStatus == tunora::StreamIsPlaying)
                                                  lastPlayingAt = SteadyClock::now();
                                              if (lastStatus == tunora::StreamIsLoading) ++loadings;
                                          });
    auto& loop = foundation::RunLoop::main();
    auto secondsSince = [](SteadyClock::time_point t) {
        return std::chrono::duration<double>(SteadyClock::now() - t).count();
    };
    for (auto _ : state) {
        const auto start = SteadyClock::now();
        tunora::Player::switchToStation(station, std::nullopt);
        if (!loop.runUntil([&] { return lastStatus == tunora::StreamIsPlaying; }, 30)) {
            state.SkipWithError("the station never played");
            break;
        }
        long firstMinute = -1;
        auto sample = foundation::Timer::scheduledTimer(
            loop, 60.0, false, [&](foundation::Timer&) { firstMinute = residentKiB(); });
        std::mt19937 random(seed);
        // The lower bound of 1 avoids dividing by zero when no drops are asked for. The defaults
        // give 1200 / 10 = 120 seconds a slot.
        const double slot = seconds / std::max(1, dropCount);
        int recovered = 0;
        std::vector<double> toAudio;
        for (int i = 0; i < dropCount; ++i) {
            // Drawn before the drop time, whose range depends on it. With a slot of 120 and 20
            // seconds away, the drop falls 5 to 40 seconds into the slot, so the source is due
            // back by second 60 and has 60 left for recovery. The floor of 6 keeps the range valid
            // for short slots.
            const double away = std::uniform_real_distribution<double>(3, 40)(random);
            const double dropAt = i * slot + std::uniform_real_distribution<double>(
                                                 5, std::max(6.0, slot - away - 60))(random);
            // If the previous recovery overran into this slot, the time has already passed and the
            // drop follows without a wait.
            loop.runUntil([&] { return secondsSince(start) >= dropAt; }, seconds + 60);
            const bool hangUp = i % 2 == 0;
            // Read before the source is cut, so that a loading status caused by the drop counts as
            // new.
            const int loadingsBefore = loadings;
            if (hangUp)
                source.disconnect();
            else
                source.fallSilent();
            std::fprintf(stderr, "drop %d at %.0f s: %s for %.1f s\n", i + 1, secondsSince(start),
                         hangUp ? "hang-up" : "silence", away);
            const auto droppedAt = SteadyClock::now();
            loop.runUntil([&] { return secondsSince(droppedAt) >= away; }, away + 10);
            bool back = false;
            // The one-second margin avoids the edge of the server's time-out. A silence of 8
            // seconds resumes on the same connection, while 9.5 seconds takes the reconnect path
            // although the limit is 10.
            if (!hangUp && away < kSourceTimeout - 1) {
                // Silent for less than the server's time-out: the same source sends again.
                source.resume();
                back = true;
            } else {
                // After a long silence the client may still hold its old connection, so it is
                // closed before connecting anew. Up to 50 tries with 0.2 seconds of loop time
                // after each refusal allow about 10 seconds.
                source.disconnect();
                for (int tries = 0; tries < 50 && !(back = source.connect()); ++tries)
                    loop.runUntil([] { return false; }, 0.2);
            }
            if (!back) {
                state.SkipWithError("the source could not come back");
                // Leaves the drop loop only; the run still lasts its full time and reports its
                // counters.
                break;
            }
            const auto returnedAt = SteadyClock::now();
            // Audio again: playing published after the return (or never interrupted).
            const bool ok = loop.runUntil(
                [&] {
                    // Playing must be the current status, and it must either have lasted through
                    // the drop or have been published after the source returned. A playing status
                    // from the time the source was away doesn't count once a loading has been
                    // seen.
                    if (lastStatus != tunora::StreamIsPlaying) return false;
                    return loadings == loadingsBefore || lastPlayingAt >= returnedAt;
                },
                120);
            if (ok) {
                ++recovered;
                // An uninterrupted drop, bridged without a loading status, enters the statistics
                // as 0 seconds.
                const double t =
                    loadings == loadingsBefore
                        ? 0.0
                        : std::chrono::duration<double>(lastPlayingAt - returnedAt).count();
                toAudio.push_back(t);
                std::fprintf(stderr, "  back: audio %.2f s after the mount returned\n", t);
            } else {
                std::fprintf(stderr, "  not recovered\n");
            }
        }
        // Waits out the rest of the run so that the final memory sample is taken at a comparable
        // time; when the drops overran, it ends at once.
        loop.runUntil([&] { return secondsSince(start) >= seconds; }, seconds + 60);
        sample->invalidate();
        const long last = residentKiB();
        state.SetIterationTime(secondsSince(start));
        // Sorted so that the last element is the maximum and the middle one the median. With ten
        // values the median is index 5, the upper of the two middle ones.
        std::sort(toAudio.begin(), toAudio.end());
        // This is the configured number of drops, also when the loop above ended early.
        state.counters["drops"] = dropCount;
        state.counters["recovered"] = recovered;
        state.counters["to_audio_max_s"] = toAudio.empty() ? 0 : toAudio.back();
        state.counters["to_audio_median_s"] = toAudio.empty() ? 0 : toAudio[toAudio.size() / 2];
        state.counters["listener_connections"] = static_cast<double>(server.listenerConnections());
        state.counters["rss_after_60s_kib"] = static_cast<double>(firstMinute);
        state.counters["rss_end_kib"] = static_cast<double>(last);
        state.counters["rss_growth_kib"] =
            static_cast<double>(firstMinute >= 0 ? last - firstMinute : 0);
        if (recovered < dropCount)
            state.SkipWithError("a drop was not recovered");
        else if (lastStatus != tunora::StreamIsPlaying)
            state.SkipWithError("not playing at the end");
    }
    // The observer goes before the player stops. The source and the server are locals declared
    // earlier, so they outlive the player's stream and are destroyed on return.
    center.removeObserver(statusToken);
    tunora::Player::stop();
    loop.runUntilIdle();
}
BENCHMARK(BM_IcecastSourceDropsAndReturns)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

BENCHMARK(BM_IcyTitleFlood)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

// Supplies main for the three benchmarks; --benchmark_filter picks one of them, which saves
// running the long soaks together.
BENCHMARK_MAIN();
