// Time from a play request to the first decoded audio reaching the sink on a loopback MP3
// live stream of the development backend: the player against a bare playbin on the same
// stream in the same run. The sink holds its first buffer when the pipeline prerolls,
// which the player reports as its item becoming ready to play; the baseline watches the
// sink's pad. `to_playing_ms` is the player's start: once its buffer holds half a second.
// `first_play_ms` is the player's first play in the process, GStreamer's start included.
#include <benchmark/benchmark.h>
#include <atomic>
#include <chrono>

#include "av/Player.h"
#include "av/PlayerItem.h"
#include "av/URLAsset.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "playbin_baseline.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string streamUrl() { return baselineStreamUrl(); }

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Play {
    bool ok = false;
    double toReady = 0;    // seconds to the first audio
    double toPlaying = 0;  // seconds to playing
};

Play playOnce(const foundation::URL& url) {
    auto& loop = foundation::RunLoop::main();
    av::Player player;
    Play play;
    const auto start = Clock::now();
    auto item = std::make_shared<av::PlayerItem>(std::make_shared<av::URLAsset>(url));
    player.replaceCurrentItemWithPlayerItem(item);
    player.play();
    play.ok =
        loop.runUntil([&] { return item->status() == av::PlayerItem::Status::ReadyToPlay; }, 15);
    play.toReady = since(start);
    loop.runUntil(
        [&] { return player.timeControlStatus() == av::Player::TimeControlStatus::Playing; }, 15);
    play.toPlaying = since(start);
    return play;
}

void BM_TimeToFirstAudio(benchmark::State& state) {
    av::Player::setDefaultAudioSink("fakesink sync=true");
    const auto url = *foundation::URL::fromString(streamUrl());
    // The process's first play also starts GStreamer and loads the plugins, which the
    // baseline (running later in the same process) finds loaded: it is reported on its own
    // as `first_play_ms`, and the timed plays start warm like the baseline's.
    static const Play first = playOnce(url);
    double toPlaying = 0;
    for (auto _ : state) {
        const Play play = playOnce(url);
        state.SetIterationTime(play.toReady);
        if (!play.ok) state.SkipWithError("no audio");
        toPlaying += play.toPlaying;
    }
    state.counters["to_playing_ms"] =
        benchmark::Counter(toPlaying * 1000, benchmark::Counter::kAvgIterations);
    state.counters["first_play_ms"] = first.ok ? first.toReady * 1000 : -1;
}
BENCHMARK(BM_TimeToFirstAudio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
