// The station page's test-device aids in the real program: with the prebid debug switch on,
// a banner the ad server fails shows its failure in a toast; a finger held on the stage
// shows (and copies) the station's id and the address of the stream that plays.
#include <gtest/gtest.h>

#include "foundation/UserDefaults.h"
#include "testsupport/ProgramUnderTest.h"
#include "testsupport/TempDir.h"

namespace {

using Views = std::vector<testsupport::ViewInfo>;
using testsupport::playerctl;
using testsupport::ViewInfo;
using testsupport::visible;
using testsupport::waitFor;

std::optional<ViewInfo> detailDiagnosticsProgramTestLabelled(
    const Views& views, const std::function<bool(const std::string&)>& matches) {
    for (const auto& v : views)
        if (!v.hidden && v.width > 0 && matches(v.label)) return v;
    return std::nullopt;
}

TEST(DetailDiagnosticsProgramTest, ABannerFailureToastsAndAHeldFingerShowsTheStationAndStream) {
    // The listener's earlier run switched the prebid debug toasts on.
    testsupport::TempDir home;
    {
        foundation::UserDefaults seeded("standard", home.path() + "/config/defaults.plist");
        seeded.setBool(true, "TNRUsePrebidDebug");
        seeded.synchronize();
    }
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true", "TUNORA_HOME=" + home.path()};
    options.args = {"--test-device", "https://www.tunora.de/s/radio-abendwind"};
    options.backendArgs = {"--fault", "path=/ads/banner&status=500"};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    const auto& env = program.environment();

    ASSERT_TRUE(program.waitUntil(
        [&](const Views& views) {
            auto title = visible(views, "ExpandableInfoViewController.titleLabel");
            return visible(views, "StationDetailsVC.playPauseBtn") && title &&
                   title->label == "Radio Abendwind";
        },
        60))
        << program.output();
    // The banner below the stage failed: its toast names the failure.
    EXPECT_TRUE(program.waitUntil(
        [&](const Views& views) {
            return detailDiagnosticsProgramTestLabelled(
                       views, [](const std::string& l) { return l == "Failed to receive ad"; }) &&
                   detailDiagnosticsProgramTestLabelled(views, [](const std::string& l) {
                       return l.rfind("Prebid did fail to receive ad with error: ", 0) == 0;
                   });
        },
        30))
        << program.output();
    program.waitUntilIdle();
    EXPECT_TRUE(program.screenshot(std::string(TEST_BINARY_DIR) + "/DetailDiagnostics-prebid.png"));

    // The station plays; a finger held on the stage shows its id and stream.
    ASSERT_TRUE(program.waitUntilIdle());
    auto play = program.findByIdentifier("StationDetailsVC.playPauseBtn");
    ASSERT_TRUE(play && program.tap(*play));
    ASSERT_TRUE(waitFor([&] { return playerctl(env, "status") == "Playing"; }, 60))
        << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    auto stage = program.findByIdentifier("DetailsVC.stageInfoLabel");
    ASSERT_TRUE(stage);
    std::optional<ViewInfo> shown;
    EXPECT_TRUE(program.pressAndHold(*stage, [&](const Views& views) {
        shown = detailDiagnosticsProgramTestLabelled(views, [&](const std::string& l) {
            return l.rfind("radio-abendwind\n" + program.backendURL(), 0) == 0;
        });
        return shown && detailDiagnosticsProgramTestLabelled(
                            views, [](const std::string& l) { return l == "Share station"; });
    })) << program.output();
    EXPECT_TRUE(program.screenshot(std::string(TEST_BINARY_DIR) + "/DetailDiagnostics-stream.png"));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
