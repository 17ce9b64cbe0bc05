// A station link handed to the running program (MPRIS OpenUri, as a panel or a widget hands it
// over) starts the stream of a stored station before the window comes forward, the application's
// activation work runs and the station's page is built. Seen in the program's trace marks.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "testsupport/ProgramUnderTest.h"
#include "testsupport/TempDir.h"
#include "testsupport/TraceFile.h"

namespace {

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

    const long long since = testsupport::monotonicNs();
    testsupport::playerctl(env, open);
    std::map<std::string, testsupport::TraceMark> marks;
    testsupport::waitFor(
        [&] {
            // What follows the link's arrival (the launch's own activation may come late).
            marks = testsupport::firstTraceMarks(trace, since);
            if (marks.count("link.open"))
                marks = testsupport::firstTraceMarks(trace, marks.at("link.open").ns);
            return marks.count("av.pipeline.start") && marks.count("step.exportRecentlyPlayed") &&
                   marks.count("step.incrementNumberOfAppStarts") &&
                   marks.count("link.show-station");
        },
        30);
    for (const char* name :
         {"link.open", "player.switch", "av.pipeline.start", "step.exportRecentlyPlayed",
          "step.incrementNumberOfAppStarts", "link.show-station"})
        ASSERT_TRUE(marks.count(name)) << "no mark " << name << " after the link in\n"
                                       << std::ifstream(trace).rdbuf() << program.output();
    EXPECT_EQ(marks.count("link.details-request"), 0u) << "the station is stored";
    EXPECT_LE(marks.at("link.open").ns, marks.at("player.switch").ns);
    // The stream's pipeline starts first; then the application resigns and becomes active.
    EXPECT_LT(marks.at("av.pipeline.start").ns, marks.at("step.exportRecentlyPlayed").ns);
    EXPECT_LT(marks.at("av.pipeline.start").ns, marks.at("step.incrementNumberOfAppStarts").ns);
    // The station's page, which the link also opens, is built after the stream has started.
    EXPECT_LT(marks.at("av.pipeline.start").ns, marks.at("link.show-station").ns);
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return testsupport::playerctl(env, "status") == "Playing"; }, 30))
        << program.output();
    EXPECT_EQ(program.stop(), 0);
}

}  // namespace
