// The onboarding sheet's flow on the virtual clock: which pages it holds, the dots, the
// buttons' titles and answers, the permission requests and how each page moves on.
#include "OnboardingTestSupport.h"
#include "foundation/Bundle.h"
#include "onboarding/OnboardingContainer.h"
#include "onboarding/OnboardingPages.h"
#include "onboarding/UIViewControllerOnboarding.h"
#include "services/Airship.h"
#include "services/AirshipConfig.h"
#include "ui/Layer.h"
#include "ui/PageControl.h"

namespace tunora {
namespace {

using foundation::Value;
using location::AuthorizationStatus;
using testing::OnboardingTest;

// The gaps are deliberate inputs: the values page has no skip title and the notifications page no
// call to action, so the flow below meets both an empty title and a translated one.
constexpr const char* kFlowDocument = R"({"enabled":true,"screens":[
  {"id":"values","enabled":true,"headline":"Welcome","cta":"Start"},
  {"id":"location","enabled":true,"headline":"Near you","cta":"Allow it","skip":"Not now"},
  {"id":"notifications","enabled":true,"skip":"Later"}]})";

class FlowTest : public OnboardingTest {
protected:
    void SetUp() override {
        OnboardingTest::SetUp();
        remote(kFlowDocument);
        apply();
        makeWindow();
    }
    // The asker is static and captures a test's locals by reference, so it has to be cleared
    // before the next test. Airship is landed only if a test started it.
    void TearDown() override {
        location::LocationManager::setAuthorizationAsker(nullptr);
        if (services::Airship::isFlying()) services::Airship::land();
        OnboardingTest::TearDown();
    }
    // Writes the page switches straight to the defaults. It has to come after apply(), which also
    // fills in configuration, and before show(), when the page list is put together.
    void flags(bool values, bool location, bool notifications) {
        defaults().setBool(values, OnboardingConfig::kValuesEnabledKey);
        defaults().setBool(location, OnboardingConfig::kLocationEnabledKey);
        defaults().setBool(notifications, OnboardingConfig::kNotificationsEnabledKey);
    }
    OnboardingContainer* show() { return presentSheet(); }
    // Null when nothing is presented or when the presented controller is something else, which is
    // how the tests see that the flow has ended.
    OnboardingContainer* sheet() {
        return dynamic_cast<OnboardingContainer*>(root->presentedViewController());
    }
    // Casts across from the view controller to its OnboardingScreen side. A page without that side
    // would throw here instead of being passed over.
    std::vector<std::string> pageIds(OnboardingContainer& c) {
        std::vector<std::string> out;
        for (const auto& p : c.tutorialPageViewController()->orderedViewControllers())
            out.push_back(dynamic_cast<OnboardingScreen&>(*p).restorationIdentifier());
        return out;
    }
    std::string visible(OnboardingContainer& c) {
        auto pages = c.tutorialPageViewController()->viewControllers();
        return pages.empty()
                   ? ""
                   : dynamic_cast<OnboardingScreen&>(*pages.front()).restorationIdentifier();
    }
    // Taps through the real button, then moves the virtual clock on by one second so the page
    // change or dismissal can finish. The sheet's button must still be alive.
    void tapNext(OnboardingContainer& c) {
        tap(*c.nextButton.lock());
        settle(1);
    }
    void tapSkip(OnboardingContainer& c) {
        tap(*c.skipButton.lock());
        settle(1);
    }
};

