/*
 * Drives the car scene through a simulated head unit and keeps a record of the backend calls and
 * analytics events it causes. The fixture installs the recording doubles and resets process-wide
 * state first, then builds the scene and hands it to the simulator. Tests fill the main context
 * with the builder helpers, save, connect, and then read the screens through the top template.
 * Time moves only when a test or the simulator's waiter advances the main run loop, and played and
 * published dates count back from one fixed instant. Teardown disconnects before anything is
 * released.
 */
#pragma once
// The car scene on a store on disk and the virtual clock, connected through the head-unit
// simulator, with a backend client and analytics that record what the car asks for.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "../../catalogue/tests/CatalogueTestSupport.h"
#include "car/HeadUnitSimulator.h"
#include "car/ListImageRowItem.h"
#include "car/ListItem.h"
#include "car/ListTemplate.h"
#include "car/NowPlayingTemplate.h"
#include "car/TabBarTemplate.h"
#include "carplay/CarPlaySceneDelegate.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/Date.h"
#include "foundation/UserDefaults.h"
#include "media/NowPlayingInfoCenter.h"
#include "ui/Image.h"

namespace tunora::cartest {

// Turns backend requests into strings and answers none of them, so what the screens show comes
// from the store. The overrides differ in detail: most write a line, while a few do nothing so
// that image and batch lookups don't clutter the record.
class RecordingAPI : public testing::FakeRestAPI {
public:
    // Takes the lock because requests may come from a thread other than the test's.
    void record(std::string call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls.push_back(std::move(call));
    }
    // Returns a copy made under the lock, so a test can walk it while further calls are being
    // recorded.
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls;
    }
    // Counts the calls that begin with the prefix. A short prefix catches more than one kind:
    // "episode" also counts "episodes pod 0 20", while "episode " with its space does not. The
    // lock is taken inside snapshot(), and the mutex is not recursive, so it must not be held here
    // too.
    std::size_t count(const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& c : snapshot())
            if (c.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls.clear();
    }
    void fetchRadioTop100() override { record("top100"); }
    void fetchPodcastTop100() override { record("podcastTop100"); }
    void fetchLocalStationsCount(unsigned) override { record("local"); }
    void fetchPodcastsOfLocalStations() override { record("localPodcasts"); }
    void fetchStationListForSystemName(std::string_view name, std::string_view group, unsigned type,
                                       unsigned count, unsigned) override {
        // Gives "list H1 highlights 0 20" for type 0 and count 20. An empty group leaves two
        // spaces in a row, which an expected string has to repeat. The last argument is not
        // recorded.
        record("list " + std::string(name) + " " + std::string(group) + " " + std::to_string(type) +
               " " + std::to_string(count));
    }
    void fetchNowPlayingForStationSubdomains(const std::vector<std::string>& s) override {
        std::string joined;
        // The subdomains keep the order they were asked for, as in "nowPlaying radio-0,radio-1",
        // so a test that compares the text also checks the order.
        for (const auto& x : s) joined += (joined.empty() ? "" : ",") + x;
        record("nowPlaying " + joined);
    }
    void fetchPodcastEpisodesForPodcast(std::string_view p, unsigned offset,
                                        unsigned count) override {
        record("episodes " + std::string(p) + " " + std::to_string(offset) + " " +
               std::to_string(count));
    }
    void fetchStationForSubdomain(std::string_view s, unsigned type) override {
        record("station " + std::string(s) + " " + std::to_string(type));
    }
    void fetchEpisodeForId(std::string_view id) override { record("episode " + std::string(id)); }
    void fetchStationsForSubdomains(const std::vector<std::string>&, unsigned) override {}
    void fetchMissingImages(const foundation::Array&, std::string_view, bool,
                            std::string_view) override {}
    // Answers yes whatever the station and interval, and leaves no trace in the record.
    bool lastLogoCheckForStationSubdomain(std::string_view, double) override { return true; }
    // Public for direct reading, but without the lock; use snapshot() while requests may still
    // arrive.
    std::vector<std::string> calls;

private:
    std::mutex mutex_;
};

// Keeps the event names in the order they were logged and drops their parameters.
class RecordingAnalytics : public testing::FakeAnalytics {
public:
    void logEventWithName(std::string_view name, const foundation::Value&) override {
        events.emplace_back(name);
    }
    std::vector<std::string> events;
};

class CarTest : public testing::CatalogueTest {
protected:
    // The order matters: client, analytics and the shared singletons are in place before the scene
    // is built, so nothing it does at start can reach those of an earlier test.
    void SetUp() override {
        testing::CatalogueTest::SetUp();
        recording = std::make_shared<RecordingAPI>();
        useClient(recording);
        carAnalytics = std::make_shared<RecordingAnalytics>();
        TNRAnalyticsHelper::setSharedInstanceForTesting(carAnalytics);
        media::NowPlayingInfoCenter::defaultCenter().resetForTesting();
        ui::Image::setResourceDirectories(
            {foundation::Bundle::mainBundle().resourcePath() + "/images"});
        car::NowPlayingTemplate::sharedTemplate()->updateNowPlayingButtons({});
        // User defaults outlive a single test, so values left under these keys would change what
        // the next one shows.
        for (const char* key : {"TNRCarUser", "AdfreeRadios", "LocalCity"})
            foundation::UserDefaults::standardUserDefaults().removeObjectForKey(key);
        scene = std::make_shared<CarPlaySceneDelegate>();
        unit = std::make_unique<car::HeadUnitSimulator>(scene);
        // When the simulator has to wait, it moves the virtual clock instead of sleeping.
        unit->setWaiter([this](double s) { advance(s); });
    }
    void TearDown() override {
        // Disconnects while the scene still exists, then lets queued work finish before the
        // simulator and the scene go. The base class comes last, since that work may still use the
        // store. The check covers a setup that stopped before the simulator was made.
        if (unit) unit->disconnect();
        settle();
        unit.reset();
        scene.reset();
        car::NowPlayingTemplate::sharedTemplate()->updateNowPlayingButtons({});
        testing::CatalogueTest::TearDown();
    }

