// What the running program costs the machine: CPU while nothing changes (window shown, then
// minimised; and, in a start of its own, the radio tab's page with its lists filled as the run
// command leaves a person), CPU while it plays a development-backend stream against a bare
// playbin playing the same stream, and its memory (PSS, with RSS beside it) after start and
// after two minutes of playing, with its largest holders by mapping. The program runs as the
// run command starts it (with the widget process beside it) on a private X display, bus and
// backend; its audio goes to a file, so the benchmark sees it arrive.
#include <gst/gst.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "testsupport/ChildProcess.h"
#include "testsupport/ProgramUnderTest.h"
#include "testsupport/TempDir.h"
#include "testsupport/XInput.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kIdleWindow = 30;      // seconds of each idle measurement
constexpr double kPlayingTime = 120;    // seconds of playing before the playing PSS
constexpr double kBaselineWindow = 30;  // seconds of the bare playbin
// The radio page's: its lists' 30 s now-playing polls come round four times, their 60 s
// refreshes twice.
constexpr double kRadioPageWindow = 120;
constexpr std::size_t kRadioPageCards = 6;  // station cards of its lists shown, at least
const char* const kStation = "radio-abendwind";

void sleepFor(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// CPU seconds (user and system, exited threads included) of a process so far.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    // Fields 3..13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i) fields >> f;
    fields >> utime >> stime;
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// CPU seconds of the live threads of a process, to the nanosecond (the scheduler's own
// account); for windows in which no thread ends.
double threadCpuSeconds(pid_t pid) {
    std::error_code ec;
    double total = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (in >> ns) total += double(ns) / 1e9;
    }
    return total;
}

double ownCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

// A field of smaps_rollup in MB: "Pss" (shared pages split among their users, so it
// depends on what else runs), "Rss" (every resident page, shared ones whole: what a process
// list shows), "Anonymous" (the program's own heap and stacks).
double rollupMB(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return -1;
}
double pssMB(pid_t pid) { return rollupMB(pid, "Pss"); }

// The largest holders of a process's resident memory, by mapping (a library, the heap, other
// anonymous memory), printed beside the counters: where RSS and PSS go.
void printLargestMappings(pid_t pid, const std::string& when, std::size_t count = 14) {
    struct Held {
        double rss = 0, pss = 0, anon = 0;
    };
    std::map<std::string, Held> held;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::string line, name;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first.empty()) continue;
        if (first.back() != ':') {  // a mapping's header: range, perms, offset, dev, inode, path
            std::string skip, path;
            for (int i = 0; i < 4; ++i) fields >> skip;
            std::getline(fields >> std::ws, path);
            name = path.empty() ? "[anonymous]" : fs::path(path).filename().string();
            continue;
        }
        double kb = 0;
        fields >> kb;
        if (first == "Rss:") held[name].rss += kb / 1024;
        if (first == "Pss:") held[name].pss += kb / 1024;
        if (first == "Anonymous:") held[name].anon += kb / 1024;
    }
    std::vector<std::pair<std::string, Held>> sorted(held.begin(), held.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.second.rss > b.second.rss; });
    std::fprintf(stderr, "Largest resident mappings %s (MB: rss pss anonymous):\n", when.c_str());
    for (std::size_t i = 0; i < std::min(count, sorted.size()); ++i)
        std::fprintf(stderr, "  %7.2f %7.2f %7.2f  %s\n", sorted[i].second.rss,
                     sorted[i].second.pss, sorted[i].second.anon, sorted[i].first.c_str());
}

std::uintmax_t sizeOf(const std::string& path) {
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

// Waits until a process uses at most `perSecond` CPU seconds in a second (bounded).
void waitUntilQuiet(pid_t pid, double perSecond, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        const double before = cpuSeconds(pid);
        sleepFor(1);
        if (cpuSeconds(pid) - before <= perSecond) return;
    }
}

// Per live thread of a process: its name, CPU seconds (the scheduler's account) and times it
// went to sleep on its own (its wake-ups).
struct ThreadUse {
    std::string name;
    double cpu = 0;
    long wakeups = 0;
};
std::map<std::string, ThreadUse> threadUse(pid_t pid) {
    std::map<std::string, ThreadUse> out;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        ThreadUse use;
        std::ifstream(task.path() / "comm") >> use.name;
        unsigned long long ns = 0;
        if (std::ifstream(task.path() / "schedstat") >> ns) use.cpu = double(ns) / 1e9;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                use.wakeups = std::stol(line.substr(line.find(':') + 1));
        out[task.path().filename().string()] = use;
    }
    return out;
}

