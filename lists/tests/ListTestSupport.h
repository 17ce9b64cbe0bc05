/*
 * Swaps in a client that writes each request it overrides as one line of text, so that a test can
 * check what a list module asked for. Set-up installs that client and points the stream status and
 * the device model at test values; tear-down empties the window first and only then takes those
 * sources away. In between, a test inserts stations, configures a module, shows it in the window
 * and settles the run loop, which drains pending work or moves the virtual clock on by whole
 * seconds. After that it reads the module itself or the recorded lines.
 */
#pragma once
// A list module on a store on disk, the virtual clock and a window of phone size, with a
// backend client that records what the module asks for instead of sending it.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "../../catalogue/tests/CatalogueTestSupport.h"
#include "catalogue/EntityManager.h"
#include "foundation/RunLoop.h"
#include "lists/PlayableTableVC.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "toolkit/TNRDeviceModel.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

namespace tunora::liststest {

// Each line begins with a word for the request, followed by its arguments with single spaces
// between them, so that tests can match on the beginning.
class RecordingAPI : public RadioRestAPI {
public:
    // The lock lets a request arrive on another thread while the test thread is taking a snapshot.
    void record(std::string call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::move(call));
    }
    // Returns a copy, so that the caller can walk through it without holding the lock while more
    // calls come in.
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    // rfind with position 0 matches only at the start of a line. A prefix also covers longer
    // words: "local" would count "localPodcasts" as well as "local 50", so pass enough of the line
    // to tell them apart. An empty prefix counts every line.
    std::size_t count(const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& c : snapshot())
            if (c.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    void fetchRadioTop100() override { record("top100"); }
    void fetchPodcastTop100() override { record("podcastTop100"); }
    void fetchLocalStationsCount(unsigned count) override {
        record("local " + std::to_string(count));
    }
    void fetchPodcastsOfLocalStations() override { record("localPodcasts"); }
    void fetchSimilarStationsForStation(std::string_view s, unsigned count,
                                        unsigned offset) override {
        record("similar " + std::string(s) + " " + std::to_string(count) + " " +
               std::to_string(offset));
    }
    void fetchFamilyStationsForStation(std::string_view s, unsigned count,
                                       unsigned offset) override {
        record("family " + std::string(s) + " " + std::to_string(count) + " " +
               std::to_string(offset));
    }
    void fetchNowPlayingForStationSubdomains(const std::vector<std::string>& s) override {
        std::string joined;
        // The comma goes in only once there is text before it: "a" and "b" give "a,b", and an
        // empty list leaves just "nowPlaying " with its trailing space.
        for (const auto& x : s) joined += (joined.empty() ? "" : ",") + x;
        record("nowPlaying " + joined);
    }
    void searchStationsQuery(std::string_view q, unsigned type, unsigned count,
                             unsigned offset) override {
        record("search " + std::string(q) + " " + std::to_string(type) + " " +
               std::to_string(count) + " " + std::to_string(offset));
    }
    void searchEpisodesQuery(std::string_view q, unsigned count, unsigned offset) override {
        record("searchEpisodes " + std::string(q) + " " + std::to_string(count) + " " +
               std::to_string(offset));
    }
    // Here the offset comes before the count, in the parameters and in the line, the reverse of
    // the search calls above.
    void fetchPodcastEpisodesForPodcast(std::string_view p, unsigned offset,
                                        unsigned count) override {
        record("episodes " + std::string(p) + " " + std::to_string(offset) + " " +
               std::to_string(count));
    }
    // The two unnamed parameters are not recorded, so calls that differ only in those look the
    // same.
    void searchStationsForSystemTag(std::string_view tag, std::string_view, unsigned,
                                    std::string_view tagType, unsigned type, unsigned count,
                                    unsigned offset) override {
        record("tag " + std::string(tag) + " " + std::string(tagType) + " " + std::to_string(type) +
               " " + std::to_string(count) + " " + std::to_string(offset));
    }
    void resetThrottlingForURLsContaining(std::string_view text) override {
        record("resetThrottling " + std::string(text));
    }
    // No subdomain and an empty one give the same line.
    void fetchMissingPodcastEpisodesForStationSubdomain(std::optional<std::string> p) override {
        record("missingEpisodes " + p.value_or(""));
    }
    void fetchMissingImages(const foundation::Array&, std::string_view, bool,
                            std::string_view subdomain) override {
        record("missingImages " + std::string(subdomain));
    }
    void fetchStationForSubdomain(std::string_view s, unsigned type) override {
        record("station " + std::string(s) + " " + std::to_string(type));
    }
    // Only the first subdomain is recorded; an empty list leaves two spaces in a row before the
    // type.
    void fetchStationsForSubdomains(const std::vector<std::string>& s, unsigned type) override {
        record("stations " + (s.empty() ? std::string() : s.front()) + " " + std::to_string(type));
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

// The base fixture brings the store context and the clock's environment; this one adds the window,
// the recorder and builders for modules and stations.
class ListTest : public testing::CatalogueTest {
protected:
    void SetUp() override {
        testing::CatalogueTest::SetUp();
        PlayableTableVC::registerScenes();
        recording = std::make_shared<RecordingAPI>();
        useClient(recording);
        // The function reads the member at each call, so a test may change streamStatus while a
        // module is showing.
        PlayableTableVC::setStreamStatusSourceForTesting([this] { return streamStatus; });
        // The cache is static and would carry logos over from an earlier test in the same process.
        PlayableTableVC::clearStationLogoCache();
        setFastDevice(true);
    }
    // The order matters: the modules leave the navigation controller and the window, and settle()
    // runs what they still had pending, while the test sources and the store exist. The stream
    // status source holds `this` and so must be gone before the fixture is.
    void TearDown() override {
        if (nav) nav->setViewControllers({}, false);
        window->setRootViewController(nullptr);
        nav.reset();
        settle();
        PlayableTableVC::setStreamStatusSourceForTesting(nullptr);
        TNRDeviceModel::setDeviceNameSourceForTesting(nullptr);
        TNRDeviceModel::resetFastDeviceForTesting();
        testing::CatalogueTest::TearDown();
    }

    // A fast device answers the model "iPhone14,2"; a slow one "iPhone7,2".
    void setFastDevice(bool fast) {
        TNRDeviceModel::setDeviceNameSourceForTesting(
            [fast] { return std::string(fast ? "iPhone14,2" : "iPhone7,2"); });
        // The reset comes after the new source, so that the next answer is worked out from the new
        // name.
        TNRDeviceModel::resetFastDeviceForTesting();
    }

    // With 0 only the work already due runs. Otherwise the clock moves one second at a time and
    // the loop drains after each, so that work started by one second's timer is done before the
    // next.
    void settle(int seconds = 0) {
        auto& loop = foundation::RunLoop::main();
        loop.runUntilIdle();
        for (int i = 0; i < seconds; ++i) {
            loop.advance(1);
            loop.runUntilIdle();
        }
    }

    // The object lives unsaved in the main context until save() is called.
    store::ManagedObjectPtr station(const std::string& subdomain, const std::string& name,
                                    bool podcast = false) {
        auto s = main->insertNewObjectForEntityForName("Station");
        s->setValueForKey("subdomain", foundation::Value(subdomain));
        s->setValueForKey("name", foundation::Value(name));
        s->setValueForKey("isPodcastStation", foundation::Value(podcast));
        return s;
    }
    // Subdomains run from "station-0" upwards. Names ignore the prefix, so two batches with
    // different prefixes share names but not subdomains.
    std::vector<store::ManagedObjectPtr> stations(int n, const std::string& prefix = "station") {
        std::vector<store::ManagedObjectPtr> out;
        for (int i = 0; i < n; ++i)
            out.push_back(
                station(prefix + "-" + std::to_string(i), "Station " + std::to_string(i)));
        return out;
    }
    // ASSERT_TRUE leaves only this helper: after a failed save the test is marked as failed but
    // goes on.
    void save() {
        auto saved = main->save();
        ASSERT_TRUE(saved.ok());
    }

    // Shows a module in the window inside a navigation controller and lets it appear.
    std::shared_ptr<PlayableTableVC> show(std::shared_ptr<PlayableTableVC> module) {
        // A second call in the same test replaces the controller, and the earlier module leaves
        // the window with it.
        nav = ui::NavigationController::create(module);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        settle();
        // Layout creates the rows and may post more work, hence a settle on either side.
        module->view()->layoutIfNeeded();
        settle();
        return module;
    }

    // A long list over rows handed in directly, without entity or predicate. Tests that need the
    // short version switch the flag off afterwards.
    std::shared_ptr<PlayableTableVC> stationList(std::vector<store::ManagedObjectPtr> rows) {
        auto module = PlayableTableVC::instantiate();
        module->setModuleListType(21);
        module->setModuleContentType(1);
        module->setListName("Stations");
        module->setFetchLimit(100);
        module->setIsLongVersion(true);
        module->setPlayableElements(PlayableElements(std::move(rows)));
        return module;
    }

    unsigned streamStatus = 0;
    std::shared_ptr<RecordingAPI> recording;
    ui::Window::Ptr window = ui::Window::create({0, 0, 390, 844});
    std::shared_ptr<ui::NavigationController> nav;
};

}  // namespace tunora::liststest