TEST_F(FlowTest, PageListsFollowSwitchesAndPermissions) {
    struct Case {
        const char* name;
        bool values, location, notifications;
        AuthorizationStatus locationStatus;
        notify::AuthorizationStatus notificationStatus;
        std::vector<std::string> pages;
        long dots;
        bool dotsHidden;
    };
    using N = notify::AuthorizationStatus;
    // The location page needs an undetermined status; once the person has answered, either way, it
    // is left out. The notifications page also appears for a provisional status, but not for
    // authorized, denied or ephemeral. The values page has no dot of its own: three pages give 2
    // dots, and the dots stay hidden while the values page is showing.
    const std::vector<Case> cases = {
        {"all",
         true,
         true,
         true,
         AuthorizationStatus::NotDetermined,
         N::NotDetermined,
         {"OnboardingValues", "OnboardingLocation", "OnboardingNotifications"},
         2,
         true},
        {"values off",
         false,
         true,
         true,
         AuthorizationStatus::NotDetermined,
         N::Provisional,
         {"OnboardingLocation", "OnboardingNotifications"},
         2,
         false},
        {"location asked before",
         true,
         true,
         true,
         AuthorizationStatus::Denied,
         N::NotDetermined,
         {"OnboardingValues", "OnboardingNotifications"},
         1,
         true},
        {"location granted before",
         true,
         true,
         true,
         AuthorizationStatus::AuthorizedWhenInUse,
         N::NotDetermined,
         {"OnboardingValues", "OnboardingNotifications"},
         1,
         true},
        {"location switched off",
         true,
         false,
         true,
         AuthorizationStatus::NotDetermined,
         N::NotDetermined,
         {"OnboardingValues", "OnboardingNotifications"},
         1,
         true},
        {"notifications authorized",
         true,
         true,
         true,
         AuthorizationStatus::NotDetermined,
         N::Authorized,
         {"OnboardingValues", "OnboardingLocation"},
         1,
         true},
        {"notifications denied",
         true,
         true,
         true,
         AuthorizationStatus::NotDetermined,
         N::Denied,
         {"OnboardingValues", "OnboardingLocation"},
         1,
         true},
        {"notifications ephemeral",
         true,
         true,
         true,
         AuthorizationStatus::NotDetermined,
         N::Ephemeral,
         {"OnboardingValues", "OnboardingLocation"},
         1,
         true},
        {"notifications switched off",
         false,
         true,
         false,
         AuthorizationStatus::NotDetermined,
         N::NotDetermined,
         {"OnboardingLocation"},
         1,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        flags(c.values, c.location, c.notifications);
        // Both statuses are set before the sheet is shown because the pages are chosen at that
        // point.
        location::LocationManager::setAuthorizationStatus(c.locationStatus);
        center->setAuthorizationStatus(c.notificationStatus);
        auto* s = show();
        ASSERT_TRUE(s);
        EXPECT_EQ(pageIds(*s), c.pages);
        EXPECT_EQ(visible(*s), c.pages.front());
        auto dots = s->pageControl.lock();
        EXPECT_EQ(dots->numberOfPages(), c.dots);
        EXPECT_EQ(dots->isHidden(), c.dotsHidden);
        EXPECT_EQ(dots->currentPage(), 0);
        // The flag is already set while the first page is showing, so a sheet left halfway still
        // counts as done.
        EXPECT_TRUE(defaults().boolForKey("TNROnboardingDone"));
        // The sheet has to be gone and the location state reset before the next case, or that case
        // would start from this one's leftovers.
        root->dismissViewControllerAnimated(false);
        settle(1);
        location::LocationManager::resetForTesting();
    }
}

// With the three switches off there is no page to show, yet the done flag is still written, so the
// onboarding isn't taken as outstanding at the next start.
TEST_F(FlowTest, AnEmptyPageListPresentsNothingAndCountsAsDone) {
    flags(false, false, false);
    show();
    settle(1);
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_TRUE(defaults().boolForKey("TNROnboardingDone"));
}

TEST_F(FlowTest, ButtonsAnswersAndEventsThroughTheWholeFlow) {
    flags(true, true, true);
    // The person is asked, and answers later.
    std::function<void(bool)> locationAnswer;
    // Keeps the answer callback instead of calling it, which leaves the location prompt open until
    // the test answers. The notification prompt below is answered with yes straight away.
    location::LocationManager::setAuthorizationAsker(
        [&](std::function<void(bool)> answer) { locationAnswer = std::move(answer); });
    center->setAuthorizationAnswer([](unsigned) { return true; });
    auto* s = show();
    ASSERT_TRUE(s);
    // Read after the sheet has ended, when its presenter has let it go.
    const auto keepSheet = s->shared_from_this();
    auto next = s->nextButton.lock();
    auto skip = s->skipButton.lock();

    // Values: its own title, an empty skip title; the call to action moves on.
    EXPECT_EQ(visible(*s), "OnboardingValues");
    EXPECT_EQ(next->titleForState(ui::ControlStateNormal), "Start");
    EXPECT_EQ(skip->titleForState(ui::ControlStateNormal), "");
    EXPECT_EQ(s->trackingName(), "onboarding_values");
    tapNext(*s);
    EXPECT_TRUE(defaults().boolForKey("TNROnboardingValues"));
    EXPECT_EQ(visible(*s), "OnboardingLocation");
    EXPECT_EQ(s->screenType(), OnboardingScreenType::location);
    EXPECT_EQ(next->titleForState(ui::ControlStateNormal), "Allow it");
    EXPECT_EQ(skip->titleForState(ui::ControlStateNormal), "Not now");
    EXPECT_FALSE(s->pageControl.lock()->isHidden());
    // Location is the second page but has the first dot, since the values page isn't counted.
    EXPECT_EQ(s->pageControl.lock()->currentPage(), 0);

    // Location, skip: the prompt is still shown; the page waits for the answer.
    tapSkip(*s);
    ASSERT_TRUE(locationAnswer);
    // Skipping is recorded at once as false, before the prompt has been answered. An object
    // comparison is used because boolForKey would also give false for a missing value.
    EXPECT_EQ(defaults().objectForKey("TNROnboardingLocation"), Value(false));
    // Thirty seconds pass without an answer and the page stays, so there is no timeout while the
    // location prompt is open.
    settle(30);
    EXPECT_EQ(visible(*s), "OnboardingLocation");
    locationAnswer(false);
    settle(1);
    EXPECT_EQ(visible(*s), "OnboardingNotifications");
    EXPECT_EQ(defaults().objectForKey("TNROnboardingLocation"), Value(false));
    EXPECT_EQ(s->pageControl.lock()->currentPage(), 1);
    // The notifications page has no configured call to action: the translation.
    EXPECT_EQ(next->titleForState(ui::ControlStateNormal),
              foundation::Bundle::mainBundle().localizedStringForKey("Allow notifications", {},
                                                                     "Onboarding"));

    // Notifications, call to action: two callbacks move on once; the sheet ends.
    tapNext(*s);
    EXPECT_TRUE(defaults().boolForKey("TNROnboardingNotifications"));
    // Both registration callbacks arrive for one tap. The first one moves the flow on and the
    // once() guard makes the second do nothing; otherwise the end of the flow would run twice and
    // userPropertyUpdates below would not be 1.
    s->notificationRegistrationFinished(7, {}, services::PushAuthorizationStatus::Authorized);
    s->apnsRegistrationSucceeded({1, 2});
    settle(1);
    EXPECT_TRUE(s->once().already);
    EXPECT_FALSE(root->presentedViewController());

    // The values page's call to action logs no tap, so two events remain from three pages: the
    // skip on location and the accept on notifications.
    EXPECT_EQ(
        hub->values("tap_button", "button_name"),
        (std::vector<std::string>{"onboarding_location_skip", "onboarding_notifications_accept"}));
    EXPECT_EQ(appDelegate->userPropertyUpdates, 1);
}

TEST_F(FlowTest, WithoutACallbackTheNotificationsPageMovesOnTenSecondsAfterTheAnswer) {
    flags(false, false, true);
    std::function<void(bool)> answer;
    center->setAuthorizationAsker(
        [&](unsigned, std::function<void(bool)> a) { answer = std::move(a); });
    auto* s = show();
    ASSERT_TRUE(s);
    EXPECT_EQ(visible(*s), "OnboardingNotifications");
    tapNext(*s);
    // The prompt stays open: the flow waits, however long.
    settle(60);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(sheet());
    answer(false);
    // The answer reaches the flow through the centre's queue.
    ASSERT_TRUE(
        foundation::RunLoop::main().runUntil([&] { return s->registrationFallbackPending(); }, 10));
    // The ten seconds count from the answer. After 9.5 the sheet is still up, and one more second
    // takes the clock to 10.5, past the limit.
    settle(9.5);
    EXPECT_TRUE(sheet());
    settle(1);
    EXPECT_FALSE(sheet());
    EXPECT_TRUE(defaults().boolForKey("TNROnboardingNotifications"));
}

// Unlike the location page, skipping here opens no prompt and waits for nothing. The answer false
// is stored and, as this is the only page, the sheet closes.
TEST_F(FlowTest, SkipOnTheNotificationsPageEndsAtOnceWithoutAPrompt) {
    flags(false, false, true);
    bool asked = false;
    center->setAuthorizationAsker([&](unsigned, std::function<void(bool)>) { asked = true; });
    auto* s = show();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->skipButton.lock()->titleForState(ui::ControlStateNormal), "Later");
    tapSkip(*s);
    EXPECT_FALSE(sheet());
    EXPECT_FALSE(asked);
    EXPECT_EQ(defaults().objectForKey("TNROnboardingNotifications"), Value(false));
}

