// Kick-off alerts: flags, the pending request and its trigger in a fixed time zone.
#include "football/MatchAlerts.h"
#include "football/tests/FootballTestSupport.h"
#include "notify/CalendarNotificationTrigger.h"

namespace tunora::footballtest {
namespace {

using foundation::Date;

// The alert is due 600 seconds before kick-off, but at least one second from now: 3600 gives 3000,
// while 300 would give -300 and becomes 1. At 600 the difference is exactly 0, which also becomes
// 1. A match that has kicked off gets no date, and the test mode ignores the distance and answers
// 15.
TEST(MatchAlertTrigger, Table) {
    const Date now = Date::fromTimeIntervalSince1970(kReference);
    struct Case {
        const char* name;
        double kickOffIn;
        bool before;
        std::optional<double> firesIn;
    };
    const Case cases[] = {
        {"an hour ahead: ten minutes before", 3600, false, 3000},
        {"five minutes ahead: at once", 300, false, 1},
        {"exactly ten minutes ahead: at once", 600, false, 1},
        {"kicked off: none", 0, false, std::nullopt},
        {"test mode: fifteen seconds", 3600, true, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The current time is passed in, so the rule can be checked without a clock, a store or a
        // notification centre.
        auto when =
            MatchAlerts::triggerDate(now.dateByAddingTimeInterval(c.kickOffIn), now, c.before);
        // Fatal on a mismatch, because the next line reads the expected value whenever a date came
        // back.
        ASSERT_EQ(when.has_value(), c.firesIn.has_value());
        if (when) EXPECT_EQ(when->timeIntervalSinceDate(now), *c.firesIn);
    }
}

// Alerts take the kick-off from the stored station, so every test here starts with the fixture
// matches already in the store.
class MatchAlertsTest : public FootballTest {
protected:
    void SetUp() override {
        FootballTest::SetUp();
        ASSERT_FALSE(fetchMatches()->error);
        // The fetch handler can run before the stations are saved; scheduling earlier might find
        // no station.
        ASSERT_TRUE(waitFor([&] { return matchStationCount() == 13; }));
    }
    // Goes through the two steps of switching an alert on: set the flag, then ask for the request.
    // The result is what the handler reported, and a handler that never came also counts as false,
    // after a failed expectation.
    bool schedule(const std::string& id) {
        std::optional<bool> pending;
        MatchAlerts::setSubscriptionOnForMatchId(id);
        MatchAlerts::scheduleBundesligaNotification(id, [&](bool p) { pending = p; });
        EXPECT_TRUE(waitFor([&] { return pending.has_value(); }));
        return pending.value_or(false);
    }
};

TEST_F(MatchAlertsTest, OneRequestTenMinutesBeforeKickOffAndOffAgain) {
    // 4711007 kicks off 90 minutes after 01:00 Berlin time: at 02:30, so the alert is 02:20:00.
    EXPECT_FALSE(MatchAlerts::subscriptionActiveForMatchId("4711007"));
    ASSERT_TRUE(schedule("4711007"));
    EXPECT_TRUE(MatchAlerts::subscriptionActiveForMatchId("4711007"));
    // The list is held in a local variable because the request below is a reference into it.
    auto pending = center->pendingNotificationRequests();
    ASSERT_EQ(pending.size(), 1u);
    const auto& request = pending.front();
    EXPECT_EQ(request.identifier, "4711007");
    EXPECT_EQ(request.content.title, "1. Bundesliga");
    EXPECT_EQ(request.content.categoryIdentifier, "LISTEN_TO_STATION_CATEGORY");
    // The user info carries the match id under this key, not a readable name.
    EXPECT_EQ(request.content.userInfo["stationName"], foundation::Value("4711007"));
    // The request holds its trigger by base type; the cast both checks the kind and gives access
    // to the calendar fields.
    auto trigger =
        std::dynamic_pointer_cast<const notify::CalendarNotificationTrigger>(request.trigger);
    ASSERT_TRUE(trigger);
    EXPECT_EQ(trigger->dateComponents().hour, 2);
    EXPECT_EQ(trigger->dateComponents().minute, 20);
    EXPECT_EQ(trigger->dateComponents().second, 0);
    EXPECT_FALSE(trigger->repeats());
    // The same moment seen in UTC: 90 minutes to kick-off minus 10 is 80 minutes, or 4800 seconds
    // after the reference, which is 01:20 UTC and 02:20 in Berlin.
    EXPECT_EQ(center->nextTriggerDateForRequest("4711007")->timeIntervalSince1970(),
              kReference + 80 * 60);

    // The flag of a match id is no setting of its own.
    EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults().objectForKey("4711007").isNull());

    // Flag and pending request are separate state, so switching an alert off takes both calls.
    MatchAlerts::setSubscriptionOffForMatchId("4711007");
    MatchAlerts::cancelPendingBundesligaNotification("4711007");
    EXPECT_TRUE(center->pendingNotificationRequests().empty());
    EXPECT_FALSE(MatchAlerts::subscriptionActiveForMatchId("4711007"));
}

// Covers an unknown match, a match already running and a refused permission. Each time the flag
// was set just before, so finding it off shows that scheduling took it back.
TEST_F(MatchAlertsTest, NothingToFireTurnsTheFlagOff) {
    EXPECT_FALSE(schedule("no-such-match"));
    EXPECT_FALSE(MatchAlerts::subscriptionActiveForMatchId("no-such-match"));
    EXPECT_FALSE(schedule("4711002"));  // running already
    EXPECT_FALSE(MatchAlerts::subscriptionActiveForMatchId("4711002"));
    center->setAuthorizationStatus(notify::AuthorizationStatus::NotDetermined);
    // Permission is undecided at this point, so scheduling has to ask and receives a refusal.
    center->setAuthorizationAnswer([](unsigned) { return false; });
    EXPECT_FALSE(schedule("4711008"));
    EXPECT_FALSE(MatchAlerts::subscriptionActiveForMatchId("4711008"));
    EXPECT_TRUE(center->pendingNotificationRequests().empty());
    // The station asked for was not made.
    EXPECT_EQ(matchStationCount(), 13u);
    // Looking up an unknown id must not create a station as a side effect.
    EXPECT_FALSE(station("no-such-match"));
}

// Kick-off is at 5400 seconds and the clock at 5100, past the usual alert time of 4800, so the
// alert would be due at 5101. The answer comes at 5105, when that moment is gone; a date worked
// out before the question would never fire.
TEST_F(MatchAlertsTest, AnAnswerSlowerThanTheLastSecondStillSchedulesTheAlert) {
    // Five minutes before kick-off the alert is due at once; the person asked for permission
    // answers five seconds later.
    foundation::RunLoop::main().advance(85 * 60);
    center->setAuthorizationStatus(notify::AuthorizationStatus::NotDetermined);
    std::function<void(bool)> answer;
    // Keeps the callback instead of answering, so the test decides how much virtual time passes
    // before the person replies.
    center->setAuthorizationAsker(
        [&](unsigned, std::function<void(bool)> a) { answer = std::move(a); });
    std::optional<bool> pending;
    MatchAlerts::setSubscriptionOnForMatchId("4711007");
    MatchAlerts::scheduleBundesligaNotification("4711007", [&](bool p) { pending = p; });
    // Waits until the question has really been asked; calling an empty function would throw.
    ASSERT_TRUE(waitFor([&] { return bool(answer); }));
    foundation::RunLoop::main().advance(5);
    answer(true);
    ASSERT_TRUE(waitFor([&] { return pending.has_value(); }));
    EXPECT_TRUE(*pending);
    EXPECT_TRUE(MatchAlerts::subscriptionActiveForMatchId("4711007"));
    const auto next = center->nextTriggerDateForRequest("4711007");
    ASSERT_TRUE(next);
    // Strictly later than the moment of the answer, 5105 seconds after the reference, or the
    // trigger would already lie in the past.
    EXPECT_GT(next->timeIntervalSince1970(), kReference + 85 * 60 + 5);
    // It fires.
    foundation::RunLoop::main().advance(2);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(center->pendingNotificationRequests().empty());
}

// Kick-off moves from 5400 to 10800 seconds, so the alert has to move from 4800 to 10200.
TEST_F(MatchAlertsTest, MovedKickOffMovesTheAlertAndFiresThere) {
    ASSERT_TRUE(schedule("4711007"));
    auto s = station("4711007");
    s->setValueForKey("matchStartDate",
                      foundation::Value(Date::fromTimeIntervalSince1970(kReference + 3600 * 3)));
    // Saved first, so that rescheduling finds the new kick-off in the store and not just as an
    // unsaved change.
    ASSERT_TRUE(main->save().ok());
    MatchAlerts::rescheduleAfterIngest();
    // Rescheduling offers no handler to wait for, so the trigger date is polled. It may be absent
    // for a moment while the request is replaced, hence the check before reading it.
    ASSERT_TRUE(waitFor([&] {
        auto next = center->nextTriggerDateForRequest("4711007");
        return next && next->timeIntervalSince1970() == kReference + 3600 * 3 - 600;
    }));
    // Not at the old time, but at the new one.
    foundation::RunLoop::main().advance(81 * 60);
    EXPECT_EQ(center->pendingNotificationRequests().size(), 1u);
    // 4860 seconds have passed, so the remaining 5340 land exactly on the new alert time of 10200.
    foundation::RunLoop::main().advance(3600 * 3 - 600 - 81 * 60);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(center->pendingNotificationRequests().empty());
}

}  // namespace
}  // namespace tunora::footballtest
