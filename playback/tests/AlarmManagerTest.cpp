// The alarm clock on virtual time in a fixed zone (Europe/Berlin, with its daylight-saving
// days): next dates, the one pending request, the armed state across a restart, ringing,
// and the fallback sound when no stream plays.
#include <gtest/gtest.h>

#include "AlarmTestSupport.h"
#include "av/AudioPlayer.h"
#include "av/Player.h"
#include "foundation/Bundle.h"
#include "foundation/DateFormatter.h"
#include "foundation/TimeZone.h"
#include "playback/PlayerNotifications.h"

namespace tunora::testing {
namespace {

using foundation::Date;
using foundation::Value;

// AlarmProcess stands for one run of the application: a test can quit it and launch it again on
// the same requests file to imitate a restart. The player, the app delegate and the stored alarm
// keys are set up afresh for each test, so no armed state carries over through the defaults.
class AlarmManagerTest : public CatalogueTest {
protected:
    // The process is launched last: its alarm manager takes up the stored alarm, and the zone, the
    // language, the shared player and the delegate have to be in place by then.
    void SetUp() override {
        CatalogueTest::SetUp();
        foundation::TimeZone::setCurrentForTesting(foundation::TimeZone::named("Europe/Berlin"));
        foundation::Bundle::mainBundle().setPreferredLanguagesForTesting({"en"});
        // GStreamer's fakesink discards the sound, and sync=true still makes it keep to the clock
        // as a real output would. Setting the environment variable skips this default.
        if (!std::getenv("TUNORA_AUDIO_SINK"))
            av::Player::setDefaultAudioSink("fakesink sync=true");
        appDelegate = std::make_shared<AlarmAppDelegate>();
        TNRAppDelegate::setSharedInstanceForTesting(appDelegate);
        player = std::make_shared<Player>();
        Player::setSharedInstanceForTesting(player);
        clearAlarmKeys();
        requestsFile = foundation::paths::dataHome() + "/alarm-notifications.plist";
        process.launch(requestsFile, appDelegate);
    }
    void TearDown() override {
        process.quit();
        Player::setSharedInstanceForTesting(nullptr);
        player.reset();
        clearAlarmKeys();
        foundation::TimeZone::setCurrentForTesting(std::nullopt);
        foundation::Bundle::mainBundle().setPreferredLanguagesForTesting({});
        CatalogueTest::TearDown();
    }

    // EXPECT and not ASSERT, because ASSERT needs a function returning void; an unreadable text is
    // reported and a default Date is used instead.
    static Date berlin(const std::string& text) {
        foundation::DateFormatter f;
        f.setTimeZone(*foundation::TimeZone::named("Europe/Berlin"));
        f.setDateFormat("yyyy-MM-dd HH:mm:ss");
        auto d = f.dateFromString(text);
        EXPECT_TRUE(d) << text;
        return d.value_or(Date());
    }
    // Local wall time with its offset, so a daylight-saving day shows.
    static std::string local(Date date) {
        foundation::DateFormatter f;
        f.setTimeZone(*foundation::TimeZone::named("Europe/Berlin"));
        f.setDateFormat("yyyy-MM-dd HH:mm:ss xxx");
        return f.stringFromDate(date);
    }
    void setNow(const std::string& text) { clock.clock().setNow(berlin(text)); }

    void addRadio(const std::string& subdomain, const std::string& name, bool podcast = false) {
        main->performAndWait([&] {
            auto station =
                insert(main, "Station",
                       {{"subdomain", subdomain}, {"name", name}, {"isPodcastStation", podcast}});
            station->setValueForKey("hasValidStreams", true);
            auto stream = insert(main, "Stream",
                                 {{"streamURL", "http://127.0.0.1:9/" + subdomain + ".mp3"},
                                  {"contentType", "audio/mpeg"},
                                  {"bitRate", 128}});
            station->setValueForKey("streamURLs", std::vector<store::ManagedObjectPtr>{stream});
            auto saved = main->save();
            // A failed ASSERT leaves only this lambda; the failure is recorded and the test runs
            // on.
            ASSERT_TRUE(saved.ok()) << saved.error().description();
        });
    }

