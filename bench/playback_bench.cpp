// From `switchToStation` for an ad-free station of the development backend to the first
// audio at the sink, through the application's player (pre-roll gate, preparation with the
// application's headers, play), beside a bare playbin on the same loopback MP3 stream in
// the same run. The time is taken where the baseline takes it: when the first buffer reaches
// the sink (its preroll hand-off, seen by a signal hook). `to_source_ms` is the request to
// the pipeline's HTTP source being set up (the baseline reports the same from its PLAYING):
// the difference is the application's own part, the rest is the network and the decoding
// chain. `to_attached_ms` is the request to the item seen in the engine by the main loop,
// `ready_ms` the later moment the player reports its item ready to play there.
// `to_sound_ms` is the request to the first buffer the sink renders once the pipeline
// plays (what a listener hears first: the prerolled buffer waits for the main loop to set
// the pipeline playing; the baseline plays as soon as it has prerolled).
// `first_play_ms` is the process's first play, GStreamer's start included; the timed plays
// start warm like the baseline's.
// Unless told otherwise the two run interleaved, five times each, and the console shows
// their mean, median and spread: the machine's load drifts less between them that way.
#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <atomic>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "av/Player.h"
#include "av/PlayerItem.h"
#include "foundation/FilePaths.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "playback/Player.h"
#include "playback/PrerollManager.h"
#include "playbin_baseline.h"

