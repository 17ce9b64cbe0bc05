/*
 * Exercises the notification centre against a virtual clock, a temporary store file, a recording
 * presenter and a recording delegate. Requests go in through add, which waits for the completion;
 * the test then moves the main run loop by hand, a due trigger asks the delegate whether to show,
 * and the outcome is read from the presenter and from the centre's pending and delivered lists.
 * Answers travel the other way, from the presenter's respond through the run loop to the delegate.
 * A restart is played by destroying one centre and building another on the same file.
 */
#include "notify/UserNotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>

#include <filesystem>
#include <future>
#include <thread>

#include "foundation/Calendar.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "notify/CalendarNotificationTrigger.h"
#include "notify/RecordingNotificationPresenter.h"
#include "notify/TimeIntervalNotificationTrigger.h"
#include "testsupport/TempDir.h"

using namespace notify;
using foundation::Date;
using foundation::DateComponents;
using foundation::RunLoop;

namespace {

// Records the callbacks; answers will-present with `presentOptions`.
class RecordingDelegate : public UserNotificationCenterDelegate {
public:
    // The identifier is noted before the switches are looked at, so presented counts how often the
    // centre asked, even when it got no reply.
    void userNotificationCenter(UserNotificationCenter&, const Notification& n,
                                std::function<void(unsigned)> completion) override {
        presented.push_back(n.request.identifier);
        // Returning here destroys the completion without a call, which lets a test see how the
        // centre treats a delegate that stays silent.
        if (dropCompletion) return;
        completion(presentOptions);
        // The extra call asks for an alert whatever the first one said, so a centre that honoured
        // the later call would show something after a None.
        if (callTwice) completion(PresentationOptionAlert);
    }
    void userNotificationCenter(UserNotificationCenter&, const NotificationResponse& r,
                                std::function<void()> completion) override {
        // A copy is kept because tests read the response long after this call has ended.
        responses.push_back(r);
        completion();
    }
    unsigned presentOptions = PresentationOptionAlert;
    // This switch wins over callTwice, since the method returns before either completion call.
    bool dropCompletion = false;
    bool callTwice = false;
    std::vector<std::string> presented;
    std::vector<NotificationResponse> responses;
};

// Sets a body, a named sound, a nested userInfo value and a raised interruption level, so that a
// round trip through the store file has several kinds of value to lose. No category is set; tests
// that need buttons add one to their copy.
NotificationContent alarmContent() {
    NotificationContent c;
    c.body = "Alarm: Radio One";
    c.sound = NotificationSound::soundNamed("fallback-ringtone.caf");
    c.userInfo = foundation::Value::dictionary({{"stationName", foundation::Value("one")}});
    c.interruptionLevel = NotificationInterruptionLevel::Critical;
    return c;
}

// Seconds and weekday stay unset, so a trigger built from this has to cope with missing fields;
// localDate fills in the second itself.
DateComponents at(long y, long mo, long d, long h, long mi) {
    DateComponents c;
    c.year = y;
    c.month = mo;
    c.day = d;
    c.hour = h;
    c.minute = mi;
    return c;
}

// The result is dereferenced directly, so the arguments must name a real local date and time. It
// goes through the current calendar, which keeps expected dates in the machine's own time zone
// instead of a fixed one.
Date localDate(long y, long mo, long d, long h, long mi, long s = 0) {
    auto c = at(y, mo, d, h, mi);
    c.second = s;
    return *foundation::Calendar::current().dateFromComponents(c);
}

// Waits in real time, up to ten seconds, because the virtual clock has no effect on a std::future.
// The call to get uses the future up, so each future can be awaited once.
template <class T>
T await(std::future<T>& f) {
    EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return f.get();
}

class UserNotificationCenterTest : public ::testing::Test {
protected:
    // Each call makes a new presenter, so shown() starts from nothing, but reuses the fixture's
    // delegate and the same plist path. A second centre therefore sees what the first one stored,
    // while the delegate's lists run on across both.
    std::shared_ptr<UserNotificationCenter> makeCenter() {
        presenter = std::make_shared<RecordingNotificationPresenter>();
        auto c = std::make_shared<UserNotificationCenter>(
            UserNotificationCenter::Options{dir.file("notifications.plist"), presenter});
        c->setDelegate(delegate);
        return c;
    }
    // Waits for the completion without turning the main run loop, so a request with no trigger is
    // accepted here but still needs runUntilIdle before its effects are checked. The promise is a
    // local captured by reference, which holds only because await returns after the callback has
    // set it.
    void add(UserNotificationCenter& c, NotificationRequest r) {
        std::promise<std::optional<foundation::Error>> p;
        auto f = p.get_future();
        c.addNotificationRequest(std::move(r), [&p](auto e) { p.set_value(e); });
        auto error = await(f);
        EXPECT_FALSE(error.has_value()) << error->message;
    }