// Prints where a window's CPU went, thread by thread (those that used any), per minute.
void printThreadUse(pid_t pid, const std::map<std::string, ThreadUse>& before,
                    const std::map<std::string, ThreadUse>& after, double seconds) {
    std::fprintf(stderr, "  by thread (CPU s/min, wake-ups/min):\n");
    for (const auto& [tid, a] : after) {
        ThreadUse b;
        if (auto it = before.find(tid); it != before.end()) b = it->second;
        const double cpu = (a.cpu - b.cpu) * 60 / seconds;
        const double wakeups = double(a.wakeups - b.wakeups) * 60 / seconds;
        if (cpu > 0.00005 || wakeups > 0)
            std::fprintf(stderr, "    %-16s %8s %.4f %6.1f\n",
                         tid == std::to_string(pid) ? "(main)" : a.name.c_str(), tid.c_str(), cpu,
                         wakeups);
    }
}

// CPU seconds per minute of the processes over `seconds`.
struct CpuWindow {
    double program = 0, widget = 0;
};
CpuWindow measureCpu(pid_t program, pid_t widget, double seconds) {
    const double p0 = cpuSeconds(program), w0 = cpuSeconds(widget);
    const double pt0 = threadCpuSeconds(program), wt0 = threadCpuSeconds(widget);
    sleepFor(seconds);
    // The clock-tick account (10 ms steps) counts threads that ended too; the scheduler's
    // resolves what a quiet process uses (a few ticks at most).
    auto perMinute = [&](double ticks, double threads) {
        return (ticks < 0.1 ? threads : std::max(ticks, threads)) * 60 / seconds;
    };
    return {perMinute(cpuSeconds(program) - p0, threadCpuSeconds(program) - pt0),
            perMinute(cpuSeconds(widget) - w0, threadCpuSeconds(widget) - wt0)};
}

// A bare playbin playing `url` into a file for `seconds`: its CPU seconds per minute, or a
// negative value when no audio arrived.
double playbinCpuPerMinute(const std::string& url, const std::string& sinkFile, double seconds) {
    gst_init(nullptr, nullptr);
    GError* err = nullptr;
    const std::string description = "filesink sync=true location=" + sinkFile;
    GstElement* sink = gst_parse_bin_from_description(description.c_str(), TRUE, &err);
    if (!sink) {
        if (err) g_error_free(err);
        return -1;
    }
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    g_object_set(playbin, "uri", url.c_str(), "audio-sink", sink, nullptr);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (sizeOf(sinkFile) == 0 && Clock::now() < deadline) sleepFor(0.05);
    double perMinute = -1;
    if (sizeOf(sinkFile) > 0) {
        const double c0 = ownCpuSeconds();
        sleepFor(seconds);
        perMinute = (ownCpuSeconds() - c0) * 60 / seconds;
    }
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    return perMinute;
}

// The cards of the lists on the shown page ("Details of <name>").
std::set<std::string> shownCards(const std::vector<testsupport::ViewInfo>& views) {
    std::set<std::string> found;
    for (const auto& v : views)
        if (!v.hidden && v.width > 0 && v.height > 0 && v.x >= 0 && v.x < 390 &&
            v.label.rfind("Details of ", 0) == 0)
            found.insert(v.label);
    return found;
}

// Whether the root tab bar's selected button is the radio tab's.
bool radioTabSelected(const std::vector<testsupport::ViewInfo>& views) {
    for (const auto& v : views)
        if (v.className == "TabBarButton" && !v.hidden && v.label == "Radio")
            return v.hasTraits(1ull << 3);  // selected
    return false;
}

// Waits (bounded) until the radio tab shows its discover page with its lists filled and the
// cards have held still for a few seconds with the program idle: the first screen after the
// run command, once its lists arrived.
bool waitForRadioPage(testsupport::ProgramUnderTest& program, double seconds) {
    std::set<std::string> last;
    auto since = Clock::now();
    return program.waitUntil(
        [&](const std::vector<testsupport::ViewInfo>& views) {
            const auto shown = shownCards(views);
            if (shown != last) {
                last = shown;
                since = Clock::now();
                return false;
            }
            return radioTabSelected(views) && shown.size() >= kRadioPageCards &&
                   Clock::now() - since >= std::chrono::seconds(3) && program.isIdle();
        },
        seconds);
}

// The program and the widget started as the run command starts them, once the program is
// idle; empty when they run, otherwise why not.
struct Session {
    testsupport::TempDir dir;
    std::unique_ptr<testsupport::ProgramUnderTest> program;
    std::unique_ptr<testsupport::ChildProcess> widget;

