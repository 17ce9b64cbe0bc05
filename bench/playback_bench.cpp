// From `switchToStation` for an ad-free station of the development backend to the first
// audio at the sink, through the application's player (pre-roll gate, preparation with the
// application's headers, play), beside a bare playbin on the same loopback MP3 stream in
// the same run. The sink holds its first buffer when the pipeline prerolls, which the
// player reports as its item becoming ready to play. `first_play_ms` is the process's first
// play, GStreamer's start included; the timed plays start warm like the baseline's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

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

// A private data folder, an ad-free allowance and a gate without ad player.
void setUpOnce() {
    static bool done = [] {
        char tmpl[] = "/tmp/playback-bench-XXXXXX";
        foundation::paths::setRootForTesting(mkdtemp(tmpl));
        av::Player::setDefaultAudioSink("fakesink sync=true");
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
};

Play playOnce() {
    auto& loop = foundation::RunLoop::main();
    auto& player = tunora::Player::sharedInstance();
    tunora::Player::stop();
    Play play;
    const auto start = Clock::now();
    tunora::Player::switchToStation(station(), std::nullopt);
    play.ok = loop.runUntil(
        [&] {
            auto item = player.avPlayer().currentItem();
            return item && item->status() == av::PlayerItem::Status::ReadyToPlay;
        },
        15);
    play.toAudio = std::chrono::duration<double>(Clock::now() - start).count();
    // The request really went through the gate to playing.
    play.ok =
        play.ok &&
        loop.runUntil([&] { return player.playState() == tunora::Player::PlayStatePlaying; }, 15);
    tunora::Player::pause();
    loop.runUntilIdle();
    return play;
}

void BM_PlayRequestToFirstAudio(benchmark::State& state) {
    setUpOnce();
    static const Play first = playOnce();
    for (auto _ : state) {
        const Play play = playOnce();
        state.SetIterationTime(play.toAudio);
        if (!play.ok) state.SkipWithError("no audio");
    }
    state.counters["first_play_ms"] = first.ok ? first.toAudio * 1000 : -1;
}
BENCHMARK(BM_PlayRequestToFirstAudio)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