    testsupport::TempDir dir;
    // Every test starts at 06:00 on 2 March 2026, and the offsets used below count from there: an
    // alarm at 07:30 is 90 minutes, or 5400 seconds, away.
    foundation::ScopedVirtualClock clock{localDate(2026, 3, 2, 6, 0)};
    std::shared_ptr<RecordingNotificationPresenter> presenter;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

}  // namespace

TEST_F(UserNotificationCenterTest, CalendarTriggerSurvivesARestartAndFiresAtItsTime) {
    {
        // The inner scope ends this centre's life before the next one opens the same file; with
        // both alive, two centres would hold the same alarm.
        auto c = makeCenter();
        add(*c, NotificationRequest::requestWithIdentifier(
                    "TNRAlarmTimeReachedNotification", alarmContent(),
                    CalendarNotificationTrigger::triggerWithDateMatchingComponents(
                        at(2026, 3, 2, 7, 30), false)));
    }
    auto c = makeCenter();  // the next run
    ASSERT_EQ(c->pendingNotificationRequests().size(), 1u);
    // Checked before time moves, to show that the trigger itself came back from the file and not
    // just the identifier.
    EXPECT_EQ(c->nextTriggerDateForRequest("TNRAlarmTimeReachedNotification"),
              localDate(2026, 3, 2, 7, 30));
    // 89 minutes lead to 07:29:00, one minute short, so nothing may have been announced. The 61
    // seconds that follow reach 07:30:01, just past the due time.
    RunLoop::main().advance(89 * 60);
    EXPECT_TRUE(delegate->presented.empty());
    RunLoop::main().advance(61);
    // Drains whatever the firing queued, so the delegate's reply has taken effect before the
    // presenter is read.
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(delegate->presented, std::vector<std::string>{"TNRAlarmTimeReachedNotification"});
    EXPECT_TRUE(c->pendingNotificationRequests().empty());
    // Held by value because the reference taken below points into it.
    const auto all = presenter->shown();
    ASSERT_EQ(all.size(), 1u);
    const auto& shown = all[0].notification.request;
    EXPECT_EQ(shown.content.body, "Alarm: Radio One");
    EXPECT_EQ(shown.content.sound->name, "fallback-ringtone.caf");
    EXPECT_EQ(shown.content.userInfo["stationName"].string(), "one");
    // Kept across the restart: it still stays and rings until answered.
    EXPECT_EQ(shown.content.interruptionLevel, NotificationInterruptionLevel::Critical);
}

// Due while the running application is in the background (minimised), the alarm is shown
// at once whatever the delegate would answer, and stays delivered for the person's answer;
// back in the foreground, the delegate decides again.
TEST_F(UserNotificationCenterTest, ATriggerDueInTheBackgroundIsShownWithoutAskingTheDelegate) {
    // None would keep the alarm off the screen if the delegate were asked, so a shown alarm in the
    // first half can only come from the background path.
    delegate->presentOptions = PresentationOptionNone;  // the foreground takes it itself
    auto c = makeCenter();
    bool foreground = false;
    // The lambda reads the local variable by reference. Changing that variable later switches the
    // behaviour without a new query being set, which also shows that the centre asks again for a
    // later delivery.
    c->setForegroundQuery([&foreground] { return foreground; });
    add(*c, NotificationRequest::requestWithIdentifier(
                "TNRAlarmTimeReachedNotification", alarmContent(),
                CalendarNotificationTrigger::triggerWithDateMatchingComponents(
                    at(2026, 3, 2, 7, 30), false)));
    // 5401 seconds from 06:00 is 07:30:01, one second past the trigger.
    RunLoop::main().advance(90 * 60 + 1);
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(delegate->presented.empty());
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].notification.request.content.body, "Alarm: Radio One");
    EXPECT_EQ(c->deliveredNotifications().size(), 1u);

    foreground = true;
    // A null trigger means delivery as soon as the run loop is turned.
    add(*c, NotificationRequest::requestWithIdentifier("now", alarmContent(), nullptr));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(delegate->presented, std::vector<std::string>{"now"});
    // The one entry is still the alarm from the background half; "now" added nothing.
    EXPECT_EQ(presenter->shown().size(), 1u);  // the delegate chose not to show it
}

