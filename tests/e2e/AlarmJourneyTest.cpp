// The alarm: the station the listener just heard chosen on the alarm screen, the alarm armed,
// the window minimised; at the alarm's minute the desktop shows its notification, and opening
// it plays the station (real clock, bounded waits).
#include "Journey.h"
#include "foundation/Date.h"

namespace {

using namespace e2e;

TEST(AlarmJourneyTest, AnArmedAlarmRingsOnTheDesktopAndItsNotificationPlaysTheStation) {
    // The alarm's time, about two minutes ahead, is what the time picker holds on arrival (the
    // journey before arming takes most of that); the one-time hint about alarms is off.
    const auto ringAt = foundation::Date::now().dateByAddingTimeInterval(150);
    SeededHome home({{"TNRCurrentAlarmTime", foundation::Value(ringAt)},
                     {"TNRShowAlarmEnabledAlert", foundation::Value(false)}});
    // The station plays first, so that it is among the recently played the alarm offers.
    testsupport::ProgramUnderTest program(
        optionsIn(home, {"tunora://widget.tunora.de/radio-abendwind"}));
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(playerReads(program, "Playing", 60)) << program.output();
    playerctl(program, "pause");
    ASSERT_TRUE(playerReads(program, "Paused", 30)) << playerctl(program, "status");

    ASSERT_TRUE(openSettings(program)) << program.output();
    auto tile = program.waitForLabel("Alarm");
    ASSERT_TRUE(tile && program.waitUntilIdle() && program.tap(*tile)) << program.output();
    auto stationRow = await(program, [](const ViewInfo& v) { return v.label == "Station"; });
    ASSERT_TRUE(stationRow && program.waitUntilIdle() && program.tap(*stationRow))
        << program.output();

    // The recently played stations, the one heard among them.
    auto listTitle =
        await(program, [](const ViewInfo& v) { return v.label == "Recently played stations"; });
    ASSERT_TRUE(listTitle) << program.output();
    auto choice = program.waitUntilSettled([&](const Views& views) {
        return visible(views, [&](const ViewInfo& v) {
            return v.label == "Radio Abendwind" && v.y > listTitle->y;
        });
    });
    ASSERT_TRUE(choice && program.tap(*choice)) << program.output();
    shoot(program, "alarm-station-chosen");
    auto back = await(program, [](const ViewInfo& v) {
        return v.className == "Button" && v.label.rfind("‹", 0) == 0;
    });
    ASSERT_TRUE(back && program.waitUntilIdle() && program.tap(*back)) << program.output();
    // Back on the alarm screen, its station row names the choice (the mini player, under the
    // sheet, names what played).
    ASSERT_TRUE(program.waitUntil([](const Views& views) {
        return !visible(views, [](const ViewInfo& v) {
            return v.label == "Recently played stations";
        }) && visible(views, [](const ViewInfo& v) {
            return v.label == "Radio Abendwind" && v.identifier.rfind("StickyPlayerVC", 0) != 0;
        });
    })) << "the alarm screen names the chosen station\n"
        << program.output();

    // Armed by its switch (the desktop's notifications allowed when asked).
    auto control = await(program, [](const ViewInfo& v) { return v.className == "Switch"; });
    ASSERT_TRUE(control && program.waitUntilIdle() && program.tap(*control)) << program.output();
    if (auto allow = program.waitForLabel("Allow", 10)) {
        ASSERT_TRUE(program.tap(*allow));
    }
    ASSERT_TRUE(program.waitForLabel("Alarm on")) << program.output();
    shoot(program, "alarm-armed");

    // In the background at the alarm's minute: the notification on the desktop.
    auto window = minimise(program);
    ASSERT_TRUE(window);
    const auto id = awaitNotification(program, "Alarm", 240);
    ASSERT_NE(id, 0u) << program.output();

    // The listener opens it: the station plays.
    program.notifications().invoke(id, "default");
    EXPECT_TRUE(playerReads(program, "Playing", 60)) << playerctl(program, "status") << "\n"
                                                     << program.output();
    program.input().setMinimized(*window, false);
    EXPECT_TRUE(miniPlayerNames(program, "Radio Abendwind")) << program.output();
    shoot(program, "alarm-playing");
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
