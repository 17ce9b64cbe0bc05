/*
 * Runs a settings screen against replaced shared objects and a virtual run loop, so that tests can
 * drive it by touch and read back what it logged or scheduled. SetUp installs the replacements
 * before it makes the window, present puts a screen over an empty root, and the tap helpers send
 * touches through the window and then settle, so results can be checked right after a call. The
 * shared instances outlive a single test, which is why TearDown takes them out again. A derived
 * fixture that overrides either method has to call the one here as well.
 */
#pragma once
// The surroundings of the settings screens in tests: a store, a player, a notification
// centre of the test's own (a recording presenter), fresh alarm and sleep-timer managers,
// an analytics hub that records its events, and a window to present the screens in and
// touch them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "lists/PlayableTableVC.h"
#include "notify/RecordingNotificationPresenter.h"
#include "notify/UserNotificationCenter.h"
#include "playback/AlarmManager.h"
#include "playback/SleepTimerManager.h"
#include "playback/tests/PlaybackTestSupport.h"
#include "screens/browse/ActionModuleViewController.h"
#include "ui/AlertController.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/Storyboard.h"
#include "ui/Touch.h"
#include "ui/Window.h"

namespace tunora::testing {

struct RecordedEvent {
    std::string name;
    foundation::Value parameters;
};

// Keeps events in the order they were logged instead of sending them on. A test fixture can put a
// subclass in its place to change what the hub answers, and still read the events.
class RecordingHub : public TNRAnalyticsHelper {
public:
    void logEventWithName(std::string_view name, const foundation::Value& parameters) override {
        events.push_back({std::string(name), parameters});
    }
    // The "setting" events as "name=value" (value left out when it has none).
    std::vector<std::string> settings() const {
        std::vector<std::string> out;
        for (const auto& e : events) {
            if (e.name != "setting") continue;
            std::string s = e.parameters["setting_name"].stringValue();
            // An event with setting_name "theme" and setting_value "dark" gives "theme=dark";
            // without a setting_value it gives "theme".
            if (e.parameters.contains("setting_value"))
                s += "=" + e.parameters["setting_value"].stringValue();
            out.push_back(s);
        }
        return out;
    }
    std::vector<RecordedEvent> events;
};

class SettingsScreensTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        hub = std::make_shared<RecordingHub>();
        TNRAnalyticsHelper::setSharedInstanceForTesting(hub);
        ui::Image::setResourceDirectories(
            {std::string(TEST_FIXTURES_DIR) + "/../../../resources/images"});
        // Done before the alarm manager is made, so it cannot pick up an alarm time or weekdays
        // that an earlier test stored.
        clearKeys();
        presenter = std::make_shared<notify::RecordingNotificationPresenter>();
        notify::UserNotificationCenter::Options options;
        options.storePath = foundation::paths::dataHome() + "/notifications.plist";
        options.presenter = presenter;
        center = std::make_shared<notify::UserNotificationCenter>(options);
        // Permission is already granted, so a test about a refused or undecided permission has to
        // set its own status first.
        center->setAuthorizationStatus(notify::AuthorizationStatus::Authorized);
        notify::UserNotificationCenter::setCurrentForTesting(center);
        alarm = std::make_shared<AlarmManager>();
        AlarmManager::setSharedInstanceForTesting(alarm);
        SleepTimerManager::setSharedInstanceForTesting(nullptr);
        // The modules the alarm's station chooser embeds, as the program registers them.
        PlayableTableVC::registerScenes();
        // SetUp runs for every test while registered scenes stay for the whole process, so the
        // scene is registered only if it is not there yet.
        if (!ui::Storyboard::hasScene("Radio", ActionModuleViewController::kScene))
            ui::Storyboard::registerScene("Radio", ActionModuleViewController::kScene, [] {
                return std::make_shared<ActionModuleViewController>();
            });
        root = std::make_shared<ui::ViewController>();
        window = ui::Window::create({0, 0, 375, 667});
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        settle();
    }
    void TearDown() override {
        // The screens go first, while the window and the shared managers still exist, so that
        // whatever they do on leaving finds them. The settle needs the window too, so it comes
        // before the reset.
        window->setRootViewController(nullptr);
        settle();
        window.reset();
        root.reset();
        SleepTimerManager::setSharedInstanceForTesting(nullptr);
        AlarmManager::setSharedInstanceForTesting(nullptr);
        alarm.reset();
        notify::UserNotificationCenter::setCurrentForTesting(nullptr);
        center.reset();
        clearKeys();
        ui::Image::setResourceDirectories({});
        PlaybackTest::TearDown();
    }
    // Runs at both ends of a test: it protects this test from stored values of earlier ones, and
    // later ones from what this test stores. A new key that these screens write should be added
    // here.
    static void clearKeys() {
        for (const char* key :
             {AlarmManager::CurrentAlarmTimeKey, AlarmManager::CurrentAlarmStationIdKey,
              AlarmManager::SelectedAlarmWeekdaysKey, AlarmManager::AlarmIsActiveKey,
              SleepTimerManager::UserSecondsKey, SleepTimerManager::TargetDateKey,
              "enable_short_sleep_timer", "TNRShowAlarmEnabledAlert"})
            defaults().removeObjectForKey(key);
    }
    // Runs what is due, moves the clock on by the given seconds, runs what that made due, and lays
    // out last, so that frames read afterwards are current. With 0 the clock stays where it is. It
    // can be called only once the window exists.
    void settle(double seconds = 0) {
        auto& loop = foundation::RunLoop::main();
        loop.runUntilIdle();
        if (seconds > 0) loop.advance(seconds);
        loop.runUntilIdle();
        window->layoutIfNeeded();
    }
    // Presents a registered scene of storyboard "Radio" over the root; its top screen.
    template <class T>
    T& present(const char* scene) {
        // The scene must have been registered, and T must be the type of the screen on top: for a
        // navigation controller that is its top view controller, otherwise the scene's own. In the
        // second case nav is null, and so is the result of top().
        auto vc =
            ui::Storyboard::storyboardWithName("Radio")->instantiateViewControllerWithIdentifier(
                scene);
        EXPECT_TRUE(vc) << scene;
        nav = std::dynamic_pointer_cast<ui::NavigationController>(vc);
        // Over the full screen, as the routes present them.
        vc->setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
        root->presentViewController(vc, false);
        settle(1);
        auto* top = dynamic_cast<T*>(nav ? nav->topViewController() : vc.get());
        EXPECT_TRUE(top);
        return *top;
    }
    ui::ViewController* top() { return nav ? nav->topViewController() : nullptr; }
    // A finger's tap on the centre of `view`.
    void tap(const ui::View& view) {
        auto b = view.bounds();
        tapAt(view.convertPointToView({b.midX(), b.midY()}, nullptr));
    }
    void tapAt(ui::Point p) {
        window->sendTouch(1, ui::TouchPhase::Began, p);
        // A short hold of 0.05 seconds, to be taken as a tap and not as a long press.
        foundation::RunLoop::main().advance(0.05);
        window->sendTouch(1, ui::TouchPhase::Ended, p);
        settle();
    }
    // The alert presented over the top screen (null when none).
    ui::AlertController* alert() {
        // Follows the chain of presented controllers from the root, so an alert is found whichever
        // screen in the chain presented it.
        for (ui::ViewController* vc = root.get(); vc; vc = vc->presentedViewController())
            if (auto* a = dynamic_cast<ui::AlertController*>(vc)) return a;
        return nullptr;
    }
    void tapAlertButton(const std::string& title) {
        auto* a = alert();
        ASSERT_TRUE(a);
        for (auto& b : a->actionButtons())
            if (b->titleForState(ui::ControlStateNormal) == title) {
                // Taps the first button with this title, then gives the alert a second to go away
                // before the test continues.
                tap(*b);
                settle(1);
                return;
            }
        FAIL() << "no button " << title;
    }
    store::ManagedObjectPtr recentStation(const std::string& subdomain, double playedAgo) {
        auto s = radio(subdomain, {{"http://127.0.0.1:9/" + subdomain, "audio/mpeg", 128}});
        // The date is saved before the call returns, so a screen presented next can already see
        // it. playedAgo is in seconds before the current clock: 60 means played one minute ago,
        // and a larger number means an older station.
        main->performAndWait([&] {
            s->setValueForKey(
                "lastPlayed",
                foundation::Value(
                    foundation::Clock::current().now().dateByAddingTimeInterval(-playedAgo)));
            main->save();
        });
        return s;
    }

    std::shared_ptr<RecordingHub> hub;
    std::shared_ptr<notify::RecordingNotificationPresenter> presenter;
    std::shared_ptr<notify::UserNotificationCenter> center;
    std::shared_ptr<AlarmManager> alarm;
    ui::ViewController::Ptr root;
    std::shared_ptr<ui::NavigationController> nav;
    ui::Window::Ptr window;
};

}  // namespace tunora::testing