    // Fetch it anew after a restart rather than keeping the reference, which belongs to the
    // process that was running.
    AlarmManager& alarm() { return *process.alarm; }
    std::vector<notify::NotificationRequest> pending() const {
        return process.center->pendingNotificationRequests();
    }
    // Gives "none" when nothing is scheduled under the alarm's identifier, so a mismatch still
    // prints something readable.
    std::string pendingFireDate() const {
        auto d =
            process.center->nextTriggerDateForRequest(AlarmManager::AlarmNotificationIdentifier);
        return d ? local(*d) : "none";
    }
    bool waitFor(const std::function<bool()>& done) {
        return foundation::RunLoop::main().runUntil(done, 10);
    }

    std::shared_ptr<AlarmAppDelegate> appDelegate;
    std::shared_ptr<Player> player;
    std::string requestsFile;
    // Declared last, so it is destroyed before the player and the delegate it was launched with.
    AlarmProcess process;
};

struct NextDateCase {
    const char* now;
    const char* alarm;  // HH:mm
    // Weekday indexes, 0 for Monday to 6 for Sunday; empty means no repeat days, which gives the
    // next time the clock shows the alarm time.
    std::vector<long long> days;
    const char* expected;
};

// The returned date lies ten seconds past the alarm minute, unlike the pending request, which
// other tests find at the full minute. At 07:30:45 that moment has passed, so the next day is
// given; on Monday at 08:00 with Monday alone chosen it is a week later. With {4, 0} from
// Wednesday the Friday wins although both days are listed out of week order.
TEST_F(AlarmManagerTest, NextAlarmDateTable) {
    // 2026-03-23 is a Monday; clocks go forward on Sunday 2026-03-29 and back on
    // Sunday 2026-10-25.
    const NextDateCase cases[] = {
        {"2026-03-23 06:00:00", "07:30", {}, "2026-03-23 07:30:10 +01:00"},
        {"2026-03-23 07:30:45", "07:30", {}, "2026-03-24 07:30:10 +01:00"},
        {"2026-03-23 08:00:00", "07:30", {}, "2026-03-24 07:30:10 +01:00"},
        {"2026-03-23 08:00:00", "07:30", {0}, "2026-03-30 07:30:10 +02:00"},
        {"2026-03-22 08:00:00", "07:30", {0}, "2026-03-23 07:30:10 +01:00"},
        {"2026-03-25 08:00:00", "07:30", {4, 0}, "2026-03-27 07:30:10 +01:00"},
        {"2026-03-28 08:00:00", "07:30", {4, 0}, "2026-03-30 07:30:10 +02:00"},
        {"2026-03-25 06:00:00", "07:30", {2, 5}, "2026-03-25 07:30:10 +01:00"},
        // Across the night the clocks go forward: wall time kept, the night an hour short.
        {"2026-03-28 22:00:00", "07:30", {}, "2026-03-29 07:30:10 +02:00"},
        {"2026-03-29 01:00:00", "07:30", {6}, "2026-03-29 07:30:10 +02:00"},
        // And back.
        {"2026-10-24 23:00:00", "07:30", {}, "2026-10-25 07:30:10 +01:00"},
        {"2026-10-25 08:00:00", "07:30", {6}, "2026-11-01 07:30:10 +01:00"},
    };
    for (const auto& c : cases) {
        setNow(c.now);
        // The day is arbitrary and lies in summer time while many rows expect +01:00: hour and
        // minute must be taken as wall time, not with the offset of the alarm date.
        const Date alarmTime = berlin(std::string("2020-06-01 ") + c.alarm + ":00");
        EXPECT_EQ(local(alarm().getScheduleDateForAlarmTime(alarmTime, c.days)), c.expected)
            << "now " << c.now << ", " << c.days.size() << " days";
    }
}

TEST_F(AlarmManagerTest, ArmingSchedulesOneRequestAtTheAlarmMinute) {
    addRadio("radio-abendwind", "Radio Abendwind");
    setNow("2026-03-23 06:00:00");
    NotificationCounter updates(AlarmManager::AlarmUpdateNotification);
    alarm().setCurrentAlarmSubdomain(std::string("radio-abendwind"));
    alarm().setCurrentAlarmTime(berlin("2026-03-20 07:30:00"));
    EXPECT_TRUE(pending().empty()) << "a time set while disarmed is only stored";
    alarm().setAlarmIsActive(true);
    // One update each for the station, the time and the arming.
    EXPECT_EQ(updates.count, 3);

    auto requests = pending();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].identifier, "TNRAlarmTimeReachedNotification");
    EXPECT_EQ(requests[0].content.body, "Alarm: Radio Abendwind");
    ASSERT_TRUE(requests[0].content.sound);
    EXPECT_EQ(requests[0].content.sound->name, "fallback-ringtone.caf");
    EXPECT_EQ(pendingFireDate(), "2026-03-23 07:30:00 +01:00");
    auto& d = foundation::UserDefaults::standardUserDefaults();
    EXPECT_TRUE(d.boolForKey(Player::AudioSessionNeededForAlarmClockKey));
    EXPECT_TRUE(d.boolForKey(AlarmManager::AlarmIsActiveKey));
    EXPECT_EQ(
        analytics->calls,
        (std::vector<std::pair<std::string, std::string>>{{"user_set_alarm", "Radio Abendwind"}}));

