#pragma once
// The marks a program writes where TUNORA_TRACE names a file ("<monotonic ns> <thread id>
// <thread CPU ns> <name>" a line), and the per-step table the benchmarks print from them: for
// each mark, its median time after the measured moment over the runs, and for the marks of
// one thread the time and that thread's CPU time up to its next mark.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tracemarks {

struct Mark {
    long long ns = 0;
    long thread = 0;
    long long cpuNs = 0;
    std::string name;
};

inline std::vector<Mark> read(const std::string& path) {
    std::vector<Mark> marks;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Mark m;
        if (fields >> m.ns >> m.thread >> m.cpuNs && std::getline(fields >> std::ws, m.name))
            marks.push_back(std::move(m));
    }
    std::stable_sort(marks.begin(), marks.end(),
                     [](const Mark& a, const Mark& b) { return a.ns < b.ns; });
    return marks;
}

inline long long monotonicNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Fields `first`, `first` + 1, ... of /proc/<pid>/stat (counted from 1, as proc(5) does;
// the name, 2nd, may hold spaces, so counting starts after it). Empty when unreadable.
inline std::vector<unsigned long long> procStatFields(long pid, int first, int count) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 > text.size()) return {};
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int i = 3; i < first && fields >> field;) ++i;
    std::vector<unsigned long long> values(count);
    for (auto& v : values)
        if (!(fields >> v)) return {};
    return values;
}

// When process `pid` was started, on the monotonic clock (the kernel counts it in clock
// ticks since boot: 10 ms steps).
inline long long processStartNs(long pid) {
    const auto start = procStatFields(pid, 22, 1);
    if (start.empty()) return 0;
    const unsigned long long ticks = start[0];
    timespec boot{}, mono{};
    ::clock_gettime(CLOCK_BOOTTIME, &boot);
    ::clock_gettime(CLOCK_MONOTONIC, &mono);
    const long long bootToMono =
        (static_cast<long long>(boot.tv_sec) - mono.tv_sec) * 1000000000LL +
        (boot.tv_nsec - mono.tv_nsec);
    const long long startBoot =
        static_cast<long long>(ticks) * 1000000000LL / ::sysconf(_SC_CLK_TCK);
    return startBoot - bootToMono;
}

// Where TRACE_MARKS_DIR names a folder: the run's marks are copied there, each line with its
// time after `since` (ms) in front, for a look at single runs.
inline void keep(const std::string& path, long long since) {
    const char* folder = std::getenv("TRACE_MARKS_DIR");
    if (!folder || !*folder) return;
    static int runs = 0;
    std::ofstream out(std::string(folder) + "/run-" + std::to_string(::getpid()) + "-" +
                      std::to_string(runs++) + ".txt");
    out << "# ms after " << since << " ns (monotonic), thread, its CPU ms, mark\n";
    for (const auto& m : read(path)) {
        char head[64];
        std::snprintf(head, sizeof head, "%9.1f %7ld %8.1f ", double(m.ns - since) / 1e6, m.thread,
                      double(m.cpuNs) / 1e6);
        out << head << m.name << "\n";
    }
}

// Times per step over several runs.
class StepTable {
public:
    // Each mark's first time at or after `since` (ms), of one run.
    void addRun(const std::vector<Mark>& marks, long long since) {
        std::map<std::string, bool> seen;
        for (const auto& m : marks) {
            if (m.ns < since || seen[m.name]) continue;
            seen[m.name] = true;
            at_[m.name].push_back(double(m.ns - since) / 1e6);
        }
        ++runs_;
    }
    // The marks of `thread` from `since` up to `until`: each step's wall and CPU time up to
    // the thread's next mark (ms), of one run.
    void addThreadRun(const std::vector<Mark>& marks, long thread, long long since,
                      long long until) {
        const Mark* last = nullptr;
        std::map<std::string, bool> seen;
        for (const auto& m : marks) {
            if (m.thread != thread || m.ns < since || m.ns > until) continue;
            if (last && !seen[last->name]) {
                seen[last->name] = true;
                wall_[last->name].push_back(double(m.ns - last->ns) / 1e6);
                cpu_[last->name].push_back(double(m.cpuNs - last->cpuNs) / 1e6);
                at_[last->name].push_back(double(last->ns - since) / 1e6);
            }
            last = &m;
        }
        ++runs_;
    }
    static double median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double medianAt(const std::string& name) const {
        auto it = at_.find(name);
        return it == at_.end() ? -1 : median(it->second);
    }
    // The table on stderr, by median time after the measured moment.
    void print(const char* title) const {
        std::vector<std::pair<double, std::string>> order;
        for (const auto& [name, times] : at_) order.emplace_back(median(times), name);
        std::sort(order.begin(), order.end());
        std::fprintf(stderr, "\n%s (medians of %d runs, ms)\n", title, runs_);
        const bool steps = !wall_.empty();
        if (steps)
            std::fprintf(stderr, "%10s %10s %10s  %s\n", "at", "to next", "its CPU", "mark");
        else
            std::fprintf(stderr, "%10s  %s\n", "at", "mark");
        for (const auto& [at, name] : order) {
            const auto w = wall_.find(name);
            const auto c = cpu_.find(name);
            if (steps && w != wall_.end())
                std::fprintf(stderr, "%10.1f %10.1f %10.1f  %s\n", at, median(w->second),
                             median(c->second), name.c_str());
            else
                std::fprintf(stderr, "%10.1f  %s (in %zu of %d runs)\n", at, name.c_str(),
                             at_.at(name).size(), runs_);
        }
    }

private:
    std::map<std::string, std::vector<double>> at_, wall_, cpu_;
    int runs_ = 0;
};

}  // namespace tracemarks
