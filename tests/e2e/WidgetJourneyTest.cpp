// The widget beside the program, as on a desktop: its window shows the station the program
// last played; paused, the station plays again from a click on the widget, the program
// showing it.
#include "Journey.h"
#include "testsupport/ChildProcess.h"

namespace {

using namespace e2e;

// The middle of the small widget, which the window draws 10 pixels in from its corner.
constexpr int kMiddle = 10 + 85;

TEST(WidgetJourneyTest, TheWidgetShowsTheLastStationAndAClickPlaysItInTheProgram) {
    testsupport::ProgramUnderTest program(options({"tunora://widget.tunora.de/radio-abendwind"}));
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(playerReads(program, "Playing", 60)) << program.output();
    // Its title reaches the desktop, and with it the item the widget reads.
    ASSERT_TRUE(waitFor([&] { return !playerctl(program, "metadata xesam:title").empty(); }, 60))
        << program.output();
    playerctl(program, "pause");
    ASSERT_TRUE(playerReads(program, "Paused", 30)) << playerctl(program, "status");

    testsupport::ChildProcess widget({TUNORA_WIDGET_PROGRAM}, program.environment(),
                                     program.home() + "/widget.log");
    auto& x = program.input();
    std::optional<testsupport::XInput::WindowId> window;
    ASSERT_TRUE(waitFor([&] { return bool(window = x.findWindowOfProcess(widget.pid())); }, 60))
        << widget.output();
    // Drawn once the stored item and its logo were read: the window's middle is no longer
    // one colour.
    const std::string shot = std::string(TEST_BINARY_DIR) + "/e2e-widget.png";
    EXPECT_TRUE(waitFor(
        [&] {
            auto pixels = x.capture(*window);
            if (!pixels || pixels->width < kMiddle + 40 || pixels->height < kMiddle + 40)
                return false;
            const auto first = pixels->at(kMiddle, kMiddle);
            for (int dy = -40; dy <= 40; dy += 4)
                for (int dx = -40; dx <= 40; dx += 4)
                    if (pixels->at(kMiddle + dx, kMiddle + dy) != first)
                        return pixels->writePNG(shot);
            return false;
        },
        60))
        << widget.output();

    // The listener goes elsewhere in the program, then clicks the widget.
    ASSERT_TRUE(tapTab(program, "Search")) << program.output();
    auto geometry = x.geometry(*window);
    ASSERT_TRUE(geometry);
    x.focus(*window);
    x.click(geometry->x + kMiddle, geometry->y + kMiddle);
    EXPECT_TRUE(playerReads(program, "Playing", 60)) << playerctl(program, "status") << "\n"
                                                     << program.output();
    EXPECT_TRUE(waitFor(
        [&] { return playerctl(program, "metadata").find("Radio Abendwind") != std::string::npos; },
        30))
        << playerctl(program, "metadata");
    EXPECT_TRUE(miniPlayerNames(program, "Radio Abendwind")) << program.output();
    shoot(program, "widget-played-in-program");
    EXPECT_EQ(widget.stop(30), 0) << widget.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
