/*
 * Each SetUp clears the stored settings and then installs new doubles as the process-wide shared
 * instances, which is how the code under test reaches them without being handed anything. A test
 * then makes rows through the helpers, runs the code and reads the counters and lists the doubles
 * kept. The row helpers insert and save in the main context, so a row is on disk before the helper
 * returns. Two cloud stores over one folder stand for two devices, each with its own state file.
 * TearDown stops cloud syncing and drains the main run loop before it takes the shared player and
 * widget away.
 */
#pragma once
// Shared by the mirror, clean-up and import tests: a player, widget feed, backend client and
// application delegate that record what the store asks of them, a private cloud store, and
// standard defaults cleared of every key these tests touch.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CatalogueTestSupport.h"
#include "foundation/KeyValueCloudStore.h"
#include "foundation/UserDefaults.h"
#include "playback/Player.h"
#include "playback/WidgetContentLoader.h"
#include "store/MutableOrderedSet.h"

namespace tunora::testing {

// Both rows start out null, so a test that sets neither presents a player with no current item. A
// test assigns station or episode directly, and the getters hand back that same object.
class RecordingPlayer : public Player {
public:
    std::shared_ptr<store::ManagedObject> stationMO() const override { return station; }
    std::shared_ptr<store::ManagedObject> episodeMO() const override { return episode; }
    void restoreConfig() override {
        ++restores;
        // Keeps the thread of the latest call, so a test can check where the restore ran; a
        // further call overwrites it.
        restoredOnThread = std::this_thread::get_id();
    }
    std::shared_ptr<store::ManagedObject> station;
    std::shared_ptr<store::ManagedObject> episode;
    // Atomic so that a test can poll it while another thread calls restoreConfig.
    std::atomic<int> restores{0};
    std::thread::id restoredOnThread;
};

class RecordingWidget : public WidgetContentLoader {
public:
    void reloadWidgetContent() override { ++reloads; }
    std::atomic<int> reloads{0};
};

// Flattens batches into single entries: a call with {"a", "b"} and type 1 appends ("a", 1) and
// ("b", 1). Where one batch ended and the next began is not kept. The lists grow under the
// inherited mutex, so a test should hold it too while requests may still arrive.
class BatchRestAPI : public FakeRestAPI {
public:
    void fetchStationsForSubdomains(const std::vector<std::string>& subdomains,
                                    unsigned type) override {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& s : subdomains) batchStationRequests.emplace_back(s, type);
    }
    void fetchEpisodesForIds(const std::vector<std::string>& ids) override {
        std::lock_guard<std::mutex> lock(mutex);
        batchEpisodeRequests.insert(batchEpisodeRequests.end(), ids.begin(), ids.end());
    }
    std::vector<std::pair<std::string, unsigned>> batchStationRequests;
    std::vector<std::string> batchEpisodeRequests;
};

class RecordingAnalytics : public FakeAnalytics {
public:
    bool isDebugRunOrTestDevice() override { return testDevice; }
    // Starts false for each test, as SetUp makes a new object; set it before running code that
    // branches on the device kind.
    bool testDevice = false;
};

class CloudAppDelegate : public FakeAppDelegate {
public:
    void showToast(std::string_view message, double duration, std::string_view title, bool,
                   int) override {
        // The title is stored first although the call passes the message first. Both views are
        // copied into strings, because a view need not outlive the call.
        toasts.push_back({std::string(title), std::string(message), duration});
    }
    struct Toast {
        std::string title;
        std::string message;
        double duration;
    };
    std::vector<Toast> toasts;
};

class MirrorTest : public CatalogueTest {
protected:
    void SetUp() override {
        // The base runs first, so whatever delegate, client or analytics it sets up is replaced by
        // the ones installed below.
        CatalogueTest::SetUp();
        // Keys are removed rather than set to false or empty, so code that tells a missing key
        // from a stored one sees a first launch.
        for (const char* key : kTouchedKeys) defaults().removeObjectForKey(key);
        for (const auto& key : EntityManager::userSettingsKeys())
            defaults().removeObjectForKey(key);
        cloudDelegate = std::make_shared<CloudAppDelegate>();
        TNRAppDelegate::setSharedInstanceForTesting(cloudDelegate);
        cloudFolder = foundation::paths::dataHome() + "/cloud";
        cloud = std::make_shared<foundation::KeyValueCloudStore>(
            cloudFolder, foundation::paths::dataHome() + "/cloud-state-this.plist");
        // The delegate and the test body share this one store, so a value the test sets through
        // cloud is seen by code that asks the delegate.
        cloudDelegate->setCloudStore(cloud);
        player = std::make_shared<RecordingPlayer>();
        Player::setSharedInstanceForTesting(player);
        widget = std::make_shared<RecordingWidget>();
        WidgetContentLoader::setSharedInstanceForTesting(widget);
        recordingApi = std::make_shared<BatchRestAPI>();
        useClient(recordingApi);
        recordingAnalytics = std::make_shared<RecordingAnalytics>();
        TNRAnalyticsHelper::setSharedInstanceForTesting(recordingAnalytics);
    }

    void TearDown() override {
        // Order matters: syncing stops first, then work already queued on the main loop runs while
        // the player and widget doubles are still installed. Clearing them earlier would let that
        // work run without them. The base is torn down last.
        cloudDelegate->unRegisterForCloudSync();
        foundation::RunLoop::main().runUntilIdle();
        Player::setSharedInstanceForTesting(nullptr);
        WidgetContentLoader::setSharedInstanceForTesting(nullptr);
        player.reset();
        cloud.reset();
        CatalogueTest::TearDown();
    }