TEST_F(UserNotificationCenterTest, ATriggerDueWhileNotRunningIsDeliveredButNeverAnnounced) {
    {
        auto c = makeCenter();
        add(*c, NotificationRequest::requestWithIdentifier(
                    "TNRAlarmTimeReachedNotification", alarmContent(),
                    CalendarNotificationTrigger::triggerWithDateMatchingComponents(
                        at(2026, 3, 2, 7, 30), false)));
    }
    // The clock goes from 06:00 straight to 11:00 while no centre exists, so 07:30 passes unserved
    // and the next centre finds the request three and a half hours overdue in the file.
    clock.clock().setNow(localDate(2026, 3, 2, 11, 0));  // the program was away meanwhile
    auto c = makeCenter();
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(delegate->presented.empty());  // no alarm ringing hours late
    ASSERT_EQ(c->deliveredNotifications().size(), 1u);
    // The delivery carries the time it was due, 07:30, and not the 11:00 at which the new centre
    // noticed it.
    EXPECT_EQ(c->deliveredNotifications()[0].date, localDate(2026, 3, 2, 7, 30));
    ASSERT_EQ(presenter->shown().size(), 1u);

    // The late alarm can still be answered. The answer reaches the delegate once the run loop is
    // drained, and it takes the notification off the delivered list.
    presenter->respond("TNRAlarmTimeReachedNotification",
                       NotificationResponse::DefaultActionIdentifier);
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(delegate->responses.size(), 1u);
    EXPECT_EQ(delegate->responses[0].actionIdentifier, "default");
    EXPECT_TRUE(c->deliveredNotifications().empty());
}

TEST_F(UserNotificationCenterTest, WillPresentDecidesWhetherTheNotificationIsShown) {
    // The shown count is checked against both the presenter and the delivered list, so a
    // notification that the delegate turns down must not linger as delivered either. List alone
    // counts as shown.
    struct Case {
        unsigned options;
        bool drop, twice;
        size_t shown;
    } cases[] = {
        {PresentationOptionAlert, false, false, 1},
        {PresentationOptionNone, false, false, 0},
        {PresentationOptionList, false, false, 1},
        {PresentationOptionAlert, true, false, 0},  // dropped: completes with nothing
        {PresentationOptionNone, false, true, 0},   // the second call is ignored
    };
    for (const auto& k : cases) {
        // A fresh delegate gives each case an empty presented list. It has to be in place before
        // makeCenter, which hands the current delegate to the new centre.
        delegate = std::make_shared<RecordingDelegate>();
        delegate->presentOptions = k.options;
        delegate->dropCompletion = k.drop;
        delegate->callTwice = k.twice;
        auto c = makeCenter();
        add(*c, NotificationRequest::requestWithIdentifier("now", alarmContent(), nullptr));
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(delegate->presented.size(), 1u);
        EXPECT_EQ(presenter->shown().size(), k.shown) << k.options << k.drop << k.twice;
        // All cases share one store file and the identifier "now". The second case expects zero
        // right after the first left one delivered, so the count must belong to the current case
        // alone.
        EXPECT_EQ(c->deliveredNotifications().size(), k.shown);
    }
}

