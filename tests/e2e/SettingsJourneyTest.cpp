// From the settings sheet to the sleep timer while a station plays: with the short timer
// turned on in the data folder (the registered defaults ship it off) the countdown ends and
// playback pauses; the desktop's media controls read "Paused".
#include "Journey.h"

namespace {

using namespace e2e;

TEST(SettingsJourneyTest, SettingsSheetSleepTimerPausesThePlayingStation) {
    SeededHome home({{"enable_short_sleep_timer", foundation::Value(true)}});
    testsupport::ProgramUnderTest program(
        optionsIn(home, {"tunora://widget.tunora.de/radio-abendwind"}));
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(waitFor([&] { return playerctl(program, "status") == "Playing"; }, 60))
        << program.output();

    ASSERT_TRUE(openSettings(program)) << program.output();
    shoot(program, "settings-sheet");
    {
        // The version line names the build.
        auto version = await(
            program, [](const ViewInfo& v) { return v.label.rfind("Tunora Vantra ", 0) == 0; });
        ASSERT_TRUE(version) << program.output();
        expectLooksLikeReference(program, "settings-sheet", {maskOf(*version)});
    }

    auto tile = program.waitForLabel("Sleep timer");
    ASSERT_TRUE(tile) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(*tile));
    ASSERT_TRUE(program.waitForLabel("Stop playback in")) << program.output();
    auto control = await(program, [](const ViewInfo& v) { return v.className == "Switch"; });
    ASSERT_TRUE(control) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(*control));
    EXPECT_TRUE(waitFor([&] { return playerctl(program, "status") == "Paused"; }, 30))
        << playerctl(program, "status") << "\n"
        << program.output();
    shoot(program, "settings-sleeptimer-done");
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
