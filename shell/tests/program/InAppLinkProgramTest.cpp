// The real program with an in-app message from the development backend whose button links to a
// station in the home widget's form: the tap plays the station in the running program.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <string>

#include "testsupport/ProgramUnderTest.h"

namespace {

TEST(InAppLinkProgramTest, AButtonLinkInTheWidgetsFormPlaysItsStation) {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    // In-app messages wait for the second start (the first one belongs to the first-start
    // flow).
    testsupport::ProgramUnderTest firstRun(options);
    TESTSUPPORT_START_PROGRAM(firstRun);
    ASSERT_TRUE(firstRun.waitUntilIdle()) << firstRun.output();
    ASSERT_EQ(firstRun.stop(), 0) << firstRun.output();
    options.home = firstRun.home();
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            const auto paths = program.requestedPaths();
            return std::find(paths.begin(), paths.end(), "/messaging/channel") != paths.end();
        },
        30))
        << program.output();

    httplib::Client backend(program.backendURL());
    const std::string label = "Jetzt reinhören";
    auto posted = backend.Post("/_control/in-app",
                               R"({"id": "m-widget-link", "name": "Tipp",
        "title": "Neu: Radio Abendwind", "body": "Hör rein.",
        "buttons": [{"id": "b-listen", "label": ")" +
                                   label + R"(",
        "actions": [{"name": "deep_link_action",
                     "value": "tunora://widget.tunora.de/radio-abendwind"}]}]})",
                               "application/json");
    ASSERT_TRUE(posted && posted->status == 204);
    ASSERT_TRUE(program.waitForLabel(label, 60)) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    auto button = program.findByLabel(label);
    ASSERT_TRUE(button && program.tap(*button));

    // The station plays: its stream is asked for and the mini player names it.
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            const auto paths = program.requestedPaths();
            return std::any_of(paths.begin(), paths.end(), [](const std::string& p) {
                return p.rfind("/streams/radio-abendwind", 0) == 0;
            });
        },
        30))
        << program.output();
    EXPECT_TRUE(program.waitUntil(
        [](const std::vector<testsupport::ViewInfo>& views) {
            return std::any_of(views.begin(), views.end(), [](const auto& v) {
                return v.identifier == "StickyPlayerVC.nameLabel" && v.label == "Radio Abendwind" &&
                       !v.hidden;
            });
        },
        30))
        << program.output();
    program.screenshot(std::string(TEST_BINARY_DIR) + "/InAppLinkProgramTest.png");
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
