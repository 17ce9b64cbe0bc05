// The real program, minimised on a private X display, with a push delivered by the development
// backend and opened on the desktop's notification server: the window comes back and the
// push's page opens without the hold that only a launch by the tap needs.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/FakeNotificationServer.h"
#include "testsupport/ProgramUnderTest.h"
#include "testsupport/XInput.h"

namespace {

using testsupport::ViewInfo;
using Seconds = std::chrono::duration<double>;

// The hold after a launch (the application's own figure): a tap earlier than this after the
// start is routed at its end.
constexpr double kLaunchHold = 3.0;

// The root tab bar's buttons, left to right.
std::vector<ViewInfo> pushResponseTabs(const std::vector<ViewInfo>& views) {
    std::vector<ViewInfo> found;
    for (const auto& v : views)
        if (v.className == "TabBarButton" && !v.hidden) found.push_back(v);
    std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.x < b.x; });
    return found;
}

bool isSelected(const ViewInfo& v) { return v.hasTraits(1ull << 3); }

TEST(PushResponseProgramTest, AnOpenedPushRaisesTheMinimisedWindowAndActsAtOnce) {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    const auto ready = std::chrono::steady_clock::now();
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            const auto paths = program.requestedPaths();
            return std::find(paths.begin(), paths.end(), "/messaging/channel") != paths.end();
        },
        30))
        << program.output();
    std::vector<ViewInfo> bar;
    ASSERT_TRUE(program.waitUntil(
        [&](const std::vector<ViewInfo>& views) {
            bar = pushResponseTabs(views);
            return bar.size() >= 4 && isSelected(bar[0]);
        },
        30))
        << program.output();

    // Minimised, as the desktop's window controls do (the window is unmapped).
    auto& x = program.input();
    const auto window = x.findWindowOfProcess(program.pid());
    ASSERT_TRUE(window);
    x.setMinimized(*window, true);
    ASSERT_TRUE(testsupport::waitFor([&] { return !x.findWindowOfProcess(program.pid()); }, 10));

    httplib::Client backend(program.backendURL());
    auto posted = backend.Post("/_control/push",
                               R"({"aps": {"alert": "Neu in der Suche",
        "category": "GO_TO_PAGE_CATEGORY"}, "target": "search", "_": "push-search"})",
                               "application/json");
    ASSERT_TRUE(posted && posted->status == 204);
    const std::uint32_t id = program.waitForNotification("Neu in der Suche");
    ASSERT_NE(id, 0u) << program.output();
    // The launch's hold is long over once the program has run this long (it answered before
    // its launch ended); only then does the time to the page say whether a tap waits.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return Seconds(std::chrono::steady_clock::now() - ready).count() > kLaunchHold; },
        kLaunchHold + 1));

    const auto opened = std::chrono::steady_clock::now();
    program.notifications().invoke(id, "default");
    // The search tab is chosen well before a 3 s hold would have ended.
    double took = -1;
    EXPECT_TRUE(program.waitUntil(
        [&](const std::vector<ViewInfo>& views) {
            const auto tabs = pushResponseTabs(views);
            if (tabs.size() < 4 || !isSelected(tabs[3])) return false;
            took = Seconds(std::chrono::steady_clock::now() - opened).count();
            return true;
        },
        30))
        << program.output();
    EXPECT_GE(took, 0);
    EXPECT_LT(took, kLaunchHold) << "the tap waited as after a launch";
    // The window is back on the screen.
    EXPECT_TRUE(
        testsupport::waitFor([&] { return x.findWindowOfProcess(program.pid()).has_value(); }, 10))
        << "the window stayed minimised\n"
        << program.output();
    program.screenshot(std::string(TEST_BINARY_DIR) + "/PushResponseProgramTest.png");
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