    // Scheduling again must replace the waiting request, not add a second.
    alarm().scheduleAlarmTimer();
    EXPECT_EQ(pending().size(), 1u);
    // The station changes the body only at the next scheduling.
    alarm().setCurrentAlarmSubdomain(std::string("gone"));
    EXPECT_EQ(pending()[0].content.body, "Alarm: Radio Abendwind");
    alarm().scheduleAlarmTimer();
    // No station with this subdomain is in the store, so a question mark stands in for the name.
    EXPECT_EQ(pending()[0].content.body, "Alarm: ?");

    // Unlike the station, a new time moves the armed request at once; 06:45 is still ahead of
    // 06:00, so it stays on the same day.
    alarm().setCurrentAlarmTime(berlin("2026-03-20 06:45:00"));
    EXPECT_EQ(pendingFireDate(), "2026-03-23 06:45:00 +01:00");
    alarm().setAlarmIsActive(false);
    EXPECT_TRUE(pending().empty());
    EXPECT_FALSE(d.boolForKey(AlarmManager::AlarmIsActiveKey));
}

// This Monday's 07:30 has passed, so the request starts on Tuesday, goes to Friday with index 4,
// and with Monday alone lands a week ahead, beyond the clock change, hence +02:00.
TEST_F(AlarmManagerTest, ChangingTheDaysWhileArmedMovesThePendingRequest) {
    setNow("2026-03-23 08:00:00");  // Monday, after the alarm
    alarm().setCurrentAlarmTime(berlin("2026-03-20 07:30:00"));
    alarm().setAlarmIsActive(true);
    EXPECT_EQ(pendingFireDate(), "2026-03-24 07:30:00 +01:00");
    // Created after arming, so the zero below speaks of the day changes alone.
    NotificationCounter updates(AlarmManager::AlarmUpdateNotification);
    alarm().updateDayIndex(4, true);  // Friday
    EXPECT_EQ(pendingFireDate(), "2026-03-27 07:30:00 +01:00");
    alarm().updateDayIndex(0, true);  // and Monday
    alarm().updateDayIndex(4, false);
    EXPECT_EQ(pendingFireDate(), "2026-03-30 07:30:00 +02:00");
    EXPECT_EQ(updates.count, 0);
    EXPECT_EQ(foundation::UserDefaults::standardUserDefaults().arrayForKey(
                  AlarmManager::SelectedAlarmWeekdaysKey),
              Value::array({0}));
}

// Choosing Monday twice leaves one entry. The list keeps the order of choosing, {4, 0}, while the
// names come out in week order, in the English set by SetUp.
TEST_F(AlarmManagerTest, ShortDayNamesFollowTheWeekNotTheChoice) {
    EXPECT_EQ(alarm().selectedRepeatDayShortNames(), "");
    alarm().updateDayIndex(4, true);
    alarm().updateDayIndex(0, true);
    alarm().updateDayIndex(0, true);
    EXPECT_EQ(alarm().selectedRepeatDays(), (std::vector<long long>{4, 0}));
    EXPECT_EQ(alarm().selectedRepeatDayShortNames(), "Mon, Fri");
    EXPECT_TRUE(alarm().isDayIndexSelected(4));
    EXPECT_FALSE(alarm().isDayIndexSelected(1));
    EXPECT_EQ(alarm().availableRepeatDayNames().at(6), "Sunday");
}

