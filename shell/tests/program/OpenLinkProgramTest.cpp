// A station link handed to the running program (MPRIS OpenUri, as a panel or a widget hands it
// over) starts the stream of a stored station before the window comes forward and the application's
// activation work runs. Seen in the program's trace marks.
#include <gtest/gtest.h>

#include <time.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "testsupport/ProgramUnderTest.h"
#include "testsupport/TempDir.h"

namespace {

long long monotonicNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Each mark's first time (monotonic ns) at or after `since` in a trace file.
std::map<std::string, long long> marksSince(const std::string& path, long long since) {
    std::map<std::string, long long> marks;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long ns = 0, cpu = 0;
        long thread = 0;
        std::string name;
        if (fields >> ns >> thread >> cpu >> name && ns >= since) marks.emplace(name, ns);
    }
    return marks;
}

TEST(OpenLinkProgramTest, AStoredStationsLinkStartsItsStreamBeforeTheActivationWork) {
    testsupport::TempDir dir;
    const std::string trace = dir.file("trace.txt");
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_TRACE=" + trace, "TUNORA_AUDIO_SINK=fakesink sync=true"};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntilIdle(90)) << program.output();
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return !testsupport::playerctl(program.environment(), "status").empty(); }, 30))
        << "no MPRIS player\n"
        << program.output();

    const auto& env = program.environment();
    const std::string open = "open tunora://widget.tunora.de/radio-abendwind";
    // The first time the station's details come from the backend; then it is stored.
    testsupport::playerctl(env, open);
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return testsupport::playerctl(env, "status") == "Playing"; }, 60))
        << program.output();
    testsupport::playerctl(env, "pause");
    ASSERT_TRUE(
        testsupport::waitFor([&] { return testsupport::playerctl(env, "status") == "Paused"; }, 30))
        << program.output();

    const long long since = monotonicNs();
    testsupport::playerctl(env, open);
    std::map<std::string, long long> marks;
    testsupport::waitFor(
        [&] {
            // What follows the link's arrival (the launch's own activation may come late).
            marks = marksSince(trace, since);
            if (marks.count("link.open")) marks = marksSince(trace, marks.at("link.open"));
            return marks.count("av.pipeline.start") && marks.count("step.exportRecentlyPlayed") &&
                   marks.count("step.incrementNumberOfAppStarts");
        },
        30);
    for (const char* name : {"link.open", "player.switch", "av.pipeline.start",
                             "step.exportRecentlyPlayed", "step.incrementNumberOfAppStarts"})
        ASSERT_TRUE(marks.count(name)) << "no mark " << name << " after the link in\n"
                                       << std::ifstream(trace).rdbuf() << program.output();
    EXPECT_EQ(marks.count("link.details-request"), 0u) << "the station is stored";
    EXPECT_LE(marks.at("link.open"), marks.at("player.switch"));
    // The stream's pipeline starts first; then the application resigns and becomes active.
    EXPECT_LT(marks.at("av.pipeline.start"), marks.at("step.exportRecentlyPlayed"));
    EXPECT_LT(marks.at("av.pipeline.start"), marks.at("step.incrementNumberOfAppStarts"));
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return testsupport::playerctl(env, "status") == "Playing"; }, 30))
        << program.output();
    EXPECT_EQ(program.stop(), 0);
}

}  // namespace
