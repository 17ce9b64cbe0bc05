// Soak: a live loopback stream of the development backend whose title changes every 10 s,
// played for an hour (or the seconds given as the first argument); prints resident memory
// after the first minute and at the end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "av/Player.h"
#include "av/PlayerItem.h"
#include "av/PlayerItemMetadataOutput.h"
#include "av/URLAsset.h"
#include "dev-backend/Server.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"

namespace {

// Scans the process's own status file for the VmRSS line. strtol skips the blanks after the label
// and stops at the unit, so a line holding 51234 kB gives 51234. The result is -1 when the file or
// the line is missing.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Counts callbacks and not groups: a callback that brings three groups adds one.
struct TitleCounter : av::PlayerItemMetadataOutputPushDelegate {
    int titles = 0;
    void metadataOutputDidOutputTimedMetadataGroups(
        av::PlayerItemMetadataOutput&, const std::vector<av::TimedMetadataGroup>&) override {
        ++titles;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3600.0;
    auto& loop = foundation::RunLoop::main();
    // A sink named in the environment leaves the default untouched. With sync=true the fakesink
    // drops audio at the stream's own pace, so an hour of playing takes an hour.
    if (!std::getenv("TUNORA_AUDIO_SINK")) av::Player::setDefaultAudioSink("fakesink sync=true");
    devbackend::Config config;
    config.titlePeriod = std::chrono::seconds(10);
    devbackend::Server server(config);
    if (!server.start()) {
        std::fprintf(stderr, "backend: %s\n", server.lastError().c_str());
        return 1;
    }
    auto counter = std::make_shared<TitleCounter>();
    auto output = std::make_shared<av::PlayerItemMetadataOutput>();
    output->setDelegate(counter);
    av::Player player;
    auto item = std::make_shared<av::PlayerItem>(std::make_shared<av::URLAsset>(
        *foundation::URL::fromString(server.baseUrl() + "/streams/radio-abendwind.mp3")));
    item->addOutput(output);
    player.replaceCurrentItemWithPlayerItem(item);
    player.play();

    long firstMinute = -1;
    // Fires once, after 60 s. A shorter run ends before that: firstMinute stays -1 and the growth
    // is printed as 0.
    auto sample = foundation::Timer::scheduledTimer(loop, 60.0, false, [&](foundation::Timer&) {
        firstMinute = residentKiB();
        std::printf("rss_after_60s_kib=%ld titles=%d position=%.1f\n", firstMinute, counter->titles,
                    player.currentTime());
        std::fflush(stdout);
    });
    bool done = false;
    auto end = foundation::Timer::scheduledTimer(loop, seconds, false,
                                                 [&](foundation::Timer&) { done = true; });
    // The flag set by the end timer stops the wait; the extra 5 s bound it should that timer not
    // fire.
    loop.runUntil([&] { return done; }, seconds + 5);
    const long last = residentKiB();
    std::printf("rss_end_kib=%ld growth_kib=%ld titles=%d position=%.1f playing=%d\n", last,
                firstMinute >= 0 ? last - firstMinute : 0, counter->titles, player.currentTime(),
                player.timeControlStatus() == av::Player::TimeControlStatus::Playing);
    // Both callbacks refer to locals of main, so the timers are cancelled before those locals go.
    sample->invalidate();
    end->invalidate();
    return 0;
}