// The refusal arrives later, through the run loop: arming posts its own update at once, and the
// second one comes with the switch going back off. The stored flag has to be cleared too, or the
// next launch would find the alarm armed.
TEST_F(AlarmManagerTest, ARefusedRequestTurnsTheAlarmOff) {
    process.center->setAuthorizationStatus(notify::AuthorizationStatus::Denied);
    setNow("2026-03-23 06:00:00");
    NotificationCounter updates(AlarmManager::AlarmUpdateNotification);
    alarm().setAlarmIsActive(true);
    EXPECT_EQ(updates.count, 1);
    ASSERT_TRUE(waitFor([&] { return !alarm().alarmIsActive(); }));
    EXPECT_EQ(updates.count, 2);
    EXPECT_TRUE(pending().empty());
    auto& d = foundation::UserDefaults::standardUserDefaults();
    EXPECT_FALSE(d.boolForKey(AlarmManager::AlarmIsActiveKey));
    EXPECT_FALSE(d.boolForKey(Player::AudioSessionNeededForAlarmClockKey));
}

// Armed state and weekdays come back from the user defaults, the request from the file both
// launches share. Index 2 is Wednesday, so the Monday start leads to the 25th.
TEST_F(AlarmManagerTest, TheArmedStateSurvivesARestartAndIsReconciled) {
    setNow("2026-03-23 06:00:00");
    alarm().setCurrentAlarmTime(berlin("2026-03-20 07:30:00"));
    alarm().updateDayIndex(2, true);
    alarm().setAlarmIsActive(true);
    process.quit();

    process.launch(requestsFile, appDelegate);
    EXPECT_TRUE(alarm().alarmIsActive());
    EXPECT_EQ(alarm().selectedRepeatDays(), (std::vector<long long>{2}));
    alarm().reconcileAtLaunch();
    EXPECT_EQ(pending().size(), 1u);
    EXPECT_EQ(pendingFireDate(), "2026-03-25 07:30:00 +01:00");

    // A process that left its request behind while the switch said off: the next launch
    // removes it instead of ringing every day.
    foundation::UserDefaults::standardUserDefaults().setBool(false, AlarmManager::AlarmIsActiveKey);
    // The flag was written past the manager, which would have removed the request itself when
    // switched off.
    process.quit();
    process.launch(requestsFile, appDelegate);
    EXPECT_FALSE(alarm().alarmIsActive());
    // Launching alone does not clean up; the leftover request stays until reconcileAtLaunch runs.
    EXPECT_EQ(pending().size(), 1u);
    alarm().reconcileAtLaunch();
    EXPECT_TRUE(pending().empty());
    EXPECT_FALSE(foundation::UserDefaults::standardUserDefaults().boolForKey(
        Player::AudioSessionNeededForAlarmClockKey));
}

// Starts ten seconds before the alarm: nine seconds of virtual time must pass without a play
// request, and the tenth brings it.
TEST_F(AlarmManagerTest, RingingPlaysTheStationWithoutAnAdAndSchedulesTheNextDay) {
    addRadio("radio-abendwind", "Radio Abendwind");
    setNow("2026-03-23 07:29:50");
    alarm().setCurrentAlarmSubdomain(std::string("radio-abendwind"));
    alarm().setCurrentAlarmTime(berlin("2026-03-20 07:30:00"));
    alarm().setAlarmIsActive(true);
    NotificationCounter plays(PlayRequest::PlayNotification);
    foundation::RunLoop::main().advance(9);
    EXPECT_EQ(plays.count, 0);
    foundation::RunLoop::main().advance(1);
    foundation::RunLoop::main().runUntilIdle();
    ASSERT_EQ(plays.count, 1);
    EXPECT_EQ(plays.last.sender, process.alarm.get());
    EXPECT_TRUE(plays.last.userInfo["noPrerollAd"].boolValue());
    EXPECT_EQ(plays.last.userInfo["station"]["subdomain"].stringValue(), "radio-abendwind");
    EXPECT_EQ(appDelegate->shownStations,
              (std::vector<std::pair<std::string, unsigned>>{{"radio-abendwind", 0}}));
    EXPECT_TRUE(process.presenter->shown().empty()) << "in the foreground nothing is presented";
    // With no repeat days chosen the alarm still comes back the next day.
    EXPECT_EQ(pendingFireDate(), "2026-03-24 07:30:00 +01:00");
}