TEST_F(FlowTest, InAppMessagesWaitWhileTheSheetShows) {
    services::AirshipConfig airship;
    airship.appKey = "test-key";
    airship.serviceURL = "http://127.0.0.1:9/messaging";
    // Airship has to be flying before the sheet is shown, because the test reads the pause state
    // from its shared instance.
    ASSERT_TRUE(services::Airship::takeOff(airship));
    flags(true, false, false);
    center->setAuthorizationStatus(notify::AuthorizationStatus::Authorized);
    auto* s = show();
    ASSERT_TRUE(s);
    // The pause lasts from showing the sheet to the end of the flow; a path that ended the flow
    // without lifting it would hold in-app messages back afterwards.
    EXPECT_TRUE(services::Airship::shared().inAppMessaging().isPaused());
    // The only page: its call to action ends the flow.
    tapNext(*s);
    EXPECT_FALSE(sheet());
    EXPECT_FALSE(services::Airship::shared().inAppMessaging().isPaused());
    EXPECT_TRUE(defaults().boolForKey("TNROnboardingValues"));
    EXPECT_EQ(appDelegate->userPropertyUpdates, 1);
    // The values call to action logs no tap.
    EXPECT_TRUE(hub->values("tap_button", "button_name").empty());
}

TEST_F(FlowTest, TheNextButtonFollowsTheAnnouncedInterestCount) {
    remote(
        R"({"enabled":true,"screens":[{"id":"values","enabled":true},{"id":"interests","minSelectCount":3}]})");
    // The second document replaces the one from SetUp, so the flags are written again after this
    // apply.
    apply();
    flags(true, false, false);
    center->setAuthorizationStatus(notify::AuthorizationStatus::Authorized);
    auto* s = show();
    ASSERT_TRUE(s);
    auto next = s->nextButton.lock();
    // The minimum is 3, so 2 leaves the button off and 3 turns it on. Going back to 2 checks that
    // it is turned off again, and 5 that a count above the minimum is fine too.
    for (auto [step, enabled] : std::vector<std::pair<int, bool>>{
             {0, false}, {2, false}, {3, true}, {2, false}, {5, true}}) {
        SCOPED_TRACE(step);
        // The counts are posted by hand, so the sheet is tested without any chip being touched:
        // the notification is its only source for the number.
        foundation::NotificationCenter::defaultCenter().post(
            OnboardingContainer::kProgressNotification, nullptr,
            Value::dictionary({{OnboardingContainer::kInterestStepKey, step}}));
        settle();
        EXPECT_EQ(s->interestSelectionStep(), step);
        EXPECT_EQ(next->isUserInteractionEnabled(), enabled);
        // The border is the visible sign of the disabled state: width 1 while the button ignores
        // touches, 0 once it accepts them.
        EXPECT_EQ(next->layer()->borderWidth(), enabled ? 0.0 : 1.0);
    }
}

}  // namespace
}  // namespace tunora
