// The real program's window comes up on the desktop when the launch makes it key and visible,
// with the start-up screen as its first frame, and the rest of the launch (the store, the
// services, the tab bar) runs while it is shown. Seen in the program's trace marks.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "testsupport/ProgramUnderTest.h"
#include "testsupport/TempDir.h"
#include "testsupport/TraceFile.h"

namespace {

TEST(LaunchWindowProgramTest, TheWindowShowsTheStartUpScreenBeforeTheStoreAndTheTabBar) {
    testsupport::TempDir dir;
    const std::string trace = dir.file("trace.txt");
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_TRACE=" + trace};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    // The tab bar's frame is drawn when the main loop next goes to sleep.
    std::map<std::string, testsupport::TraceMark> marks;
    testsupport::waitFor(
        [&] {
            marks = testsupport::firstTraceMarks(trace);
            return marks.count("window.frame-2") > 0;
        },
        30);
    for (const char* name : {"step.showDataIsConfiguringScreen", "window.show", "window.frame-1",
                             "step.setupPersistentStoreCoordinator", "step.createTabBarController",
                             "main.launched", "window.frame-2"})
        ASSERT_TRUE(marks.count(name)) << "no mark " << name << " in\n"
                                       << std::ifstream(trace).rdbuf() << program.output();
    // Mapped and drawn while the start-up screen is the window's root ...
    EXPECT_LT(marks.at("step.showDataIsConfiguringScreen").ns, marks.at("window.show").ns);
    EXPECT_LT(marks.at("window.show").ns, marks.at("step.setupPersistentStoreCoordinator").ns);
    EXPECT_LT(marks.at("window.frame-1").ns, marks.at("step.setupPersistentStoreCoordinator").ns);
    // ... and drawn again, with the tab bar, once the launch is over.
    EXPECT_LT(marks.at("step.createTabBarController").ns, marks.at("main.launched").ns);
    EXPECT_LT(marks.at("main.launched").ns, marks.at("window.frame-2").ns);
    EXPECT_EQ(program.stop(), 0);
}

// The media framework starts on a worker once the first screen is drawn: a first play neither
// waits for it on the main thread nor delays the first frame.
TEST(LaunchWindowProgramTest, TheMediaFrameworkStartsOnAWorkerAfterTheFirstScreen) {
    testsupport::TempDir dir;
    const std::string trace = dir.file("trace.txt");
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_TRACE=" + trace};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    std::map<std::string, testsupport::TraceMark> marks;
    testsupport::waitFor(
        [&] {
            marks = testsupport::firstTraceMarks(trace);
            return marks.count("av.gst-init") > 0;
        },
        30);
    ASSERT_TRUE(marks.count("av.gst-init")) << "the media framework did not start\n"
                                            << program.output();
    ASSERT_TRUE(marks.count("main.start") && marks.count("window.frame-2"));
    EXPECT_NE(marks.at("av.gst-init").thread, marks.at("main.start").thread);
    EXPECT_GT(marks.at("av.gst-init").ns, marks.at("window.frame-2").ns);
    EXPECT_EQ(program.stop(), 0);
}

}  // namespace
