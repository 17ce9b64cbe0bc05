// The real program on a private X display: its root tab bar is reached, read through the
// inspection object and driven through X input.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "testsupport/ProgramUnderTest.h"
#include "testsupport/XInput.h"
#include "ui/View.h"

namespace {

testsupport::ProgramUnderTest::Options rootTabBarProgramTestOptions() {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    return options;
}

bool isSelectedTab(const testsupport::ViewInfo& v, const std::string& label) {
    return v.className == "TabBarButton" && v.label == label &&
           v.hasTraits(ui::AccessibilityTraitSelected);
}

TEST(RootTabBarProgramTest, TappingTheSearchTabSelectsIt) {
    testsupport::ProgramUnderTest program(rootTabBarProgramTestOptions());
    TESTSUPPORT_START_PROGRAM(program);

    // The tab bar is the window's root: its four tabs are buttons named by their titles.
    std::vector<testsupport::ViewInfo> tabs;
    ASSERT_TRUE(program.waitUntil([&](const std::vector<testsupport::ViewInfo>& views) {
        tabs.clear();
        for (const auto& v : views)
            if (v.className == "TabBarButton") tabs.push_back(v);
        return tabs.size() == testsupport::kRootTabCount;
    })) << program.output();
    EXPECT_EQ(tabs[0].label, "Radio");
    EXPECT_EQ(tabs[3].label, "Search");
    for (const auto& tab : tabs) {
        EXPECT_TRUE(tab.hasTraits(ui::AccessibilityTraitButton)) << tab.label;
        EXPECT_GT(tab.width, 0);
        // Along the bottom of the window, side by side.
        EXPECT_GT(tab.y, 700) << tab.label;
    }
    EXPECT_LT(tabs[0].x, tabs[3].x);
    EXPECT_FALSE(isSelectedTab(tabs[3], "Search"));

    // Taps land once the start-up has settled (a touch during a transition is cancelled).
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();
    // The tab's button (the tab roots' search bars carry the same name).
    std::optional<testsupport::ViewInfo> search;
    for (const auto& tab : tabs)
        if (tab.label == "Search") search = tab;
    ASSERT_TRUE(search);
    ASSERT_TRUE(program.tap(*search));
    EXPECT_TRUE(program.waitUntil([](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (isSelectedTab(v, "Search")) return true;
        return false;
    })) << program.output();
    EXPECT_TRUE(program.waitUntilIdle());

    const std::string shot = std::string(TEST_BINARY_DIR) + "/RootTabBarProgramTest-search.png";
    ASSERT_TRUE(program.screenshot(shot));
    EXPECT_GT(std::filesystem::file_size(shot), 1000u);

    // The start-up asked the development backend.
    EXPECT_FALSE(program.requestedPaths().empty());
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace

namespace {

// The inspection object exists only for the test start: a plain start owns its bus name
// and shows its window, but answers no inspection call.
TEST(RootTabBarProgramTest, WithoutTheTestOptionThereIsNoInspectionObject) {
    auto options = rootTabBarProgramTestOptions();
    options.inspection = false;
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.ownsBusName()) << program.output();
    EXPECT_TRUE(program.describe().isNull());
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
