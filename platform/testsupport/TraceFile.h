#pragma once
// The trace marks a program under test writes where TUNORA_TRACE names a file ("<monotonic ns>
// <thread id> <thread CPU ns> <name>" a line): the order of its steps as the running program
// took them.
#include <time.h>

#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>

namespace testsupport {

struct TraceMark {
    long long ns = 0;  // monotonic
    long thread = 0;
};

// Each mark's first occurrence at or after `since` (monotonic ns).
inline std::map<std::string, TraceMark> firstTraceMarks(
    const std::string& path, long long since = std::numeric_limits<long long>::min()) {
    std::map<std::string, TraceMark> marks;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        TraceMark m;
        long long cpu = 0;
        std::string name;
        if (fields >> m.ns >> m.thread >> cpu >> name && m.ns >= since) marks.emplace(name, m);
    }
    return marks;
}

// The clock the marks are on.
inline long long monotonicNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

}  // namespace testsupport
