/*
 * Replaces the shared objects that the onboarding reaches for with instances a test can steer and
 * inspect, then puts the process back afterwards. A test usually sets the remote text with
 * remote(), turns it into a fresh configuration with apply(), opens a window with makeWindow(),
 * and then presents and taps. That order matters, since a configuration keeps what it first
 * decoded and touches need a window. Time passes on the main run loop's virtual clock, so queued
 * work and animations move on when settle() or a similar helper drives the loop. Settings persist
 * in the user defaults between tests, which is why the keys are cleared at both ends.
 */
#pragma once
// The surroundings of the onboarding in tests: a catalogue store on disk and the virtual
// clock (from the catalogue's fixture), a remote configuration of the test's own, a fresh
// onboarding configuration, a notification centre and location permission of the test's
// own, an analytics hub that records, and a window to present the sheet in and touch it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backend/RemoteConfigIngest.h"
#include "catalogue/tests/CatalogueTestSupport.h"
#include "foundation/FilePaths.h"
#include "foundation/JSON.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "location/LocationManager.h"
#include "notify/RecordingNotificationPresenter.h"
#include "notify/UserNotificationCenter.h"
#include "onboarding/OnboardingConfig.h"
#include "onboarding/OnboardingContainer.h"
#include "onboarding/OnboardingPages.h"
#include "onboarding/OnboardingScenes.h"
#include "onboarding/UIViewControllerOnboarding.h"
#include "services/RemoteConfig.h"
#include "ui/AlertController.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Touch.h"
#include "ui/Window.h"

namespace tunora::testing {

struct RecordedEvent {
    std::string name;
    foundation::Value parameters;
};

// Keeps events in memory in the order they were logged. Its tester flag decides whether the
// onboarding believes it runs on a test device, which controls the explanatory alerts and the
// reopen button.
class OnboardingHub : public TNRAnalyticsHelper {
public:
    void logEventWithName(std::string_view name, const foundation::Value& parameters) override {
        // The name arrives as a string_view, which does not own its characters, so it is copied
        // into a string that can outlive the call.
        events.push_back({std::string(name), parameters});
    }
    bool isDebugRunOrTestDevice() override { return tester; }
    // The values of one parameter of the events of that name, in order.
    std::vector<std::string> values(const std::string& event, const char* parameter) const {
        // Names are matched exactly and repeated events are kept, so a test can compare the whole
        // sequence and not just whether something was logged.
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.name == event) out.push_back(e.parameters[parameter].stringValue());
        return out;
    }
    std::vector<RecordedEvent> events;
    // Off by default, so a test sees what an ordinary listener sees until it sets the flag. It can
    // be changed at any time because isDebugRunOrTestDevice() reads it on each call.
    bool tester = false;
};

class OnboardingAppDelegate : public FakeAppDelegate {
public:
    void updateFirebaseUserProperties() override { ++userPropertyUpdates; }
    int userPropertyUpdates = 0;
};

// The keys wiped before and after each test. A new key that the onboarding writes belongs in this
// list too, or its value leaks into later tests.
inline const char* const kOnboardingKeys[] = {
    OnboardingConfig::kEnabledKey,
    OnboardingConfig::kValuesEnabledKey,
    OnboardingConfig::kInterestsEnabledKey,
    OnboardingConfig::kLocationEnabledKey,
    OnboardingConfig::kNotificationsEnabledKey,
    OnboardingConfig::kMinSelectCountKey,
    OnboardingConfig::kMaxSelectCountKey,
    OnboardingConfig::kMinRadioListsKey,
    OnboardingConfig::kMinPodcastListsKey,
    OnboardingConfig::kInterestTagsDataKey,
    OnboardingConfig::kSelectedInterestsKey,
    OnboardingConfig::kStationsAreSearchResultsKey,
    OnboardingConfig::kPodcastsAreSearchResultsKey,
    "TNROnboardingDone",
    "TNROnboardingValues",
    "TNROnboardingInterests",
    "TNROnboardingLocation",
    "TNROnboardingNotifications",
    "TNRFirstTimeUser",
    "StationRecommendations",
    "PodcastRecommendations",
};

