// Soak of the application's player: a live station of the development backend on loopback,
// played for 30 minutes with automatic reconnects on, while the server hangs up the stream
// every 5 minutes. Counts the drops the player recovered from by itself (published loading,
// then playing again, with no call from outside) and the resident memory growth from the
// end of the first minute to the end. PLAYBACK_SOAK_SECONDS and PLAYBACK_SOAK_DROP_EVERY
// shorten a run (seconds).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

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

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

double setting(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atof(v) : fallback;
}

void BM_LiveStationWithServerDrops(benchmark::State& state) {
    const double seconds = setting("PLAYBACK_SOAK_SECONDS", 1800);
    const double dropEvery = setting("PLAYBACK_SOAK_DROP_EVERY", 300);

    char tmpl[] = "/tmp/playback-soak-XXXXXX";
    foundation::paths::setRootForTesting(mkdtemp(tmpl));
    if (!std::getenv("TUNORA_AUDIO_SINK")) av::Player::setDefaultAudioSink("fakesink sync=true");
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setInteger(1000000, tunora::PrerollManager::RemainingAdFreeStreamStartsKey);
    defaults.setInteger(1000000, tunora::PrerollManager::RemainingAdFreeStreamingSecondsKey);
    defaults.setBool(true, tunora::Player::AutoReconnectKey);
    auto gate = tunora::PrerollManager::create(nullptr);
    gate->start();
    tunora::PrerollManager::setSharedInstanceForTesting(gate);

    devbackend::Config config;
    config.titlePeriod = std::chrono::seconds(20);
    devbackend::Server server(config);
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
    bool loadingSinceDrop = false;
    long long lastStatus = -1;
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto statusToken = center.addObserver(
        tunora::PlayerNotification::StreamStatusChanged, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) {
            lastStatus = n.userInfo["streamStatus"].integerValue();
            if (lastStatus == tunora::StreamIsLoading && drops > recovered) loadingSinceDrop = true;
            if (lastStatus == tunora::StreamIsPlaying && loadingSinceDrop) {
                loadingSinceDrop = false;
                ++recovered;
            }
        });
    auto titleToken = center.addObserver(tunora::PlayerNotification::StreamNowPlayingChanged,
                                         nullptr,
                                         foundation::NotificationCenter::Delivery::PostingThread,
                                         [&](const foundation::Notification&) { ++titles; });

    auto& loop = foundation::RunLoop::main();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        tunora::Player::switchToStation(station, std::nullopt);
        if (!loop.runUntil([&] { return lastStatus == tunora::StreamIsPlaying; }, 30)) {
            state.SkipWithError("the station never played");
            break;
        }
        long firstMinute = -1;
        auto sample = foundation::Timer::scheduledTimer(
            loop, 60.0, false, [&](foundation::Timer&) { firstMinute = residentKiB(); });
        auto dropper = foundation::Timer::scheduledTimer(loop, dropEvery, true,
                                                         [&](foundation::Timer&) {
                                                             ++drops;
                                                             server.dropConnections();
                                                             std::fprintf(stderr, "drop %d\n",
                                                                          drops);
                                                         });
        bool done = false;
        auto end = foundation::Timer::scheduledTimer(loop, seconds, false,
                                                     [&](foundation::Timer&) { done = true; });
        loop.runUntil([&] { return done; }, seconds + 10);
        dropper->invalidate();
        sample->invalidate();
        end->invalidate();
        // A drop just before the end gets its reconnect wait and start to recover.
        if (recovered < drops) loop.runUntil([&] { return recovered >= drops; }, 40);
        const long last = residentKiB();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                             start).count());
        state.counters["drops"] = drops;
        state.counters["recovered"] = recovered;
        state.counters["titles"] = titles;
        state.counters["rss_after_60s_kib"] = static_cast<double>(firstMinute);
        state.counters["rss_end_kib"] = static_cast<double>(last);
        state.counters["rss_growth_kib"] =
            static_cast<double>(firstMinute >= 0 ? last - firstMinute : 0);
        if (drops == 0 || recovered < drops) state.SkipWithError("a drop was not recovered");
        else if (lastStatus != tunora::StreamIsPlaying) state.SkipWithError("not playing at the end");
    }
    center.removeObserver(statusToken);
    center.removeObserver(titleToken);
    tunora::Player::stop();
    loop.runUntilIdle();
    server.stop();
}
BENCHMARK(BM_LiveStationWithServerDrops)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
