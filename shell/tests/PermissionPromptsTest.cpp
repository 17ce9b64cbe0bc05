// The permission questions as alerts on the window, answered through touches, and the
// application's settings page over the kept answers.
#include <chrono>
#include <future>
#include <memory>

#include "ShellTestSupport.h"
#include "foundation/Clock.h"
#include "foundation/Locale.h"
#include "foundation/NotificationCenter.h"
#include "location/LocationManager.h"
#include "location/LocationManagerDelegate.h"
#include "notify/RecordingNotificationPresenter.h"
#include "notify/UserNotificationCenter.h"
#include "shell/AppSettingsPage.h"
#include "shell/PermissionPrompts.h"
#include "testsupport/ScopedObserver.h"
#include "ui/AlertController.h"
#include "ui/Button.h"
#include "ui/Switch.h"
#include "ui/Window.h"

namespace tunora::shelltest {
namespace {

using notify::AuthorizationStatus;
using RunLoop = foundation::RunLoop;

// Keeps each reported status in order of arrival, so a test can compare the whole list: a report
// that came twice would fail as surely as a missing one.
struct StatusRecorder : location::LocationManagerDelegate {
    std::vector<location::AuthorizationStatus> statuses;
    void didChangeAuthorization(location::LocationManager&,
                                location::AuthorizationStatus s) override {
        statuses.push_back(s);
    }
};

// Every test gets its own centre and a visible window whose root view controller the alerts and
// the settings page are presented on. The language, the current centre and the location state are
// process-wide, so SetUp sets them and TearDown puts them back.
class PermissionPromptsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The tests look up buttons and compare titles by their text, so the language must not
        // come from the machine.
        foundation::Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"en-US"});
        location::LocationManager::resetForTesting();
        location::LocationManager::reloadKeptAuthorizationForTesting();
        newCenter();
        // shownAlert() dereferences the root view controller without a check, so one must be set
        // before any test body runs.
        window->setRootViewController(std::make_shared<ui::ViewController>());
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }
    void TearDown() override {
        // Goes first, while the window and the centre still exist: members are destroyed only
        // after TearDown has returned.
        PermissionPrompts::uninstall();
        notify::UserNotificationCenter::setCurrentForTesting(nullptr);
        location::LocationManager::resetForTesting();
        foundation::Locale::setPreferredLanguagesForTesting(std::nullopt);
        ShellTest::TearDown();
    }
    // A centre on the data folder's file, as a new start makes it.
    notify::UserNotificationCenter& newCenter() {
        // No centre is current while the new one is built. The member lets go of the old one only
        // at the assignment, so a reference from an earlier call must not be used after this.
        notify::UserNotificationCenter::setCurrentForTesting(nullptr);
        center = std::make_shared<notify::UserNotificationCenter>(
            notify::UserNotificationCenter::Options{
                root.path() + "/notifications.plist",
                std::make_shared<notify::RecordingNotificationPresenter>()});
        notify::UserNotificationCenter::setCurrentForTesting(center);
        return *center;
    }
    // Runs what is ready, then moves the loop's time on by 1 for what waits on it. The layout
    // comes last, so that the next tap() computes its point from up-to-date frames.
    void settle() {
        RunLoop::main().runUntilIdle();
        RunLoop::main().advance(1);
        window->layoutIfNeeded();
    }
    // Null both when nothing is presented and when what is presented is no alert. The pointer owns
    // nothing, so ask again after a tap that may close the alert.
    ui::AlertController* shownAlert() {
        return dynamic_cast<ui::AlertController*>(
            window->rootViewController()->presentedViewController());
    }
    // Sends a touch through the window at the view's middle instead of calling its action: bounds
    // of 100 x 40 at the origin give (50, 20), converted before sending. The view is not used
    // after the touch, which may have removed it.
    void tap(ui::View& view) {
        ui::Point p =
            view.convertPointToView({view.bounds().midX(), view.bounds().midY()}, nullptr);
        window->sendTouch(1, ui::TouchPhase::Began, p);
        window->sendTouch(1, ui::TouchPhase::Ended, p);
        settle();
    }
    void tapButton(ui::AlertController& alert, const std::string& title) {
        // Returns right after the first match, because the tap may close the alert whose buttons
        // are being walked.
        for (auto& b : alert.actionButtons())
            if (b->currentTitle() == title) return tap(*b);
        ADD_FAILURE() << "no button " << title;
    }
    std::future<bool> requestNotifications(unsigned options, int* calls) {
        // A promise can't be copied; sharing it lets the callback be copied and outlive this call.
        // A second call of the same callback would throw at set_value.
        auto p = std::make_shared<std::promise<bool>>();
        auto f = p->get_future();
        center->requestAuthorizationWithOptions(options, [p, calls](bool granted, auto) {
            // Counted before the promise is set, so a test that has its answer also sees the
            // count. The counter must outlive the request.
            ++*calls;
            p->set_value(granted);
        });
        return f;
    }
    // Blocks in real time, which the virtual clock does not shorten, and does not run the main
    // loop: call settle() first. get() uses up the future, so ask once for each.
    static bool answer(std::future<bool>& f) {
        EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return f.get();
    }

    // Declared before the centre and the window, so it is destroyed after both.
    foundation::ScopedVirtualClock clock;
    std::shared_ptr<notify::UserNotificationCenter> center;
    ui::Window::Ptr window = ui::Window::create({0, 0, 390, 844});
};