    static foundation::UserDefaults& defaults() {
        return foundation::UserDefaults::standardUserDefaults();
    }
    // Goes through the delegate, so it can be used only once SetUp has created it.
    std::shared_ptr<foundation::UserDefaults> group() { return cloudDelegate->sharedDefaults(); }

    // Another device on the same cloud folder.
    std::unique_ptr<foundation::KeyValueCloudStore> otherDevice() {
        // Only the folder is shared. The separate state file keeps what this store has noted
        // locally apart from the fixture's own store. The caller owns the result, and cloudFolder
        // must already be set.
        return std::make_unique<foundation::KeyValueCloudStore>(
            cloudFolder, foundation::paths::dataHome() + "/cloud-state-other.plist");
    }

    // A named radio station (unnamed ones are not recents) saved in the main context.
    ManagedObjectPtr radio(
        const std::string& subdomain,
        std::initializer_list<std::pair<const char*, foundation::Value>> values = {}) {
        return savedStation(subdomain, false, values);
    }

    ManagedObjectPtr podcast(
        const std::string& subdomain,
        std::initializer_list<std::pair<const char*, foundation::Value>> values = {}) {
        return savedStation(subdomain, true, values);
    }

    // The given values are applied after the standard ones and so win: radio("a") is named "Radio
    // a", while radio("a", {{"name", "Z"}}) is named "Z".
    ManagedObjectPtr savedStation(
        const std::string& subdomain, bool isPodcast,
        std::initializer_list<std::pair<const char*, foundation::Value>> values) {
        ManagedObjectPtr station;
        // Blocks until the lambda has finished, which makes the capture by reference valid and
        // sets station before it is returned.
        main->performAndWait([&] {
            station = insert(
                main, "Station",
                {{"subdomain", foundation::Value(subdomain)},
                 {"name", foundation::Value((isPodcast ? "Podcast " : "Radio ") + subdomain)},
                 {"isPodcastStation", foundation::Value(isPodcast)}});
            for (const auto& [key, value] : values) station->setValueForKey(key, value);
            EXPECT_TRUE(main->save().ok());
        });
        return station;
    }

    // Here the id argument is applied last and beats an "id" among the values, the reverse of
    // savedStation. An empty id leaves the field as the values gave it, or unset.
    ManagedObjectPtr episode(
        const std::string& id,
        std::initializer_list<std::pair<const char*, foundation::Value>> values = {}) {
        ManagedObjectPtr e;
        main->performAndWait([&] {
            e = insert(main, "PodcastEpisode", values);
            if (!id.empty()) e->setValueForKey("id", foundation::Value(id));
            EXPECT_TRUE(main->save().ok());
        });
        return e;
    }

    foundation::Date now() const { return foundation::Clock::current().now(); }
    // ago(60) is one minute before the current clock reading, and a negative argument gives a
    // future date. The clock is read on each call, so results shift once a test advances it.
    foundation::Value ago(double seconds) const {
        return foundation::Value(now().dateByAddingTimeInterval(-seconds));
    }

    // Anything that is not an array gives an empty vector, so a missing key and an empty array
    // look the same here. Order is kept.
    static std::vector<std::string> strings(const foundation::Value& array) {
        std::vector<std::string> out;
        if (const auto* items = array.ifArray())
            for (const auto& item : *items) out.push_back(item.stringValue());
        return out;
    }

    // Rows are read inside the main context's own block, in the order of the set. No set at all
    // and an empty set both give an empty vector.
    std::vector<std::string> subdomainsOf(const std::optional<store::MutableOrderedSet>& set) {
        std::vector<std::string> out;
        main->performAndWait([&] {
            if (set)
                for (const auto& o : set->array())
                    out.push_back(o->valueForKey("subdomain").stringValue());
        });
        return out;
    }

    // The loops in SetUp clear just these keys and those from userSettingsKeys. A test that writes
    // some other key should add it here, or its value may reach the next test.
    static constexpr const char* kTouchedKeys[] = {"RadioFavoriteSubdomains",
                                                   "PodcastFavoriteSubdomains",
                                                   "EpisodesUserPlaylistIds",
                                                   "PodcastPushSubdomains",
                                                   "recentStationsSubdomains",
                                                   "recentEpisodesMetaData",
                                                   "TNRAppHadRadioFavoritesOnce",
                                                   "TNRAppHadPodcastFavoritesOnce",
                                                   "TNRAppHadEpisodeFavoritesOnce",
                                                   "TNRAppHadPushPodcastsOnce",
                                                   "PlayerActiveSubdomain",
                                                   "PlayerActiveEpisodeId",
                                                   "PlayerActiveEpisodePlayPosition",
                                                   "recentStationSubdomain",
                                                   "recentPodcastSubdomain",
                                                   "NeedToImportFavorites",
                                                   "TNRIsFirstRadioFavorite",
                                                   "TNRIsFirstPodcastFavorite",
                                                   "TNRIsFirstEpisodeFavorite",
                                                   "TNRNeedToSendPodcastNewEpisodeSubscriptions",
                                                   "TNRiCloudSync",
                                                   "TNRAutoDelete"};

    std::string cloudFolder;
    std::shared_ptr<foundation::KeyValueCloudStore> cloud;
    std::shared_ptr<CloudAppDelegate> cloudDelegate;
    std::shared_ptr<RecordingPlayer> player;
    std::shared_ptr<RecordingWidget> widget;
    std::shared_ptr<BatchRestAPI> recordingApi;
    std::shared_ptr<RecordingAnalytics> recordingAnalytics;
};

}  // namespace tunora::testing