    void settle() { foundation::RunLoop::main().runUntilIdle(); }
    // Moves virtual time on in steps of a tenth of a second, running what each queues.
    void advance(double seconds) {
        auto& loop = foundation::RunLoop::main();
        // Work already queued runs before time moves, so a timer it starts is measured from now
        // and not from the first step.
        loop.runUntilIdle();
        // Adding 0.5 rounds to the nearest tenth: 5 gives 50 steps, 0.25 gives 3, and 0.04 gives
        // none, which only runs what is already queued.
        const int steps = int(seconds * 10 + 0.5);
        for (int i = 0; i < steps; ++i) {
            loop.advance(0.1);
            loop.runUntilIdle();
        }
    }
    void connect() {
        unit->connect();
        settle();
    }

    // Inserts into the main context without saving. An empty name leaves the attribute unset,
    // which is not the same as storing an empty string.
    store::ManagedObjectPtr station(const std::string& subdomain, const std::string& name,
                                    bool podcast = false) {
        auto s = main->insertNewObjectForEntityForName("Station");
        s->setValueForKey("subdomain", foundation::Value(subdomain));
        if (!name.empty()) s->setValueForKey("name", foundation::Value(name));
        s->setValueForKey("isPodcastStation", foundation::Value(podcast));
        return s;
    }
    // An episode of a podcast, published `daysAgo` days before the clock's now (none: undated).
    store::ManagedObjectPtr episode(const store::ManagedObjectPtr& podcast, const std::string& id,
                                    std::optional<double> daysAgo,
                                    const std::string& duration = "") {
        auto e = main->insertNewObjectForEntityForName("PodcastEpisode");
        e->setValueForKey("id", foundation::Value(id));
        e->setValueForKey("title", foundation::Value("Episode " + id));
        e->setValueForKey("streamURL", foundation::Value("http://127.0.0.1:9/" + id + ".mp3"));
        // Tests whether a value was given, not whether it is nonzero, so 0 days means published
        // right now. For 2 days the date is 1,700,000,000 - 172,800 = 1,699,827,200.
        if (daysAgo)
            e->setValueForKey("published",
                              foundation::Value(foundation::Date::fromTimeIntervalSince1970(
                                  1'700'000'000 - *daysAgo * 86400)));
        if (!duration.empty()) e->setValueForKey("duration", foundation::Value(duration));
        e->setValueForKey("station", podcast);
        return e;
    }
    // Sets the time only; a part-played episode also needs its lastPlayedPosition. A larger
    // secondsAgo means played longer ago.
    void markPlayed(const store::ManagedObjectPtr& o, double secondsAgo) {
        o->setValueForKey("lastPlayed",
                          foundation::Value(foundation::Date::fromTimeIntervalSince1970(
                              1'700'000'000 - secondsAgo)));
    }
    // A stored station list (top lists, the ad-free set, highlight lists).
    store::ManagedObjectPtr stationList(const std::string& systemName,
                                        std::vector<store::ManagedObjectPtr> stations,
                                        const std::string& name = "", const std::string& group = "",
                                        int position = 0) {
        auto l = main->insertNewObjectForEntityForName("StationList");
        l->setValueForKey("systemName", foundation::Value(systemName));
        if (!name.empty()) l->setValueForKey("name", foundation::Value(name));
        // The position is stored only along with a group; without one, the argument is ignored and
        // the model's default of 0 stays.
        if (!group.empty()) {
            l->setValueForKey("dynamicGroup", foundation::Value(group));
            l->setValueForKey("dynamicGroupPosition", foundation::Value(position));
        }
        // The relationship is ordered, so the vector's order is the order of the list.
        l->setValueForKey("stations", stations);
        return l;
    }
    // A failed save is recorded as a fatal failure but returns from this helper only, so the
    // calling test carries on.
    void save() { ASSERT_TRUE(main->save().ok()); }

    std::vector<std::string> sectionHeaders(const car::ListTemplate& list) {
        std::vector<std::string> out;
        // A section without a header gives "-", so entries keep the same index as their sections.
        for (const auto& s : list.sections()) out.push_back(s.header().value_or("-"));
        return out;
    }
    // A section that does not exist gives an empty list, just like one without rows.
    std::vector<std::string> rowTexts(const car::ListTemplate& list, std::size_t section) {
        std::vector<std::string> out;
        if (section >= list.sections().size()) return out;
        for (const auto& r : list.sections()[section].items()) out.push_back(r->text());
        return out;
    }
    // Null when the top screen is not a list, for example while now playing is open.
    std::shared_ptr<car::ListTemplate> top() {
        return std::dynamic_pointer_cast<car::ListTemplate>(
            unit->interfaceController()->topTemplate());
    }

    std::shared_ptr<RecordingAPI> recording;
    std::shared_ptr<RecordingAnalytics> carAnalytics;
    std::shared_ptr<CarPlaySceneDelegate> scene;
    std::unique_ptr<car::HeadUnitSimulator> unit;
};

}  // namespace tunora::cartest