TEST_F(UserNotificationCenterTest, BadRequestsEndInAnErrorAndKeepWhatWasPending) {
    // A trigger type known only to this test, so the centre meets a subclass it has no handling
    // for.
    class LocationTrigger : public NotificationTrigger {
    public:
        LocationTrigger() : NotificationTrigger(false) {}
    };
    auto c = makeCenter();
    add(*c, NotificationRequest::requestWithIdentifier(
                "kept", alarmContent(),
                TimeIntervalNotificationTrigger::triggerWithTimeInterval(60, false)));
    // Each entry is wrong in one way: an unknown trigger type, an interval of zero, a repeating
    // interval of 30 seconds, and an empty identifier. The last one has a null trigger, which is
    // accepted elsewhere, so the identifier is what must be refused.
    const std::vector<NotificationRequest> bad = {
        NotificationRequest::requestWithIdentifier("x", {}, std::make_shared<LocationTrigger>()),
        NotificationRequest::requestWithIdentifier(
            "y", {}, TimeIntervalNotificationTrigger::triggerWithTimeInterval(0, false)),
        NotificationRequest::requestWithIdentifier(
            "z", {}, TimeIntervalNotificationTrigger::triggerWithTimeInterval(30, true)),
        NotificationRequest::requestWithIdentifier("", {}, nullptr),
    };
    for (const auto& r : bad) {
        std::promise<std::optional<foundation::Error>> p;
        auto f = p.get_future();
        // The request is passed as a copy, since its identifier is still needed for the failure
        // message below.
        c->addNotificationRequest(r, [&p](auto e) { p.set_value(e); });
        auto error = await(f);
        ASSERT_TRUE(error.has_value()) << r.identifier;
        EXPECT_FALSE(error->message.empty());
    }
    // Four refusals later the valid request is still the only one pending, so a refused add
    // neither stores itself nor disturbs the others.
    ASSERT_EQ(c->pendingNotificationRequests().size(), 1u);
    EXPECT_EQ(c->pendingNotificationRequests()[0].identifier, "kept");
}

TEST_F(UserNotificationCenterTest, SameIdentifierReplacesAndRemovalCancels) {
    auto c = makeCenter();
    // The intervals are 100 and 101 seconds, two different triggers under one identifier; the
    // second add must take the place of the first.
    for (int i = 0; i < 2; ++i) {
        add(*c, NotificationRequest::requestWithIdentifier(
                    "TNRAlarmTimeReachedNotification", alarmContent(),
                    TimeIntervalNotificationTrigger::triggerWithTimeInterval(100 + i, false)));
    }
    ASSERT_EQ(c->pendingNotificationRequests().size(), 1u);
    c->removePendingNotificationRequestsWithIdentifiers({"TNRAlarmTimeReachedNotification"});
    // 200 seconds pass both due times, so a timer left over from either the replaced or the
    // removed request would have shown itself by now.
    RunLoop::main().advance(200);
    EXPECT_TRUE(delegate->presented.empty());
    // Also checks the run loop itself: an orphaned timer would count here even if its firing
    // presented nothing.
    EXPECT_EQ(RunLoop::main().timerCount(), 0u);
}

