// The real program started as a test device: its Debug tab opens the diagnostics screen,
// which shows the logs kept in user defaults as a tree whose rows open by touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "testsupport/ProgramUnderTest.h"
#include "testsupport/TempDir.h"

namespace {

constexpr const char* kStreamErrors = "\xF0\x9F\x8E\xB5 Last 100 Streaming Errors";

TEST(DiagnosticsProgramTest, TheDebugTabShowsTheStoredLogsAsATree) {
    // A home whose user defaults already hold a stream error (the launch keeps that log).
    testsupport::TempDir dir;
    const std::string home = dir.path() + "/home";
    std::filesystem::create_directories(home + "/config");
    std::ofstream(home + "/config/defaults.plist") <<
        R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>TNRLastStreamingErrors</key><array><dict>
<key>reason</key><string>stalled-stream-4711</string></dict></array></dict></plist>
)";

    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.args = {"--test-device"};
    options.env = {"TUNORA_HOME=" + home};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);

    ASSERT_TRUE(program.waitUntilIdle()) << program.output();
    auto tab = program.waitForLabel("Debug");
    ASSERT_TRUE(tab) << program.output();
    ASSERT_TRUE(program.tap(*tab));
    // The seven sections, the stream errors last.
    auto section = program.waitForLabel(kStreamErrors);
    ASSERT_TRUE(section) << program.output();
    for (const char* title : {"\xF0\x9F\x93\x88 IVW Stats", "\xF0\x9F\x93\x9D Firebase Events"})
        EXPECT_TRUE(program.findByLabel(title)) << title;
    ASSERT_TRUE(program.waitUntilIdle());

    // Its arrow sits at the right end of the section's row, level with the title.
    std::optional<testsupport::ViewInfo> arrow;
    for (const auto& v : program.views())
        if (v.className == "Button" && v.x > section->x + section->width &&
            v.y <= section->midY() && v.y + v.height >= section->midY() && !v.hidden)
            arrow = v;
    ASSERT_TRUE(arrow) << "no arrow beside the section";
    // Read out as the opener of its row, closed until tapped.
    EXPECT_EQ(arrow->label, std::string(kStreamErrors) + " contents");
    EXPECT_EQ(arrow->value, "Collapsed");
    ASSERT_TRUE(program.tap(*arrow));
    EXPECT_TRUE(program.waitUntil([&](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (v.className == "Button" && v.label == arrow->label) return v.value == "Expanded";
        return false;
    })) << program.output();
    auto record = program.waitForLabel("0");
    ASSERT_TRUE(record) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    std::optional<testsupport::ViewInfo> recordArrow;
    for (const auto& v : program.views())
        if (v.className == "Button" && v.x > record->x + record->width && v.y <= record->midY() &&
            v.y + v.height >= record->midY() && !v.hidden)
            recordArrow = v;
    ASSERT_TRUE(recordArrow);
    ASSERT_TRUE(program.tap(*recordArrow));
    EXPECT_TRUE(program.waitUntil([](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (v.value == "stalled-stream-4711" && v.className == "TextView") return true;
        return false;
    })) << program.output();
    EXPECT_TRUE(program.findByLabel("reason"));
    ASSERT_TRUE(program.screenshot(std::string(TEST_BINARY_DIR) + "/diagnostics_program.png"));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

// Everything expanded and scrolled far down, "Collapse all" brings the shorter tree back
// into view: the page is not left blank past its end.
TEST(DiagnosticsProgramTest, CollapseAllAfterScrollingShowsTheTreeAgain) {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.args = {"--test-device"};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();
    auto tab = program.waitForLabel("Debug");
    ASSERT_TRUE(tab && program.tap(*tab)) << program.output();
    ASSERT_TRUE(program.waitForLabel(kStreamErrors)) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    auto expand = program.waitForLabel("Expand all");
    ASSERT_TRUE(expand && program.tap(*expand));
    ASSERT_TRUE(program.waitUntilIdle());
    // Far down the long tree.
    auto anchor = program.findByLabel("Expand all");
    ASSERT_TRUE(anchor);
    anchor->y += 300;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(program.scroll(*anchor, 10));
        program.waitUntilIdle();
    }
    auto collapse = program.waitForLabel("Collapse all");
    ASSERT_TRUE(collapse && program.tap(*collapse));
    ASSERT_TRUE(program.waitUntilIdle());
    // The sections' rows are on the page again.
    EXPECT_TRUE(program.waitUntil([](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (v.label == kStreamErrors && !v.hidden && v.y > 0 && v.y < 844) return true;
        return false;
    })) << program.output();
    ASSERT_TRUE(program.screenshot(std::string(TEST_BINARY_DIR) + "/diagnostics_collapsed.png"));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

// The diagnostics opened from their button close with Escape and with a tap outside them (in
// a phone-sized window they are a sheet below the top of the page).
TEST(DiagnosticsProgramTest, TheDiagnosticsCloseWithEscapeAndATapOutside) {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.args = {"--test-device"};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();
    std::vector<testsupport::ViewInfo> tabs;
    ASSERT_TRUE(program.waitUntil([&](const std::vector<testsupport::ViewInfo>& views) {
        tabs.clear();
        for (const auto& v : views)
            if (v.className == "TabBarButton") tabs.push_back(v);
        return tabs.size() >= 4;
    }));
    std::sort(tabs.begin(), tabs.end(), [](auto& a, auto& b) { return a.x < b.x; });
    ASSERT_TRUE(program.tap(tabs[1]));
    auto shown = [](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (v.label == "Collapse all" && !v.hidden) return true;
        return false;
    };
    auto open = [&] {
        program.waitUntilIdle();
        auto button = program.waitForLabel("Diagnostics");
        return button && program.tap(*button) && program.waitUntil(shown) &&
               program.waitUntilIdle();
    };
    ASSERT_TRUE(open()) << program.output();
    ASSERT_TRUE(program.screenshot(std::string(TEST_BINARY_DIR) + "/diagnostics_popover.png"));
    ASSERT_TRUE(program.key("Escape"));
    EXPECT_TRUE(program.waitUntil([&](const auto& views) { return !shown(views); }))
        << "Escape left the diagnostics open";

    // Opened anew, a tap above the sheet closes it.
    ASSERT_TRUE(open()) << program.output();
    testsupport::ViewInfo outside;
    outside.x = 180;
    outside.y = 15;
    outside.width = outside.height = 10;
    ASSERT_TRUE(program.tap(outside));
    EXPECT_TRUE(program.waitUntil([&](const auto& views) { return !shown(views); }))
        << "a tap outside left the diagnostics open";
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
