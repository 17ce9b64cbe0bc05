// The consent part of the root tab bar: flags from the platform's answers, the notification
// on a change to tracking allowed, the appliers' values, and the platform's screens at first
// start and from the settings, against the development backend's consent message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "MeasurementTestSupport.h"
#include "catalogue/EntityManager.h"
#include "dev-backend/Server.h"
#include "foundation/NotificationCenter.h"
#include "services/ConsentManager.h"
#include "services/ConsentMessageViewController.h"
#include "services/ConsentUserData.h"
#include "services/PrivacyManagerViewController.h"
#include "shell/TabBarController.h"
#include "testsupport/ScopedObserver.h"
#include "ui/Button.h"
#include "ui/Control.h"

namespace tunora::measurementtest {
namespace {

using foundation::Value;
using services::ConsentModeStatus;

// kPush, kGoogle, kIvw and kAdjust are used below as keys into vendorGrants, while kIdfaA and
// kIdfaB are passed as accepted categories. answer() hands them on unchanged, so an id must not be
// moved from one group to the other.
const char* kPush = "6061aec5b5389c56c59ea31d";
const char* kGoogle = "5f1aada6b8e05c306c0597d7";
const char* kIvw = "5e68dc0169966540e454d972";
const char* kAdjust = "5f1b2fbeb8e05c306d7249ec";
const char* kIdfaA = "5eccb76b7c6dbf71ac363904";
const char* kIdfaB = "5eccb76b7c6dbf71ac36381f";

// The order is part of the tests: flags() returns values in it, the Step rows are written in it,
// and index 2 must stay CmpAllowsGoogleAdvertisingProducts because the analytics_storage check
// reads that position. CmpAllowsAdjustSharing must stay last, since the stop test leaves out the
// last entry by index.
const std::vector<const char*> kFlags = {"CmpAllowsPushProvider",
                                         "CmpAllowsPushProviderAirship",
                                         "CmpAllowsGoogleAdvertisingProducts",
                                         "CmpAllowsIvw",
                                         "CmpAllowsIDFA",
                                         "CmpAllowsTracking",
                                         "CmpAllowsAdjustSharing"};

// Builds an answer as the platform would give it. A vendor not named in grants gets no entry at
// all, which is different from an entry that says false.
services::ConsentUserData answer(std::map<std::string, bool> grants,
                                 std::vector<std::string> categories, bool analytics) {
    services::GDPRConsent gdpr;
    for (const auto& [vendor, granted] : grants) gdpr.vendorGrants[vendor].granted = granted;
    gdpr.acceptedCategories = std::move(categories);
    // One bool drives the four consent mode fields together, so a test can't grant analytics alone
    // through this helper.
    const auto status = analytics ? ConsentModeStatus::Granted : ConsentModeStatus::Denied;
    gdpr.googleConsentMode = {status, status, status, status};
    return services::ConsentUserData{gdpr};
}

// Sets up a tab bar controller known to the delegate, an observer that counts TNRConsentUpdated,
// and an active platform. Tests that need the platform inactive switch TNRCmpActive off
// themselves.
class ConsentTest : public MeasurementTest {
protected:
    void SetUp() override {
        // The base set-up goes first because delegate and defaults(), used below, belong to the
        // base fixture.
        MeasurementTest::SetUp();
        EntityManager::setSharedInstanceForTesting(std::make_shared<EntityManager>());
        tabBar = std::make_shared<TabBarController>();
        delegate->setTabBarController(tabBar);
        // Delivery on the posting thread counts a notification while it is being posted, with no
        // further turn of the main loop needed. The callback captures this, so the token must not
        // outlive the fixture's use of the counter.
        token = testsupport::ScopedObserver(foundation::NotificationCenter::defaultCenter(),
                                            "TNRConsentUpdated", nullptr,
                                            foundation::NotificationCenter::Delivery::PostingThread,
                                            [this](const foundation::Notification&) { ++updates; });
        defaults().setBool(true, "TNRCmpActive");
    }
    void TearDown() override {
        // The observer goes first so that work drained on the next line can't change the counter
        // any more. The loop is drained while the tab bar and the entity manager are still set,
        // and only then are they taken away.
        token.reset();
        foundation::RunLoop::main().runUntilIdle();
        delegate->setTabBarController(nullptr);
        tabBar.reset();
        EntityManager::setSharedInstanceForTesting(nullptr);
        MeasurementTest::TearDown();
    }
    std::vector<bool> flags() {
        std::vector<bool> out;
        for (const char* key : kFlags) out.push_back(defaults().boolForKey(key));
        return out;
    }
    std::shared_ptr<TabBarController> tabBar;
    testsupport::ScopedObserver token;
    // Runs through a whole test without being reset, so expectations are running totals and not
    // counts per step.
    int updates = 0;
};

// The steps share one tab bar and one set of defaults, and each starts from what the step before
// left behind. Reordering or removing a step changes the expected update totals.
TEST_F(ConsentTest, AnswersBecomeFlagsAndANotificationWhenTrackingTurnsOn) {
    const std::map<std::string, bool> all = {
        {kPush, true}, {kGoogle, true}, {kIvw, true}, {kAdjust, true}};
    const std::map<std::string, bool> none = {
        {kPush, false}, {kGoogle, false}, {kIvw, false}, {kAdjust, false}};
    struct Step {
        const char* what;
        services::ConsentUserData data;
        std::vector<bool> flags;  // in the order of kFlags
        int updates;              // TNRConsentUpdated deliveries so far
        const char* prerollParameters;
        bool restrictedAds;
    };
    // The totals 0, 1, 1, 1, 2 follow CmpAllowsTracking at index 5: it turns on in the second
    // step, is already on in the third, turns off in the fourth without a notification, and turns
    // on again in the fifth. The custom step also shows that one of the two IDFA categories leaves
    // CmpAllowsIDFA at 0, and that ads stay restricted while the Google vendor is refused.
    const std::vector<Step> steps = {
        {"reject all",
         answer(none, {}, false),
         {0, 0, 0, 0, 0, 0, 0},
         0,
         "&us_privacy=1YYN&rdp=1",
         true},
        {"custom: push vendor and one idfa category",
         answer({{kPush, true}, {kGoogle, false}, {kIvw, false}, {kAdjust, false}}, {kIdfaA},
                false),
         {1, 1, 0, 0, 0, 1, 0},
         1,
         "&us_privacy=1YYN&rdp=1",
         true},
        {"accept all",
         answer(all, {kIdfaA, kIdfaB}, true),
         {1, 1, 1, 1, 1, 1, 1},
         1,
         "&us_privacy=1YNN&rdp=0",
         false},
        {"withdrawn after acceptance",
         answer(none, {}, false),
         {0, 0, 0, 0, 0, 0, 0},
         1,
         "&us_privacy=1YYN&rdp=1",
         true},
        {"accepted again",
         answer(all, {kIdfaA, kIdfaB}, true),
         {1, 1, 1, 1, 1, 1, 1},
         2,
         "&us_privacy=1YNN&rdp=0",
         false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        tabBar->handleConsent(step.data);
        // Lets work queued by handleConsent on the main loop finish before the flags, the total
        // and the stored values are compared.
        foundation::RunLoop::main().runUntilIdle();
        EXPECT_EQ(flags(), step.flags);
        EXPECT_EQ(updates, step.updates);
        EXPECT_EQ(defaults().stringForKey("PrerollPrivacyParameters"), step.prerollParameters);
        EXPECT_EQ(defaults().boolForKey("gad_rdp"), step.restrictedAds);
        // IABUSPrivacy_String exists only while ads are restricted. After "accept all" it must be
        // gone, not merely changed, so the check is for nil.
        EXPECT_EQ(defaults().objectForKey("IABUSPrivacy_String").isNil(), !step.restrictedAds);
        const auto consent = services::Analytics::consent();
        // The steps grant or refuse the Google vendor and analytics together, so flag 2 can stand
        // for the expected analytics state in each of them.
        EXPECT_EQ(consent.at("analytics_storage"), step.flags[2] ? "granted" : "denied");
    }
}

// What a governed service may do: with the platform in use only what an answer granted.
TEST_F(ConsentTest, AGovernedServiceWaitsForAGrantWhileThePlatformIsInUse) {
    struct Case {
        bool cmpActive;
        std::optional<bool> granted;  // nullopt: no answer yet
        bool allowed;
    };
    // With the platform off, even a stored false still allows the service. With it on, a missing
    // answer counts like a refusal, and only a stored true gives permission.
    const Case cases[] = {
        {false, std::nullopt, true}, {false, false, true}, {true, std::nullopt, false},
        {true, false, false},        {true, true, true},
    };
    for (const auto& c : cases) {
        // Prints -1 for "no answer yet", so that a failing trace can be told from a stored 0 or 1.
        SCOPED_TRACE(testing::Message() << "active " << c.cmpActive << " granted "
                                        << (c.granted ? int(*c.granted) : -1));
        defaults().setBool(c.cmpActive, "TNRCmpActive");
        // The value of the case before must be removed first: nullopt means a missing key, and a
        // leftover true or false would turn it into an answer.
        defaults().removeObjectForKey("CmpAllowsGoogleAdvertisingProducts");
        if (c.granted) defaults().setBool(*c.granted, "CmpAllowsGoogleAdvertisingProducts");
        EXPECT_EQ(hub->consentAllows("CmpAllowsGoogleAdvertisingProducts"), c.allowed);
    }
}

TEST_F(ConsentTest, AnInactivePlatformAllowsEverything) {
    defaults().setBool(false, "TNRCmpActive");
    // The answer refuses push and Google, yet with the platform off the refusals are ignored: the
    // seven flags become true and the privacy string carries dashes in place of Y and N.
    tabBar->handleConsent(answer({{kPush, false}, {kGoogle, false}}, {}, false));
    EXPECT_EQ(flags(), std::vector<bool>(kFlags.size(), true));
    EXPECT_EQ(defaults().stringForKey("PrerollPrivacyParameters"), "&us_privacy=1---&rdp=0");
    // With the platform off this request must create no consent controller, which is why none is
    // found right after the call.
    tabBar->requestConsentIfCmpActive();
    EXPECT_FALSE(tabBar->consentVC());
}

TEST_F(ConsentTest, StoppingThePlatformSetsTheFlagsAndForgetsTheDecision) {
    // The refusal has to be handled while the platform is still active. Were TNRCmpActive cleared
    // first, the flags would already be true, as in the test above, and stopCmp() would have
    // nothing to change.
    tabBar->handleConsent(answer({{kGoogle, false}, {kAdjust, false}}, {}, false));
    defaults().setBool(false, "TNRCmpActive");
    tabBar->stopCmp();
    const auto now = flags();
    // The bound i + 1 < size stops before the last entry. CmpAllowsAdjustSharing was set to false
    // by the refused kAdjust vendor and is checked separately.
    for (std::size_t i = 0; i + 1 < kFlags.size(); ++i) EXPECT_TRUE(now[i]) << kFlags[i];
    EXPECT_FALSE(defaults().boolForKey("CmpAllowsAdjustSharing"));  // keeps its value
}

TEST_F(ConsentTest, HeldOnboardingEventsLeaveOnceAnalyticsIsAllowed) {
    // Needed for the flush: held events stay held until onboarding is marked as done, even when
    // analytics is allowed.
    defaults().setBool(true, "TNROnboardingDone");
    setConsent(false);
    hub->logTapButtonName(std::string("onboarding_location_accept"));
    EXPECT_TRUE(sentEvents().empty());
    // Handling the answer is enough to send the held tap; the test itself doesn't call
    // sendDelayedOnboardingEvents().
    tabBar->handleConsent(answer({{kGoogle, true}}, {}, true));
    EXPECT_EQ(sentEventNames(), std::vector<std::string>{"tap_button"});
}

// Adds a local development backend to the fixture, so that the real request, the screen and the
// stored answer are exercised together.
class ConsentScreensTest : public ConsentTest {
protected:
    void SetUp() override {
        server = std::make_unique<devbackend::Server>(devbackend::Config{});
        ASSERT_TRUE(server->start()) << server->lastError();
        ConsentTest::SetUp();
        services::ConsentManager::setStorageFolder(home.file("consent"));
        // The manager's storage, address and timeout must be in place before a test asks the tab
        // bar for a consent screen. The address comes from the server, which therefore has to be
        // started first.
        services::ConsentManager::setServiceURL(server->baseUrl() + "/consent");
        services::ConsentManager::setRequestTimeout(5);
    }
    void TearDown() override {
        // The base tear-down drains the main loop and drops the tab bar while the server still
        // runs, so work left over from a test doesn't meet a stopped server.
        ConsentTest::TearDown();
        server->stop();
    }
    // Polls for up to 10 seconds until the presented controller is of the wanted type; the
    // dynamic_cast gives null for a different screen, so the wait goes on. The result is null on a
    // timeout, and callers must check it. The pointer owns nothing and should be used only while
    // that screen is presented.
    template <class Screen>
    Screen* waitForScreen() {
        Screen* screen = nullptr;
        foundation::RunLoop::main().runUntil(
            [&] {
                screen = dynamic_cast<Screen*>(tabBar->presentedConsentVC().get());
                return screen != nullptr;
            },
            10);
        if (screen) screen->loadViewIfNeeded();
        return screen;
    }
    std::unique_ptr<devbackend::Server> server;
};

TEST_F(ConsentScreensTest, FirstStartShowsTheFirstLayerAndSettingsOpenThePrivacyManager) {
    tabBar->requestConsentIfCmpActive();
    EXPECT_TRUE(tabBar->isConsentFirstLayer());
    auto* first = waitForScreen<services::ConsentMessageViewController>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->modalPresentationStyle(), ui::ModalPresentationStyle::OverFullScreen);
    first->acceptAllButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    // The answer is handled asynchronously after the tap, so the test waits for the tracking flag
    // as a sign that it has been applied.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return defaults().boolForKey("CmpAllowsTracking"); }, 10));
    // The wait above ends as soon as one flag is true. This run lets the remaining work finish
    // before the other flags, the notification count and the dismissal are checked.
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(flags(), std::vector<bool>(kFlags.size(), true));
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(tabBar->presentedConsentVC());
    // The accept tap is reported before the answer is stored: it waited for the answer and
    // left with it.
    ASSERT_EQ(sentEvents().size(), 1u);
    EXPECT_EQ(sentEvents()[0].second["button_name"], Value("vantra_cmp_accept_tracking"));

    // From the settings: the privacy manager, whatever was stored.
    tabBar->loadPrivacyManagerIfCmpActive();
    EXPECT_FALSE(tabBar->isConsentFirstLayer());
    auto* manager = waitForScreen<services::PrivacyManagerViewController>();
    ASSERT_TRUE(manager);
    manager->rejectAllButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    // The flag was true after the acceptance above, so seeing it false shows that the rejection
    // has been applied and that this isn't a missing value from the start.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return !defaults().boolForKey("CmpAllowsGoogleAdvertisingProducts"); }, 10));
    EXPECT_FALSE(defaults().boolForKey("CmpAllowsTracking"));
    // Saved in the privacy manager: the first layer is asked for again.
    EXPECT_TRUE(
        foundation::RunLoop::main().runUntil([&] { return tabBar->isConsentFirstLayer(); }, 10));
}

TEST_F(ConsentTest, APrivacyManagerAnswerAsksForTheFirstLayerUnlessOnboardingIsPending) {
    struct Case {
        const char* name;
        bool firstTimeUser, onboardingDone, asksAgain;
    };
    // Only the combination of a first-time user and unfinished onboarding suppresses the new
    // request; either condition alone isn't enough.
    for (const Case& c : {Case{"returning user", false, false, true},
                          Case{"first-time user, onboarding done", true, true, true},
                          Case{"first-time user in onboarding", true, false, false}}) {
        SCOPED_TRACE(c.name);
        defaults().setBool(c.firstTimeUser, "TNRFirstTimeUser");
        defaults().setBool(c.onboardingDone, "TNROnboardingDone");
        // Brings the first-layer mark back to false for each case. A case that asked again leaves
        // it true, and the check after the answer would then prove nothing.
        tabBar->loadPrivacyManagerIfCmpActive();
        ASSERT_FALSE(tabBar->isConsentFirstLayer());
        tabBar->handleConsent(answer({{kGoogle, true}}, {}, true));
        EXPECT_EQ(tabBar->isConsentFirstLayer(), c.asksAgain);
        // Clears work queued by this case, so it can't run after the next case has changed the
        // user defaults.
        foundation::RunLoop::main().runUntilIdle();
    }
}

}  // namespace
}  // namespace tunora::measurementtest