TEST_F(UserNotificationCenterTest, RepeatingTriggerFiresEveryTime) {
    auto c = makeCenter();
    // Only hour and minute are set, so every day matches and the trigger has to be armed again
    // after each firing.
    DateComponents daily;
    daily.hour = 7;
    daily.minute = 0;
    add(*c, NotificationRequest::requestWithIdentifier(
                "daily", alarmContent(),
                CalendarNotificationTrigger::triggerWithDateMatchingComponents(daily, true)));
    // From 2 March 06:00 to 5 March 06:00 the trigger fires at 07:00 on the 2nd, 3rd and 4th. That
    // makes three, and the next one is on the 5th at 07:00, an hour ahead.
    RunLoop::main().advance(3 * 86400);
    EXPECT_EQ(delegate->presented.size(), 3u);
    EXPECT_EQ(c->nextTriggerDateForRequest("daily"), localDate(2026, 3, 5, 7, 0));
}

TEST_F(UserNotificationCenterTest, CalendarTriggerNextDates) {
    const Date from = localDate(2026, 3, 2, 6, 0);  // a Monday
    struct Case {
        DateComponents c;
        std::optional<Date> expected;
    };
    // Unset larger fields match anything and unset smaller ones count as zero: hour 7 alone gives
    // 07:00 today, and minute 30 alone gives 06:30, the next half hour after 06:00.
    DateComponents hour7;
    hour7.hour = 7;
    DateComponents minute30;
    minute30.minute = 30;
    DateComponents sunday;
    // Weekdays count from Sunday as 1, so from Monday 2 March the next match is Sunday 8 March at
    // 09:00.
    sunday.weekday = 1;
    sunday.hour = 9;
    // A complete date in the past has no later match, so the expected answer is no date at all.
    DateComponents past = at(2025, 1, 1, 0, 0);
    DateComponents kickoff = at(2026, 3, 7, 15, 20);
    // An explicit zero second must give the same result as leaving the field out, as the other
    // cases do.
    kickoff.second = 0;
    const Case cases[] = {
        {hour7, localDate(2026, 3, 2, 7, 0)},     {minute30, localDate(2026, 3, 2, 6, 30)},
        {sunday, localDate(2026, 3, 8, 9, 0)},    {past, std::nullopt},
        {kickoff, localDate(2026, 3, 7, 15, 20)},
    };
    for (const auto& k : cases) {
        auto t = CalendarNotificationTrigger::triggerWithDateMatchingComponents(k.c, false);
        EXPECT_EQ(t->nextTriggerDateAfter(from), k.expected);
    }
}

TEST_F(UserNotificationCenterTest, AuthorisationIsAskedOnceAndAnsweredOffTheCallersThread) {
    auto c = makeCenter();
    int asked = 0;
    c->setAuthorizationAnswer([&](unsigned) {
        ++asked;
        return false;
    });
    // The thread id is taken inside the callback, so the test can compare the thread that answered
    // with its own.
    struct Answer {
        bool granted;
        std::thread::id thread;
    };
    // Blocks until the answer arrives, which keeps the locally declared promise alive for the
    // callback that refers to it.
    auto request = [&](unsigned options) {
        std::promise<Answer> p;
        auto f = p.get_future();
        c->requestAuthorizationWithOptions(options, [&p](bool granted, auto) {
            p.set_value({granted, std::this_thread::get_id()});
        });
        return await(f);
    };
    // Provisional grants quiet delivery without asking.
    auto a = request(71);
    EXPECT_TRUE(a.granted);
    EXPECT_NE(a.thread, std::this_thread::get_id());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(c->authorizationStatus(), AuthorizationStatus::Provisional);
    // Asking for full delivery asks the user, who says no; the answer stays.
    EXPECT_FALSE(request(AuthorizationOptionAlert | AuthorizationOptionSound).granted);
    // The earlier refusal answers this request too, which is why the handler has still run only
    // once.
    EXPECT_FALSE(request(AuthorizationOptionAlert).granted);
    EXPECT_EQ(asked, 1);

    std::promise<NotificationSettings> p;
    auto f = p.get_future();
    c->getNotificationSettingsWithCompletionHandler(
        [&p](NotificationSettings s) { p.set_value(s); });
    EXPECT_EQ(await(f).authorizationStatus, AuthorizationStatus::Denied);

    // Denied: requests are refused, and the answer survives a restart.
    std::promise<std::optional<foundation::Error>> e;
    auto ef = e.get_future();
    c->addNotificationRequest(NotificationRequest::requestWithIdentifier("n", {}, nullptr),
                              [&e](auto err) { e.set_value(err); });
    EXPECT_TRUE(await(ef).has_value());
    // The old centre must be gone before another opens the same file. The new one gets no answer
    // handler, so its Denied status can only come from what was stored.
    c.reset();
    EXPECT_EQ(makeCenter()->authorizationStatus(), AuthorizationStatus::Denied);
}

