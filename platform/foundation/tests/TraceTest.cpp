// Trace marks: off unless a file is named; each mark one whole line with the monotonic time,
// the thread and its CPU time, also when several threads mark at once.
#include <gtest/gtest.h>

#include <time.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Trace.h"
#include "testsupport/TempDir.h"

namespace {

struct Line {
    long long ns = 0, cpu = 0;
    long thread = 0;
    std::string name;
};

std::vector<Line> readLines(const std::string& path) {
    std::vector<Line> lines;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream fields(text);
        Line l;
        EXPECT_TRUE(fields >> l.ns >> l.thread >> l.cpu >> l.name) << text;
        lines.push_back(l);
    }
    return lines;
}

long long monotonicNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

TEST(Trace, MarksAreWholeLinesOnTheMonotonicClockFromEveryThread) {
    testsupport::TempDir dir;
    const std::string path = dir.file("trace.txt");
    foundation::trace::setFileForTesting(path);
    ASSERT_TRUE(foundation::trace::enabled());
    const long long before = monotonicNow();
    foundation::trace::mark("main.first");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) foundation::trace::mark("worker.step");
        });
    for (auto& t : threads) t.join();
    foundation::trace::mark("main.last");
    const long long after = monotonicNow();
    foundation::trace::setFileForTesting("");

    const auto lines = readLines(path);
    ASSERT_EQ(lines.size(), 2u + 4 * 200);
    EXPECT_EQ(lines.front().name, "main.first");
    EXPECT_EQ(lines.back().name, "main.last");
    EXPECT_EQ(lines.front().thread, lines.back().thread);
    EXPECT_GE(lines.front().ns, before);
    EXPECT_LE(lines.back().ns, after);
    EXPECT_LE(lines.front().cpu, lines.back().cpu);
    for (const auto& l : lines) {
        EXPECT_TRUE(l.name == "main.first" || l.name == "main.last" || l.name == "worker.step")
            << l.name;
        if (l.name == "worker.step") EXPECT_NE(l.thread, lines.front().thread);
    }
}

TEST(Trace, OffWritesNothing) {
    testsupport::TempDir dir;
    const std::string path = dir.file("trace.txt");
    foundation::trace::setFileForTesting(path);
    foundation::trace::setFileForTesting("");
    EXPECT_FALSE(foundation::trace::enabled());
    foundation::trace::mark("nothing");
    EXPECT_TRUE(readLines(path).empty());
}

}  // namespace
