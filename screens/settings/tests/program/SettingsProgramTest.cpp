// The settings in the real program on a private X display: the settings button of a tab
// root opens the sheet with its tiles; the sleep-timer tile opens the sleep-timer screen,
// whose switch starts the countdown; the alarm tile opens the alarm screen.
#include <gtest/gtest.h>

#include <algorithm>

#include "testsupport/ProgramUnderTest.h"

namespace {

testsupport::ProgramUnderTest::Options programOptions() {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    return options;
}

// The last visible view of a class: the one on the screen presented on top.
std::optional<testsupport::ViewInfo> lastOf(testsupport::ProgramUnderTest& program,
                                            const std::string& className) {
    std::optional<testsupport::ViewInfo> found;
    for (const auto& v : program.views())
        if (v.className == className && !v.hidden) found = v;
    return found;
}

// Opens the settings sheet from the settings button of the podcast tab's root.
void openSettings(testsupport::ProgramUnderTest& program) {
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();
    std::vector<testsupport::ViewInfo> tabs;
    ASSERT_TRUE(program.waitUntil([&](const std::vector<testsupport::ViewInfo>& views) {
        tabs.clear();
        for (const auto& v : views)
            if (v.className == "TabBarButton") tabs.push_back(v);
        return tabs.size() == testsupport::kRootTabCount;
    })) << program.output();
    std::sort(tabs.begin(), tabs.end(), [](auto& a, auto& b) { return a.x < b.x; });
    ASSERT_TRUE(program.tap(tabs[1]));
    ASSERT_TRUE(program.waitUntilIdle());
    auto settings = program.waitForLabel("Settings");
    ASSERT_TRUE(settings) << program.output();
    ASSERT_TRUE(program.tap(*settings));
    ASSERT_TRUE(program.waitForLabel("Stream over Wi-Fi only")) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
}

TEST(SettingsProgramTest, TheSettingsButtonOpensTheSheetAndTheSleepTimerStartsFromIt) {
    testsupport::ProgramUnderTest program(programOptions());
    TESTSUPPORT_START_PROGRAM(program);
    openSettings(program);
    // The sheet with its two tiles and its list.
    ASSERT_TRUE(program.waitForLabel("Stream over Wi-Fi only")) << program.output();
    auto tile = program.waitForLabel("Sleep timer");
    ASSERT_TRUE(tile) << program.output();
    EXPECT_TRUE(program.waitForLabel("Alarm"));

    ASSERT_TRUE(program.tap(*tile));
    ASSERT_TRUE(program.waitForLabel("Stop playback in")) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    auto control = lastOf(program, "Switch");
    ASSERT_TRUE(control) << program.output();
    ASSERT_TRUE(program.tap(*control));
    // Running: the state text changes and the countdown moves on.
    ASSERT_TRUE(program.waitForLabel("Sleep timer on")) << program.output();
    auto before = program.waitForLabel("14:59", 10);
    EXPECT_TRUE(before || program.waitForLabel("14:58", 5)) << program.output();
    EXPECT_TRUE(program.waitForLabel("14:57", 10)) << program.output();

    const std::string shot = std::string(TEST_BINARY_DIR) + "/SettingsProgramTest-sleeptimer.png";
    EXPECT_TRUE(program.screenshot(shot));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

TEST(SettingsProgramTest, TheAlarmTileOpensTheAlarmScreen) {
    testsupport::ProgramUnderTest program(programOptions());
    TESTSUPPORT_START_PROGRAM(program);
    openSettings(program);
    auto tile = program.waitForLabel("Alarm");
    ASSERT_TRUE(tile) << program.output();
    ASSERT_TRUE(program.tap(*tile));
    ASSERT_TRUE(program.waitForLabel("Repeat")) << program.output();
    EXPECT_TRUE(program.waitForLabel("Choose a station"));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