// Calls executeAlarm directly, so no armed request is involved, and checks the watch on both sides
// of its limit, at 19 s and at 20 s.
TEST_F(AlarmManagerTest, NoStreamWithinTwentySecondsRingsTheFallback) {
    addRadio("radio-abendwind", "Radio Abendwind");
    alarm().setCurrentAlarmSubdomain(std::string("radio-abendwind"));
    alarm().executeAlarm();
    foundation::RunLoop::main().advance(19);
    EXPECT_FALSE(alarm().isRingingFallback());
    foundation::RunLoop::main().advance(1);
    EXPECT_TRUE(alarm().isRingingFallback());
    ASSERT_TRUE(alarm().fallbackPlayer());
    EXPECT_NEAR(alarm().fallbackPlayer()->duration(), 2.0, 0.01);
    // The listener's pause request silences it.
    foundation::NotificationCenter::defaultCenter().post(PlayRequest::PauseNotification, this);
    // The pause was posted with the test as its sender, so the alarm reacts to a request that is
    // not its own.
    EXPECT_FALSE(alarm().isRingingFallback());
}

// A playing status ends the 20 s watch, which the 30 s advance proves; a failure rings at once
// without waiting for it, but only when it names the alarm's own station.
TEST_F(AlarmManagerTest, APlayingStreamKeepsTheFallbackQuietAndAFailedOneRingsIt) {
    addRadio("radio-abendwind", "Radio Abendwind");
    alarm().setCurrentAlarmSubdomain(std::string("radio-abendwind"));
    auto publish = [&](const char* subdomain, long long status) {
        foundation::NotificationCenter::defaultCenter().post(
            PlayerNotification::StreamStatusChanged, player.get(),
            Value::dictionary({{"subdomain", subdomain}, {"streamStatus", status}}));
        foundation::RunLoop::main().runUntilIdle();
    };
    alarm().executeAlarm();
    publish("radio-abendwind", StreamIsPlaying);
    foundation::RunLoop::main().advance(30);
    EXPECT_FALSE(alarm().isRingingFallback());

    alarm().executeAlarm();
    publish("other-station", StreamFailedPlaying);
    EXPECT_FALSE(alarm().isRingingFallback());
    publish("radio-abendwind", StreamFailedPlaying);
    EXPECT_TRUE(alarm().isRingingFallback());
    // A retry that plays after all takes over from the fallback.
    publish("radio-abendwind", StreamIsPlaying);
    EXPECT_FALSE(alarm().isRingingFallback());
}

// For a podcast station or an unknown subdomain no play request goes out, and the fallback rings
// without the 20 s wait.
TEST_F(AlarmManagerTest, AGoneOrPodcastStationRingsTheFallbackAtOnce) {
    addRadio("nachgefragt", "Nachgefragt", /*podcast=*/true);
    NotificationCounter plays(PlayRequest::PlayNotification);
    for (const char* subdomain : {"nachgefragt", "not-in-the-store"}) {
        alarm().setCurrentAlarmSubdomain(std::string(subdomain));
        alarm().executeAlarm();
        EXPECT_TRUE(alarm().isRingingFallback()) << subdomain;
        // Silences this round, otherwise the next one could pass on a sound still ringing.
        alarm().stopFallbackSound();
    }
    EXPECT_EQ(plays.count, 0);
    EXPECT_TRUE(appDelegate->shownStations.empty());
    EXPECT_TRUE(pending().empty()) << "disarmed: nothing comes back";
}

}  // namespace
}  // namespace tunora::testing