    std::string start(std::vector<std::string> env, std::vector<std::string> backendArgs = {}) {
        testsupport::ProgramUnderTest::Options options;
        options.program = TUNORA_VANTRA_PROGRAM;
        options.backendProgram = DEV_BACKEND_PROGRAM;
        options.env = std::move(env);
        options.backendArgs = std::move(backendArgs);
        program = std::make_unique<testsupport::ProgramUnderTest>(options);
        if (const std::string why = program->start(); !why.empty())
            return "the program did not start: " + why;
        widget = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{TUNORA_WIDGET_PROGRAM}, program->environment(),
            dir.file("widget.log"));
        if (!program->waitUntilIdle(90)) return "the program did not become idle";
        return {};
    }
};

// CPU seconds per minute of the program and the widget with the radio tab's page shown, its
// lists filled, after start-up work, and nothing else happening. With `stillTitles` the
// backend's song titles stay the same, so the lists' now-playing polls and refreshes bring
// back what is shown; otherwise they move on every 30 s as the run command's backend has
// them. Negative with `why` set when the page was not there.
double radioPageCpuPerMinute(std::string& why, bool stillTitles) {
    Session session;
    // Longer than the whole measurement: every poll answers the titles already shown.
    std::vector<std::string> backendArgs;
    if (stillTitles) backendArgs = {"--title-period-ms", "86400000"};
    if (why = session.start({"TUNORA_AUDIO_SINK=fakesink sync=true"}, backendArgs);
        !why.empty())
        return -1;
    auto& program = *session.program;
    const pid_t pid = program.pid();
    if (!waitForRadioPage(program, 90)) {
        why = "the radio tab did not show its lists";
        return -1;
    }
    waitUntilQuiet(pid, 0.02, 60);
    waitUntilQuiet(session.widget->pid(), 0.02, 30);
    const auto threadsBefore = threadUse(pid);
    const CpuWindow page = measureCpu(pid, session.widget->pid(), kRadioPageWindow);
    const auto threadsAfter = threadUse(pid);
    std::fprintf(stderr, "Radio page (%s titles), CPU s/min: program %.4f, widget %.4f\n",
                 stillTitles ? "still" : "moving", page.program, page.widget);
    printThreadUse(pid, threadsBefore, threadsAfter, kRadioPageWindow);
    const auto views = program.views();
    if (!radioTabSelected(views) || shownCards(views).size() < kRadioPageCards) {
        why = "the radio page was no longer shown after its measurement";
        return -1;
    }
    session.widget->stop(30);
    if (const int stopped = program.stop(); stopped != 0) {
        why = "the program ended with " + std::to_string(stopped);
        return -1;
    }
    return page.program + page.widget;
}

