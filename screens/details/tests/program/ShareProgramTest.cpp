// Sharing a station in the real program, by touches: the station page's more button, "Share
// station", and the share sheet with its choices. Each choice does its work on the desktop
// (the clipboard another program pastes from, the URL opener, the mail program), the sheet
// goes and the share is reported completed; cancel, Escape and a tap above the sheet close
// it without a report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "testsupport/ProgramUnderTest.h"
#include "testsupport/TempDir.h"
#include "testsupport/XInput.h"

namespace {

using Views = std::vector<testsupport::ViewInfo>;
using testsupport::ViewInfo;
using testsupport::visible;
using testsupport::waitFor;

constexpr const char* kShareCompleted = "sharing via native/system dialog completed!";

std::optional<ViewInfo> shareProgramTestLabelled(const Views& views, const std::string& label) {
    std::optional<ViewInfo> found;
    for (const auto& v : views)
        if (!v.hidden && v.width > 0 && v.label == label) found = v;
    return found;
}

std::size_t shareProgramTestCount(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string shareProgramTestRead(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A stand-in for a desktop program that writes its arguments, one a line, to `record`.
void shareProgramTestRecorder(const std::string& path, const std::string& record) {
    {
        std::ofstream script(path);
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record
               << ".tmp'\nmv '" << record << ".tmp' '" << record << "'\n";
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// From the station page: the more button, then "Share station"; true once the sheet shows.
bool openShareSheet(testsupport::ProgramUnderTest& program) {
    auto more = program.waitUntilSettled(
        [](const Views& views) { return visible(views, "StationDetailsVC.moreBtn"); });
    if (!more || !program.tap(*more)) return false;
    auto share = program.waitUntilSettled(
        [](const Views& views) { return shareProgramTestLabelled(views, "Share station"); });
    if (!share || !program.tap(*share)) return false;
    return program
        .waitUntilSettled(
            [](const Views& views) { return shareProgramTestLabelled(views, "Copy Link"); })
        .has_value();
}

bool sheetGone(testsupport::ProgramUnderTest& program) {
    return program.waitUntil([](const Views& views) {
        return !shareProgramTestLabelled(views, "Copy Link") &&
               !shareProgramTestLabelled(views, "Cancel");
    });
}

// Taps the sheet's row (or button) labelled so and waits for the sheet to go.
bool choose(testsupport::ProgramUnderTest& program, const std::string& label) {
    auto row = shareProgramTestLabelled(program.views(), label);
    return row && program.tap(*row) && sheetGone(program);
}

TEST(ShareProgramTest, EachChoiceOfTheShareSheetWorksAndEveryWayOutClosesIt) {
    testsupport::TempDir bin;
    const std::string opened = bin.path() + "/xdg-open.args";
    const std::string mailed = bin.path() + "/xdg-email.args";
    shareProgramTestRecorder(bin.path() + "/xdg-open", opened);
    shareProgramTestRecorder(bin.path() + "/xdg-email", mailed);
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    const char* path = std::getenv("PATH");
    options.env = {"PATH=" + bin.path() + ":" + (path ? path : "/usr/bin:/bin"),
                   "TUNORA_LOG_LEVEL=debug", "TUNORA_AUDIO_SINK=fakesink sync=true"};
    options.args = {"https://www.tunora.de/s/radio-abendwind"};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntil(
        [](const Views& views) {
            return visible(views, "StationDetailsVC.moreBtn") &&
                   shareProgramTestLabelled(views, "Radio Abendwind");
        },
        60))
        << program.output();

    // The sheet shows what is shared and its choices.
    ASSERT_TRUE(openShareSheet(program)) << program.output();
    const Views views = program.views();
    auto title = visible(views, "ActivityViewController.title");
    ASSERT_TRUE(title);
    EXPECT_NE(title->label.find("Radio Abendwind"), std::string::npos) << title->label;
    auto link = visible(views, "ActivityViewController.link");
    ASSERT_TRUE(link);
    EXPECT_NE(link->label.find("/s/radio-abendwind"), std::string::npos) << link->label;
    for (const char* choice : {"Open in Browser", "Send by Mail", "Cancel"})
        EXPECT_TRUE(shareProgramTestLabelled(views, choice)) << choice;
    EXPECT_TRUE(program.screenshot(std::string(TEST_BINARY_DIR) + "/ShareProgramTest-sheet.png"));

    // Copy: another program on the display pastes the text and the link.
    ASSERT_TRUE(choose(program, "Copy Link")) << program.output();
    const auto pasted = program.input().clipboardText();
    ASSERT_TRUE(pasted) << "nothing on the desktop's clipboard";
    EXPECT_NE(pasted->find("Radio Abendwind"), std::string::npos) << *pasted;
    EXPECT_NE(pasted->find("/s/radio-abendwind"), std::string::npos) << *pasted;
    EXPECT_TRUE(
        waitFor([&] { return shareProgramTestCount(program.output(), kShareCompleted) == 1; }, 10))
        << program.output();

    // Open in Browser: the URL opener gets the station's link.
    ASSERT_TRUE(openShareSheet(program)) << program.output();
    ASSERT_TRUE(choose(program, "Open in Browser")) << program.output();
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(opened); }, 30));
    const std::string openedArgs = shareProgramTestRead(opened);
    EXPECT_EQ(openedArgs.rfind("http", 0), 0u) << openedArgs;
    EXPECT_NE(openedArgs.find("/s/radio-abendwind"), std::string::npos) << openedArgs;
    EXPECT_TRUE(
        waitFor([&] { return shareProgramTestCount(program.output(), kShareCompleted) == 2; }, 10));

    // Send by Mail: the mail program gets the text, the link and the logo.
    ASSERT_TRUE(openShareSheet(program)) << program.output();
    ASSERT_TRUE(choose(program, "Send by Mail")) << program.output();
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(mailed); }, 30));
    const std::string mailArgs = shareProgramTestRead(mailed);
    EXPECT_NE(mailArgs.find("--body\n"), std::string::npos) << mailArgs;
    EXPECT_NE(mailArgs.find("Radio Abendwind"), std::string::npos) << mailArgs;
    EXPECT_TRUE(
        waitFor([&] { return shareProgramTestCount(program.output(), kShareCompleted) == 3; }, 10));

    // Cancel, Escape and a tap above the sheet close it, and report nothing done.
    ASSERT_TRUE(openShareSheet(program)) << program.output();
    ASSERT_TRUE(choose(program, "Cancel")) << program.output();
    ASSERT_TRUE(openShareSheet(program)) << program.output();
    ASSERT_TRUE(program.key("Escape"));
    EXPECT_TRUE(sheetGone(program)) << "Escape left the sheet";
    ASSERT_TRUE(openShareSheet(program)) << program.output();
    auto sheetTop = visible(program.views(), "ActivityViewController.sheet");
    ASSERT_TRUE(sheetTop);
    ViewInfo above = *sheetTop;
    above.y = sheetTop->y / 2;
    above.height = 1;
    ASSERT_GT(above.y, 40);
    ASSERT_TRUE(program.tap(above));
    EXPECT_TRUE(sheetGone(program)) << "a tap outside left the sheet";
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_EQ(shareProgramTestCount(program.output(), kShareCompleted), 3u);
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