class OnboardingTest : public CatalogueTest {
protected:
    void SetUp() override {
        // The base goes first because the rest builds on its store and clock. TearDown mirrors
        // this by calling the base last.
        CatalogueTest::SetUp();
        hub = std::make_shared<OnboardingHub>();
        TNRAnalyticsHelper::setSharedInstanceForTesting(hub);
        appDelegate = std::make_shared<OnboardingAppDelegate>();
        TNRAppDelegate::setSharedInstanceForTesting(appDelegate);
        for (const char* key : kOnboardingKeys) defaults().removeObjectForKey(key);
        config = std::make_shared<services::RemoteConfig>();
        ingest = std::make_shared<RemoteConfigIngest>();
        // The ingest holds the same configuration object that remote() changes later, so tests can
        // switch the text without wiring anything again.
        ingest->setRemoteConfig(config);
        RemoteConfigIngest::setSharedInstanceForTesting(ingest);
        // Drops a configuration left by an earlier test. Its decoded record would otherwise hide
        // the text this test sets.
        OnboardingConfig::setSharedForTesting(nullptr);
        ui::Image::setResourceDirectories(
            {std::string(TEST_FIXTURES_DIR) + "/../../../resources/images"});
        presenter = std::make_shared<notify::RecordingNotificationPresenter>();
        notify::UserNotificationCenter::Options options;
        // The path is set explicitly so that this centre keeps its notifications in a file under
        // the data home.
        options.storePath = foundation::paths::dataHome() + "/notifications.plist";
        options.presenter = presenter;
        center = std::make_shared<notify::UserNotificationCenter>(options);
        notify::UserNotificationCenter::setCurrentForTesting(center);
        location::LocationManager::resetForTesting();
        OnboardingScenes::registerScenes();
    }
    void TearDown() override {
        if (window) {
            // Detaching the root and draining the loop while the window exists lets pending view
            // work finish before the window is released.
            window->setRootViewController(nullptr);
            settle();
            window.reset();
        }
        // Runs again for tests without a window and for work queued by releasing one, before the
        // shared objects below are taken away.
        settle();
        OnboardingConfig::setSharedForTesting(nullptr);
        RemoteConfigIngest::setSharedInstanceForTesting(nullptr);
        notify::UserNotificationCenter::setCurrentForTesting(nullptr);
        location::LocationManager::resetForTesting();
        ui::Image::setResourceDirectories({});
        for (const char* key : kOnboardingKeys) defaults().removeObjectForKey(key);
        CatalogueTest::TearDown();
    }

    static foundation::UserDefaults& defaults() {
        return foundation::UserDefaults::standardUserDefaults();
    }
    // The remote configuration's "onboarding" text (and, when given, the default lists).
    void remote(const std::string& onboarding, const std::string& stations = "",
                const std::string& podcasts = "") {
        foundation::Value values = foundation::Value::dictionary();
        // Empty text means that the key is absent, not that it holds an empty string. The two list
        // values below follow the same rule.
        if (!onboarding.empty()) values.set("onboarding", foundation::Value(onboarding));
        if (!stations.empty())
            values.set("station_discover_selection_default", foundation::Value(stations));
        if (!podcasts.empty())
            values.set("podcast_discover_selection_default", foundation::Value(podcasts));
        config->setDefaults(values);
    }
    // A fresh configuration object (as at the next start) applied from the remote value.
    OnboardingConfig& apply() {
        // The old object has to go first, because saving again on it would reuse its decoded
        // record. A reference returned by an earlier call belongs to that discarded object and
        // must not be used afterwards.
        OnboardingConfig::setSharedForTesting(nullptr);
        OnboardingConfig::shared().saveOnboardingConfig();
        return OnboardingConfig::shared();
    }
    static std::string fixtureText(const std::string& name) {
        std::string path = std::string(TEST_FIXTURES_DIR) + "/" + name;
        FILE* f = std::fopen(path.c_str(), "rb");
        // A missing file is reported as a failure with its path, but the test continues with an
        // empty string.
        EXPECT_TRUE(f) << path;
        if (!f) return {};
        std::string text;
        char buffer[4096];
        // Reads until fread returns 0 and appends just the bytes received. A file of 10000 bytes
        // arrives as 4096, 4096 and 1808.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            text.append(buffer, n);
        std::fclose(f);
        return text;
    }