namespace {

using Clock = std::chrono::steady_clock;
using foundation::Value;

std::string streamUrl() { return baselineStreamUrl(); }

// Steady-clock nanoseconds of the first buffer at the player's sink, and of its HTTP
// source being set up, since the last reset.
std::atomic<long long> gFirstBufferNs{0};
std::atomic<long long> gSourceSetupNs{0};
std::atomic<long long> gFirstRenderNs{0};

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

gboolean onPrerollHandoff(GSignalInvocationHint*, guint, const GValue*, gpointer) {
    long long none = 0;
    gFirstBufferNs.compare_exchange_strong(none, nowNs());
    return TRUE;  // stays installed
}

gboolean onRenderHandoff(GSignalInvocationHint*, guint, const GValue*, gpointer) {
    long long none = 0;
    gFirstRenderNs.compare_exchange_strong(none, nowNs());
    return TRUE;
}

gboolean onSourceSetup(GSignalInvocationHint*, guint, const GValue*, gpointer) {
    long long none = 0;
    gSourceSetupNs.compare_exchange_strong(none, nowNs());
    return TRUE;
}

void hookSignal(const char* factory, const char* signalName, GSignalEmissionHook hook) {
    GstElement* probe = gst_element_factory_make(factory, nullptr);
    if (!probe) return;
    const guint signal = g_signal_lookup(signalName, G_OBJECT_TYPE(probe));
    if (signal) g_signal_add_emission_hook(signal, 0, hook, nullptr, nullptr);
    gst_object_unref(probe);
}

// The player's sink announces its buffers (the baseline's sink does not); every playbin
// announces its source.
void hookSinkHandoffs() {
    gst_init(nullptr, nullptr);
    hookSignal("fakesink", "preroll-handoff", onPrerollHandoff);
    hookSignal("fakesink", "handoff", onRenderHandoff);
    hookSignal("playbin", "source-setup", onSourceSetup);
}

// A private data folder, an ad-free allowance and a gate without ad player.
void setUpOnce() {
    static bool done = [] {
        char tmpl[] = "/tmp/playback-bench-XXXXXX";
        foundation::paths::setRootForTesting(mkdtemp(tmpl));
        av::Player::setDefaultAudioSink("fakesink sync=true signal-handoffs=true");
        hookSinkHandoffs();
        auto& d = foundation::UserDefaults::standardUserDefaults();
        d.setInteger(1000000, tunora::PrerollManager::RemainingAdFreeStreamStartsKey);
        d.setInteger(1000000, tunora::PrerollManager::RemainingAdFreeStreamingSecondsKey);
        auto gate = tunora::PrerollManager::create(nullptr);
        gate->start();
        tunora::PrerollManager::setSharedInstanceForTesting(gate);
        return true;
    }();
    (void)done;
}

Value station() {
    return Value::dictionary(
        {{"subdomain", "radio-abendwind"},
         {"name", "Radio Abendwind"},
         {"type", 0u},
         {"streams", Value::array({Value::dictionary({{"streamURL", streamUrl()},
                                                      {"streamUrl", streamUrl()},
                                                      {"contentType", "audio/mpeg"},
                                                      {"bitRate", 128}})})}});
}

struct Play {
    bool ok = false;
    double toAudio = 0;
    double toAttached = 0;  // the application's part: request to the item in the engine
    double toReady = 0;     // request to the item reported ready on the main loop
    double toSource = 0;    // request to the pipeline's HTTP source being set up
    double toSound = 0;     // request to the first buffer rendered while playing
};

Play playOnce() {
    auto& loop = foundation::RunLoop::main();
    auto& player = tunora::Player::sharedInstance();
    tunora::Player::stop();
    Play play;
    const auto start = Clock::now();
    const auto before = player.avPlayer().currentItem();
    gFirstBufferNs = 0;
    gSourceSetupNs = 0;
    gFirstRenderNs = 0;
    const long long startNs = nowNs();
    tunora::Player::switchToStation(station(), std::nullopt);
    bool attached = false;
    play.ok = loop.runUntil(
        [&] {
            auto item = player.avPlayer().currentItem();
            if (!attached && item && item != before) {
                attached = true;
                play.toAttached = std::chrono::duration<double>(Clock::now() - start).count();
            }
            return item && item->status() == av::PlayerItem::Status::ReadyToPlay;
        },
        15);
    play.toReady = std::chrono::duration<double>(Clock::now() - start).count();
    play.ok = play.ok && gFirstBufferNs > startNs;
    play.toAudio = play.ok ? static_cast<double>(gFirstBufferNs - startNs) / 1e9 : play.toReady;
    if (gSourceSetupNs > startNs) play.toSource = static_cast<double>(gSourceSetupNs - startNs) / 1e9;
    // The request really went through the gate to playing.
    play.ok =
        play.ok &&
        loop.runUntil([&] { return player.playState() == tunora::Player::PlayStatePlaying; }, 15);
    // And the sink rendered what it holds.
    play.ok = play.ok && loop.runUntil([&] { return gFirstRenderNs > startNs; }, 15);
    if (play.ok) play.toSound = static_cast<double>(gFirstRenderNs - startNs) / 1e9;
    tunora::Player::pause();
    loop.runUntilIdle();
    return play;
}

void BM_PlayRequestToFirstAudio(benchmark::State& state) {
    setUpOnce();
    static const Play first = playOnce();
    double attached = 0, ready = 0, source = 0, sound = 0;
    int plays = 0;
    for (auto _ : state) {
        const Play play = playOnce();
        state.SetIterationTime(play.toAudio);
        attached += play.toAttached;
        ready += play.toReady;
        source += play.toSource;
        sound += play.toSound;
        ++plays;
        if (!play.ok) state.SkipWithError("no audio");
    }
    state.counters["first_play_ms"] = first.ok ? first.toAudio * 1000 : -1;
    state.counters["to_attached_ms"] = plays ? attached / plays * 1000 : 0;
    state.counters["ready_ms"] = plays ? ready / plays * 1000 : 0;
    state.counters["to_source_ms"] = plays ? source / plays * 1000 : 0;
    state.counters["to_sound_ms"] = plays ? sound / plays * 1000 : 0;
}
BENCHMARK(BM_PlayRequestToFirstAudio)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    // Defaults first, so that the same flags given on the command line win.
    std::vector<char*> args{argv[0]};
    char repetitions[] = "--benchmark_repetitions=5";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_display_aggregates_only=true";
    args.insert(args.end(), {repetitions, interleaving, aggregates});
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