TEST_F(UserNotificationCenterTest, ButtonResponseCarriesTheActionAndTheUserInfo) {
    auto c = makeCenter();
    c->setNotificationCategories({NotificationCategory::categoryWithIdentifier(
        "GO_TO_STATION_CATEGORY",
        {NotificationAction::actionWithIdentifier("SHOW_STATION_ACTION", "Show",
                                                  NotificationActionOptionForeground),
         NotificationAction::actionWithIdentifier("FAVOURITE_STATION_ACTION", "Favourite",
                                                  NotificationActionOptionForeground)},
        {}, NotificationCategoryOptionNone)});
    // The content names its category by identifier only; the two actions on the shown notification
    // prove that the centre looked them up among the registered categories.
    auto content = alarmContent();
    content.categoryIdentifier = "GO_TO_STATION_CATEGORY";
    add(*c, NotificationRequest::requestWithIdentifier("push-1", content, nullptr));
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].actions.size(), 2u);
    presenter->respond("push-1", "FAVOURITE_STATION_ACTION");
    // An answer for an identifier that was not shown must be dropped, so the delegate still ends
    // up with one response.
    presenter->respond("unknown", "FAVOURITE_STATION_ACTION");
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(delegate->responses.size(), 1u);
    EXPECT_EQ(delegate->responses[0].actionIdentifier, "FAVOURITE_STATION_ACTION");
    EXPECT_EQ(delegate->responses[0].notification.request.content.userInfo["stationName"].string(),
              "one");
}

// The application comes forward, before its delegate hears the answer, for the answers that
// open it: the body's tap and a foreground button; a background button or a dismissal does
// not bring it.
TEST_F(UserNotificationCenterTest, AnswersThatOpenTheApplicationBringItForwardFirst) {
    // The two buttons differ only in their foreground option, which is what decides their outcome.
    // In all four cases, dismissal included, the delegate must hear exactly one response.
    struct Case {
        const char* action;
        bool forward;
    };
    const Case cases[] = {{NotificationResponse::DefaultActionIdentifier, true},
                          {"SHOW_STATION_ACTION", true},
                          {"OK", false},
                          {NotificationResponse::DismissActionIdentifier, false}};
    auto c = makeCenter();
    c->setNotificationCategories({NotificationCategory::categoryWithIdentifier(
        "GO_TO_STATION_CATEGORY",
        {NotificationAction::actionWithIdentifier("SHOW_STATION_ACTION", "Show",
                                                  NotificationActionOptionForeground),
         NotificationAction::actionWithIdentifier("OK", "Close", NotificationActionOptionNone)},
        {}, NotificationCategoryOptionCustomDismissAction)});
    std::vector<std::string> order;
    c->setForegroundResponseHandler([&] { order.push_back("forward"); });
    for (const auto& k : cases) {
        SCOPED_TRACE(k.action);
        auto content = alarmContent();
        content.categoryIdentifier = "GO_TO_STATION_CATEGORY";
        add(*c, NotificationRequest::requestWithIdentifier("push-1", content, nullptr));
        RunLoop::main().runUntilIdle();
        // Cleared after delivery and before the answer, so only what the answer causes is counted.
        order.clear();
        delegate->responses.clear();
        presenter->respond("push-1", k.action);
        RunLoop::main().runUntilIdle();
        ASSERT_EQ(delegate->responses.size(), 1u);
        EXPECT_EQ(order,
                  k.forward ? std::vector<std::string>{"forward"} : std::vector<std::string>{});
    }
    // Forward before the delegate: the handler sees no answer yet.
    auto content = alarmContent();
    content.categoryIdentifier = "GO_TO_STATION_CATEGORY";
    add(*c, NotificationRequest::requestWithIdentifier("push-2", content, nullptr));
    RunLoop::main().runUntilIdle();
    delegate->responses.clear();
    // Starts at a value the list cannot reach here, so a handler that did not run cannot pass for
    // one that saw zero responses.
    std::size_t heardBefore = 99;
    c->setForegroundResponseHandler([&] { heardBefore = delegate->responses.size(); });
    presenter->respond("push-2", NotificationResponse::DefaultActionIdentifier);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(heardBefore, 0u);
    EXPECT_EQ(delegate->responses.size(), 1u);
}