    // --- the window ---
    void makeWindow(ui::Size size = {390, 844}) {
        // A bare controller serves as root, so whatever appears over it was presented by the code
        // under test.
        root = std::make_shared<ui::ViewController>();
        window = ui::Window::create({0, 0, size.width, size.height});
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        settle();
    }
    void settle(double seconds = 0) {
        auto& loop = foundation::RunLoop::main();
        // Queued work runs before time advances, so that timers and animations it starts are
        // covered by the advance. The second drain handles what those post in turn. With 0 seconds
        // the clock is not moved here.
        loop.runUntilIdle();
        if (seconds > 0) loop.advance(seconds);
        loop.runUntilIdle();
        if (window) window->layoutIfNeeded();
    }
    void tap(const ui::View& view) {
        auto b = view.bounds();
        // sendTouch() works in window coordinates, so the centre of the view's own bounds is
        // converted before use.
        tapAt(view.convertPointToView({b.midX(), b.midY()}, nullptr));
    }
    // Both phases carry touch id 1 so that they form one touch, with 0.05 virtual seconds between
    // press and release. A window must exist.
    void tapAt(ui::Point p) {
        window->sendTouch(1, ui::TouchPhase::Began, p);
        foundation::RunLoop::main().advance(0.05);
        window->sendTouch(1, ui::TouchPhase::Ended, p);
        settle();
    }
    // Presents the sheet over `presenter` (the root when null) and waits until its page
    // list is built: it waits for the notification settings, answered on another thread.
    OnboardingContainer* presentSheet(ui::ViewController* presenter = nullptr) {
        // The parameter hides the member of the same name, which records notifications and has
        // nothing to do with view controllers.
        if (!presenter) presenter = root.get();
        UIViewControllerOnboarding::showOnboardingLayerOnTabVC(*presenter, *presenter);
        // Waiting also ends when there is no sheet, so a refused presentation does not use up the
        // limit of 10.
        foundation::RunLoop::main().runUntil(
            [&] {
                auto* s = dynamic_cast<OnboardingContainer*>(presenter->presentedViewController());
                return !s || (s->tutorialPageViewController() &&
                              s->tutorialPageViewController()->pagesBuilt());
            },
            10);
        settle(1);
        // The sheet is looked up afresh after settling, and the result is null if none is showing,
        // so callers check it before use.
        return dynamic_cast<OnboardingContainer*>(presenter->presentedViewController());
    }
    ui::AlertController* alert() {
        // Follows the presentation chain upwards from the root, so an alert lying over the sheet
        // is found too. Without a root the result is null.
        for (ui::ViewController* vc = root.get(); vc; vc = vc->presentedViewController())
            if (auto* a = dynamic_cast<ui::AlertController*>(vc)) return a;
        return nullptr;
    }

    std::shared_ptr<OnboardingHub> hub;
    std::shared_ptr<OnboardingAppDelegate> appDelegate;
    std::shared_ptr<services::RemoteConfig> config;
    std::shared_ptr<RemoteConfigIngest> ingest;
    std::shared_ptr<notify::RecordingNotificationPresenter> presenter;
    std::shared_ptr<notify::UserNotificationCenter> center;
    // Stays null until makeWindow() runs. A test that builds its own window must then name a
    // presenter and cannot rely on alert().
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::Window> window;
};

}  // namespace tunora::testing