void BM_Footprint(benchmark::State& state) {
    for (auto _ : state) {
        testsupport::TempDir dir;
        const std::string sinkFile = dir.file("program-audio.raw");
        testsupport::ProgramUnderTest::Options options;
        options.program = TUNORA_VANTRA_PROGRAM;
        options.backendProgram = DEV_BACKEND_PROGRAM;
        options.env = {"TUNORA_AUDIO_SINK=filesink sync=true location=" + sinkFile};
        testsupport::ProgramUnderTest program(options);
        if (const std::string why = program.start(); !why.empty()) {
            state.SkipWithError(("the program did not start: " + why).c_str());
            return;
        }
        // The widget process, as the run command starts it beside the program.
        testsupport::ChildProcess widget({TUNORA_WIDGET_PROGRAM}, program.environment(),
                                         dir.file("widget.log"));
        const pid_t pid = program.pid();
        if (!program.waitUntilIdle(90)) {
            state.SkipWithError("the program did not become idle");
            return;
        }
        // Start-up work that the inspection does not see (caches, the widget's first
        // timelines) ends before the idle measurement.
        waitUntilQuiet(pid, 0.02, 60);
        waitUntilQuiet(widget.pid(), 0.02, 30);
        state.counters["pss_start_mb"] = pssMB(pid);
        state.counters["rss_start_mb"] = rollupMB(pid, "Rss");
        state.counters["anon_start_mb"] = rollupMB(pid, "Anonymous");
        state.counters["widget_pss_start_mb"] = pssMB(widget.pid());
        state.counters["widget_rss_start_mb"] = rollupMB(widget.pid(), "Rss");
        printLargestMappings(pid, "after start");

        const CpuWindow shown = measureCpu(pid, widget.pid(), kIdleWindow);
        state.counters["idle_cpu_s_per_min"] = shown.program + shown.widget;
        state.counters["idle_program_cpu_s_per_min"] = shown.program;

        auto window = program.input().findWindowOfProcess(pid);
        if (!window) {
            state.SkipWithError("the program showed no window");
            return;
        }
        program.input().setMinimized(*window, true);
        sleepFor(1);
        const CpuWindow hidden = measureCpu(pid, widget.pid(), kIdleWindow);
        state.counters["idle_hidden_cpu_s_per_min"] = hidden.program + hidden.widget;
        state.counters["pss_hidden_mb"] = pssMB(pid);
        state.counters["anon_hidden_mb"] = rollupMB(pid, "Anonymous");
        program.input().setMinimized(*window, false);
        program.input().focus(*window);
        sleepFor(1);

        // Play a station as a link handed over by a second start.
        const auto asked = Clock::now();
        testsupport::ChildProcess link(
            {TUNORA_VANTRA_PROGRAM, std::string("tunora://widget.tunora.de/") + kStation},
            program.environment(), dir.file("link.log"));
        const auto deadline = asked + std::chrono::seconds(30);
        while (sizeOf(sinkFile) == 0 && Clock::now() < deadline) sleepFor(0.01);
        if (sizeOf(sinkFile) == 0) {
            state.SkipWithError(("no audio reached the sink: " + link.output()).c_str());
            return;
        }
        state.counters["first_sound_s"] =
            std::chrono::duration<double>(Clock::now() - asked).count();
        const CpuWindow playing = measureCpu(pid, widget.pid(), kPlayingTime);
        const auto played = sizeOf(sinkFile);
        sleepFor(1);
        if (sizeOf(sinkFile) <= played) {
            state.SkipWithError("the audio stopped reaching the sink while playing");
            return;
        }
        state.counters["pss_playing_mb"] = pssMB(pid);
        state.counters["rss_playing_mb"] = rollupMB(pid, "Rss");
        state.counters["anon_playing_mb"] = rollupMB(pid, "Anonymous");
        state.counters["widget_rss_playing_mb"] = rollupMB(widget.pid(), "Rss");
        printLargestMappings(pid, "while playing");
        state.counters["playing_cpu_s_per_min"] = playing.program + playing.widget;
        state.counters["playing_program_cpu_s_per_min"] = playing.program;
        // The stream the program chose from the station's list (AAC before MP3), as the
        // backend saw it asked for.
        std::string playedPath;
        for (const auto& path : program.requestedPaths())
            if (path.rfind(std::string("/streams/") + kStation + ".", 0) == 0) playedPath = path;
        const int stopped = program.stop();
        widget.stop(30);

        // The same stream through a bare playbin, alone on the machine.
        if (playedPath.empty()) {
            state.SkipWithError("the backend saw no request for the station's stream");
            return;
        }
        const double bare = playbinCpuPerMinute(program.backendURL() + playedPath,
                                                dir.file("playbin-audio.raw"), kBaselineWindow);
        if (bare <= 0) {
            state.SkipWithError("the bare playbin played nothing");
            return;
        }
        state.counters["playbin_cpu_s_per_min"] = bare;
        state.counters["playing_cpu_ratio"] = (playing.program + playing.widget) / bare;
        if (stopped != 0) {
            state.SkipWithError(("the program ended with " + std::to_string(stopped)).c_str());
            return;
        }

        // The first screen as the run command leaves it, in a start of its own.
        std::string why;
        const double radioPage = radioPageCpuPerMinute(why, true);
        if (radioPage < 0) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.counters["idle_cpu_radio_page_s_per_min"] = radioPage;
        // The same with the song titles moving on, as with the run command's backend.
        const double moving = radioPageCpuPerMinute(why, false);
        if (moving < 0) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.counters["idle_cpu_radio_page_moving_titles_s_per_min"] = moving;
    }
}
BENCHMARK(BM_Footprint)->Iterations(1)->Unit(benchmark::kSecond);

// The radio page's two windows of BM_Footprint alone (a few minutes instead of ten).
void BM_FootprintRadioPage(benchmark::State& state) {
    for (auto _ : state) {
        std::string why;
        const double still = radioPageCpuPerMinute(why, true);
        if (still < 0) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.counters["idle_cpu_radio_page_s_per_min"] = still;
        const double moving = radioPageCpuPerMinute(why, false);
        if (moving < 0) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.counters["idle_cpu_radio_page_moving_titles_s_per_min"] = moving;
    }
}
BENCHMARK(BM_FootprintRadioPage)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
