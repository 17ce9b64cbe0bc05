// From the program's start to its window mapped, as the run command starts it (development
// backend, private X display and bus, a fresh data folder each time). The program writes its
// trace marks (TUNORA_TRACE); the time is taken from the process's start (the kernel's record
// of it, in 10 ms steps) to the mark the window host writes once the window is shown (SDL
// waits for the X server to map it). Counters: `first_frame_ms` (to the window's first drawn
// frame), `tab_bar_frame_ms` (to the first frame drawn after the launch, the root tab bar's),
// `to_main_ms` (to the program's main function: loading and linking its libraries),
// `main_cpu_to_map_ms` (the main thread's CPU time until the window maps). After the run the
// main thread's steps up to the first frame are printed: each step's median wall time and
// CPU time up to the thread's next mark; a step whose wall time is far above its CPU time
// waited (for a lock, the display server, or the processor under load).
//
// Another build of the program is measured with START_BENCH_PROGRAM (to compare two builds
// interleaved on the same load); TRACE_MARKS_DIR keeps each run's marks.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "TraceMarks.h"
#include "testsupport/ProgramUnderTest.h"
#include "testsupport/TempDir.h"

namespace {

const tracemarks::Mark* find(const std::vector<tracemarks::Mark>& marks, const std::string& name) {
    for (const auto& m : marks)
        if (m.name == name) return &m;
    return nullptr;
}

// The first frame the window host drew after the launch ended.
const tracemarks::Mark* frameAfterLaunch(const std::vector<tracemarks::Mark>& marks) {
    const auto* launched = find(marks, "main.launched");
    if (!launched) return nullptr;
    for (const auto& m : marks)
        if (m.ns >= launched->ns && m.name.rfind("window.frame-", 0) == 0) return &m;
    return nullptr;
}

void BM_StartToWindowMapped(benchmark::State& state) {
    testsupport::TempDir dir;
    const char* other = std::getenv("START_BENCH_PROGRAM");
    tracemarks::StepTable steps;
    std::vector<double> frames, tabBarFrames, toMain, mainCpu;
    int run = 0;
    for (auto _ : state) {
        const std::string trace = dir.file("trace-" + std::to_string(run++) + ".txt");
        testsupport::ProgramUnderTest::Options options;
        options.program = other && *other ? other : TUNORA_VANTRA_PROGRAM;
        options.backendProgram = DEV_BACKEND_PROGRAM;
        options.env = {"TUNORA_TRACE=" + trace};
        testsupport::ProgramUnderTest program(options);
        if (const std::string why = program.start(); !why.empty()) {
            state.SkipWithError(("the program did not start: " + why).c_str());
            return;
        }
        const long long started = tracemarks::processStartNs(program.pid());
        // The tab bar's frame may follow the window's mapping by a while.
        std::vector<tracemarks::Mark> marks;
        const tracemarks::Mark* tabBar = nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            marks = tracemarks::read(trace);
            tabBar = frameAfterLaunch(marks);
            if (tabBar || std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto* main = find(marks, "main.start");
        const auto* mapped = find(marks, "window.show");
        const auto* frame = find(marks, "window.frame-1");
        if (!started || !main || !mapped || !frame || !tabBar) {
            state.SkipWithError("the program's trace lacks its start, its window or its frame");
            return;
        }
        state.SetIterationTime(double(mapped->ns - started) / 1e9);
        frames.push_back(double(frame->ns - started) / 1e6);
        tabBarFrames.push_back(double(tabBar->ns - started) / 1e6);
        toMain.push_back(double(main->ns - started) / 1e6);
        mainCpu.push_back(double(mapped->cpuNs) / 1e6);
        steps.addThreadRun(marks, main->thread, started, tabBar->ns);
        tracemarks::keep(trace, started);
        program.stop();
    }
    state.counters["first_frame_ms"] = tracemarks::StepTable::median(frames);
    state.counters["tab_bar_frame_ms"] = tracemarks::StepTable::median(tabBarFrames);
    state.counters["to_main_ms"] = tracemarks::StepTable::median(toMain);
    state.counters["main_cpu_to_map_ms"] = tracemarks::StepTable::median(mainCpu);
    steps.print("The main thread from the process's start to the first frame");
}
BENCHMARK(BM_StartToWindowMapped)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

BENCHMARK_MAIN();