TEST_F(PermissionPromptsTest, AllowInTheAlertGrantsOnceForOverlappingRequestsAndIsKept) {
    PermissionPrompts::install(window);
    int calls = 0;
    auto first = requestNotifications(7, &calls);
    // Asked before the loop has run, so both requests are open at once, and with other options (6
    // instead of 7).
    auto second = requestNotifications(6, &calls);
    settle();
    auto* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "\u201CTunora Vantra\u201D Would Like to Send You Notifications");
    // One alert for both: nothing is stacked on it.
    EXPECT_EQ(alert->presentedViewController(), nullptr);
    tapButton(*alert, "Allow");
    EXPECT_TRUE(answer(first));
    EXPECT_TRUE(answer(second));
    // One tap, two callbacks: each request is answered once.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_EQ(center->authorizationStatus(), AuthorizationStatus::Authorized);

    // After a restart the kept answer holds and nobody is asked again.
    newCenter();
    // Installed again after the centre was replaced, so that no alert below means the kept answer
    // was used, not that there was no window to ask on.
    PermissionPrompts::install(window);
    EXPECT_EQ(center->authorizationStatus(), AuthorizationStatus::Authorized);
    auto again = requestNotifications(7, &calls);
    settle();
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_TRUE(answer(again));
}

TEST_F(PermissionPromptsTest, GermanLocationQuestionDeniedReachesEveryDelegate) {
    foundation::Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"de-DE"});
    PermissionPrompts::install(window);
    // Declared before the managers and so destroyed after them, even when a failed ASSERT leaves
    // the test before the delegates are cleared.
    StatusRecorder a, b;
    location::LocationManager one, two;
    one.setDelegate(&a);
    two.setDelegate(&b);
    one.requestWhenInUseAuthorization();
    two.requestWhenInUseAuthorization();
    settle();
    auto* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Darf \u201ETunora Vantra\u201C deinen Standort verwenden?");
    EXPECT_EQ(alert->presentedViewController(), nullptr);
    tapButton(*alert, "Nicht erlauben");
    EXPECT_EQ(location::LocationManager::authorizationStatus(),
              location::AuthorizationStatus::Denied);
    // Exactly one entry: neither setting the delegate nor asking reported a status, and the single
    // denial reached both managers.
    EXPECT_EQ(a.statuses, std::vector{location::AuthorizationStatus::Denied});
    EXPECT_EQ(b.statuses, std::vector{location::AuthorizationStatus::Denied});
    // The notification question reads German too; "Don't allow" denies it.
    int calls = 0;
    auto denied = requestNotifications(7, &calls);
    settle();
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->title(),
              "\u201ETunora Vantra\u201C m\u00F6chte dir Mitteilungen senden");
    tapButton(*shownAlert(), "Nicht erlauben");
    EXPECT_FALSE(answer(denied));
    EXPECT_EQ(center->authorizationStatus(), AuthorizationStatus::Denied);
    one.setDelegate(nullptr);
    two.setDelegate(nullptr);
}

