#pragma once
// The frame timing the screen benchmarks share: the worst and mean frame as counters, and the
// first-frame loop, in which each iteration builds a screen and draws it (timed), then checks
// what was drawn and takes the screen down (untimed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace benchframe {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct FrameTimes {
    double worst = 0, total = 0;
    long frames = 0;

    void add(double ms) {
        worst = std::max(worst, ms);
        total += ms;
        ++frames;
    }
    void report(benchmark::State& state) const {
        state.counters["worst_frame_ms"] = worst;
        state.counters["mean_frame_ms"] = frames ? total / double(frames) : 0;
    }
};

// `show()` builds the screen and draws its first frame, returning the screen; `problem(screen)`
// says what the frame lacks (empty when it shows everything); `takeDown(screen)` removes the
// screen. A frame that lacks something ends the run with that error.
template <class Show, class Problem, class TakeDown>
FrameTimes measureFirstFrames(benchmark::State& state, Show show, Problem problem,
                              TakeDown takeDown) {
    FrameTimes times;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto screen = show();
        const double ms = msSince(start);
        state.PauseTiming();
        if (const std::string lacks = problem(screen); !lacks.empty()) {
            state.SkipWithError(lacks.c_str());
            break;
        }
        times.add(ms);
        takeDown(screen);
        state.ResumeTiming();
    }
    times.report(state);
    return times;
}

}  // namespace benchframe