TEST_F(UserNotificationCenterTest, APersonAsksOnceForOverlappingRequestsAndTheAnswerIsKept) {
    struct Case {
        const char* name;
        bool answer;
        AuthorizationStatus status;
    };
    for (const Case& k : {Case{"allow", true, AuthorizationStatus::Authorized},
                          Case{"don't allow", false, AuthorizationStatus::Denied}}) {
        SCOPED_TRACE(k.name);
        // Without this the second case would start with the first case's stored answer and nobody
        // would be asked.
        std::filesystem::remove(dir.file("notifications.plist"));
        std::vector<unsigned> asked;
        std::function<void(bool)> pending;
        // Keeps the answer function instead of calling it, like a dialog left open, so the test
        // can look at the centre while the question is undecided.
        auto asker = [&](unsigned options, std::function<void(bool)> answer) {
            asked.push_back(options);
            pending = std::move(answer);
        };
        {
            auto c = makeCenter();
            c->setAuthorizationAsker(asker);
            std::promise<bool> first, second;
            auto f1 = first.get_future(), f2 = second.get_future();
            std::atomic<int> calls{0};  // the completions may run on two worker threads at once
            c->requestAuthorizationWithOptions(7, [&](bool g, auto) {
                ++calls;
                first.set_value(g);
            });
            // This arrives while the first question is still unanswered. All bits of 6 are
            // contained in 7, so it can wait for the same answer, and only 7 reaches the asker.
            c->requestAuthorizationWithOptions(6, [&](bool g, auto) {
                ++calls;
                second.set_value(g);
            });
            EXPECT_TRUE(asked.empty());  // asked on the main loop, never inside the call
            foundation::RunLoop::main().runUntilIdle();
            ASSERT_EQ(asked, std::vector<unsigned>{7});
            EXPECT_EQ(c->authorizationStatus(), AuthorizationStatus::NotDetermined);
            pending(k.answer);
            pending(!k.answer);  // a second answer changes nothing
            EXPECT_EQ(await(f1), k.answer);
            EXPECT_EQ(await(f2), k.answer);
            // Each callback raises the counter before setting its promise, so after both awaits
            // the count is complete; a completion run twice would make it exceed two.
            EXPECT_EQ(calls, 2);
            EXPECT_EQ(c->authorizationStatus(), k.status);
        }
        // The next run: kept, nobody asked again.
        auto c = makeCenter();
        c->setAuthorizationAsker(asker);
        EXPECT_EQ(c->authorizationStatus(), k.status);
        std::promise<bool> again;
        auto fa = again.get_future();
        c->requestAuthorizationWithOptions(7, [&](bool g, auto) { again.set_value(g); });
        // Gives a wrongly queued question the chance to run, so that the unchanged size of asked
        // means something.
        foundation::RunLoop::main().runUntilIdle();
        EXPECT_EQ(await(fa), k.answer);
        EXPECT_EQ(asked.size(), 1u);
    }
}