TEST_F(PermissionPromptsTest, WithoutAWindowTheConfiguredAnswerComesAsynchronously) {
    // No prompt is installed in this test, so this function decides in place of an alert.
    center->setAuthorizationAnswer([](unsigned) { return false; });
    int calls = 0;
    auto f = requestNotifications(7, &calls);
    settle();
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_FALSE(answer(f));
    location::LocationManager manager;
    manager.requestWhenInUseAuthorization();
    EXPECT_EQ(location::LocationManager::authorizationStatus(),
              location::AuthorizationStatus::NotDetermined);  // not inside the call
    settle();
    // Granted although the notification answer above was false: that function has no say in the
    // location question.
    EXPECT_EQ(location::LocationManager::authorizationStatus(),
              location::AuthorizationStatus::AuthorizedWhenInUse);
    EXPECT_EQ(shownAlert(), nullptr);
}

TEST_F(PermissionPromptsTest, TheSettingsPageSwitchesTheKeptAnswersAndClosingBecomesActive) {
    auto& app = ui::Application::shared();
    AppSettingsPage::install(window);
    // Both start denied, so the switches must open as off and each tap has a change to show.
    center->setAuthorizationStatus(AuthorizationStatus::Denied);
    location::LocationManager::setAuthorizationStatus(location::AuthorizationStatus::Denied);
    // Done before the observers exist, so this activation does not end up in what they hear.
    app.becomeActive();
    std::vector<std::string> heard;
    auto& nc = foundation::NotificationCenter::defaultCenter();
    testsupport::ScopedObserver resign(
        nc, ui::Application::WillResignActiveNotification, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification&) { heard.push_back("resign"); });
    testsupport::ScopedObserver active(
        nc, ui::Application::DidBecomeActiveNotification, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification&) { heard.push_back("active"); });

    bool opened = false;
    app.openSettings([&](bool ok) { opened = ok; });
    settle();
    EXPECT_TRUE(opened);
    auto* page =
        dynamic_cast<AppSettingsPage*>(window->rootViewController()->presentedViewController());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->notificationsSwitch()->isOn());
    EXPECT_FALSE(page->locationSwitch()->isOn());

    tap(*page->notificationsSwitch());
    EXPECT_EQ(center->authorizationStatus(), AuthorizationStatus::Authorized);
    tap(*page->locationSwitch());
    EXPECT_EQ(location::LocationManager::authorizationStatus(),
              location::AuthorizationStatus::AuthorizedWhenInUse);
    // Neither opening the page nor switching has posted anything; the notifications come only with
    // closing.
    EXPECT_TRUE(heard.empty());

    tap(*page->doneButton());
    EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr);
    // Compares order and number: one resign, then one active.
    EXPECT_EQ(heard, (std::vector<std::string>{"resign", "active"}));
    EXPECT_EQ(app.applicationState(), ui::ApplicationState::Active);
    // The centre's settings report the switch; a restart keeps both.
    EXPECT_EQ(newCenter().authorizationStatus(), AuthorizationStatus::Authorized);
    // Stands in for a restart: the state in memory is dropped and the kept answer is read again.
    location::LocationManager::resetForTesting();
    location::LocationManager::reloadKeptAuthorizationForTesting();
    EXPECT_EQ(location::LocationManager::authorizationStatus(),
              location::AuthorizationStatus::AuthorizedWhenInUse);
    resign.reset();
    active.reset();
}

}  // namespace
}  // namespace tunora::shelltest
