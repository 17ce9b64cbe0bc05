/*
 * Gives the push tests a fixture whose doubles turn navigation and playback into lists of short
 * texts that a test can compare. The fixture empties the user defaults, then installs the hub and
 * the application delegate as the shared instances, so code that looks them up reaches the
 * doubles. The delegate and its tab bar write into one list, which keeps the order of pages and
 * plays across both. Events and attributes go to the hub's own lists, under a lock.
 */
#pragma once
// The push side of the application delegate on a real catalogue store on disk, with the
// catalogue test's virtual clock: an application delegate that records the pages it opens and the
// plays it asks for (and still runs the real play path), a tab bar that records the detail pages,
// and a measurement hub that records events and push-provider attributes.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../catalogue/tests/CatalogueTestSupport.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"

namespace tunora::pushtest {

// These are the process-wide defaults, so what one test writes would reach the next if SetUp did
// not clear it.
inline foundation::UserDefaults& defaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

class RecordingHub : public TNRAnalyticsHelper {
public:
    RecordingHub() : TNRAnalyticsHelper(Options{false, false, foundation::Value::dictionary()}) {}
    void logEventWithName(std::string_view name, const foundation::Value& parameters) override {
        std::lock_guard lock(mutex);
        events.emplace_back(std::string(name), parameters);
    }
    // The pair is stored with the attribute first, the reverse of the parameter order.
    void trackAirshipString(std::string_view value, std::string_view attribute) override {
        std::lock_guard lock(mutex);
        attributes.emplace_back(std::string(attribute), std::string(value));
    }
    void trackAirshipNumber(long long number, std::string_view attribute) override {
        std::lock_guard lock(mutex);
        attributes.emplace_back(std::string(attribute), std::to_string(number));
    }
    // Both questions are answered from the one flag, so a test cannot set them apart.
    bool isDebugRunOrTestDevice() override { return testDevice; }
    bool isTestDevice() override { return testDevice; }
    // Returns copies in the order they were logged, so index 0 is the earliest event of that name.
    std::vector<foundation::Value> eventsNamed(std::string_view name) {
        std::lock_guard lock(mutex);
        std::vector<foundation::Value> found;
        for (const auto& [n, p] : events)
            if (n == name) found.push_back(p);
        return found;
    }
    bool testDevice = false;
    std::mutex mutex;
    std::vector<std::pair<std::string, foundation::Value>> events;
    std::vector<std::pair<std::string, std::string>> attributes;
};

class RecordingTabs : public TabBarController {
public:
    // Keeps a reference to the owner's list, which must therefore live as long as the tab bar is
    // used.
    explicit RecordingTabs(std::vector<std::string>& calls) : calls_(calls) {}
    void showStationForSubdomain(std::string_view subdomain, unsigned type) override {
        calls_.push_back("page " + std::string(subdomain) + " " + std::to_string(type));
    }
    void showEpisodeWithId(std::string_view episodeId) override {
        calls_.push_back("episode page " + std::string(episodeId));
    }

private:
    std::vector<std::string>& calls_;
};

class PushApp : public TNRAppDelegate {
public:
    std::shared_ptr<store::ManagedObjectContext> managedObjectContext() override { return context; }
    std::shared_ptr<TabBarController> tabBarController() override { return tabs; }
    bool cmpAllowsPushProvider() override { return consent; }
    // Recorded before the real play path runs, so anything that path records comes after this
    // entry.
    void playStationWithSubdomain(std::string_view s, unsigned type) override {
        calls.push_back("play " + std::string(s) + " " + std::to_string(type));
        TNRAppDelegate::playStationWithSubdomain(s, type);
    }
    void playEpisodeWithId(std::string_view id) override {
        calls.push_back("play episode " + std::string(id));
        TNRAppDelegate::playEpisodeWithId(id);
    }
    void showStationForSubdomain(std::string_view s, unsigned type) override {
        calls.push_back("show " + std::string(s) + " " + std::to_string(type));
    }
    // Joins the route name and the argument, as in "showDiscoverGenre rock". A search scope is
    // left out, so tests have to check it elsewhere.
    void openPageTarget(const TNRPushActions::PageTarget& page) override {
        calls.push_back(std::string(TNRPushActions::routeName(page.route)) +
                        (page.argument ? " " + *page.argument : std::string()));
    }
    void showMatchList() override { calls.push_back("showDiscoverBundesliga"); }
    // The football client's fetch stands in as `matchesFetch` (nothing stored by default).
    void fetchMatchStations(std::function<void()> then) override {
        // The hook runs before the continuation, so rows it stores are there when the routing
        // resumes. The continuation is called even without a hook; otherwise the waiting action
        // would never go on.
        calls.push_back("fetch matches");
        if (matchesFetch) matchesFetch();
        then();
    }
    std::function<void()> matchesFetch;
    void showMiniPlayer() override { calls.push_back("showStickyPlayer"); }
    void handleAlarmClockNotification() override { calls.push_back("alarm"); }

    // Must stay declared above the tab bar, whose initialiser takes a reference to it.
    std::vector<std::string> calls;
    std::shared_ptr<store::ManagedObjectContext> context;
    std::shared_ptr<RecordingTabs> tabs = std::make_shared<RecordingTabs>(calls);
    bool consent = true;
};

class PushTest : public testing::CatalogueTest {
protected:
    void SetUp() override {
        // The base comes first because it prepares the store context that the delegate is given
        // below.
        CatalogueTest::SetUp();
        // The keys are read into a local value first, and the removal then walks that value rather
        // than the defaults it is changing.
        const foundation::Value stored = defaults().persistentDomain();
        if (const auto* d = stored.ifDictionary())
            for (const auto& [key, value] : *d) defaults().removeObjectForKey(key);
        hub = std::make_shared<RecordingHub>();
        TNRAnalyticsHelper::setSharedInstanceForTesting(hub);
        app = std::make_shared<PushApp>();
        app->context = main;
        TNRAppDelegate::setSharedInstanceForTesting(app);
    }
    void TearDown() override {
        // Finishes queued work while the delegate and the store still exist, then gives up the
        // delegate before the base takes the store down.
        foundation::RunLoop::main().runUntilIdle();
        app.reset();
        CatalogueTest::TearDown();
    }

    // A station row saved to disk.
    void storeStation(const std::string& subdomain, bool isBundesliga = false) {
        // The name follows a fixed pattern, and the match flag decides whether the routing opens
        // the match list or the station's page.
        insert(main, "Station",
               {{"subdomain", foundation::Value(subdomain)},
                {"name", foundation::Value("Name of " + subdomain)},
                {"isBundesliga", foundation::Value(isBundesliga)}});
        ASSERT_TRUE(main->save().ok());
    }

    std::shared_ptr<RecordingHub> hub;
    std::shared_ptr<PushApp> app;
};

}  // namespace tunora::pushtest
