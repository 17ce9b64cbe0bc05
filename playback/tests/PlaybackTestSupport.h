/*
 * Gives playback tests a fixture that builds a player and a pre-roll gate for each test, installs
 * them as the shared instances and removes them afterwards. A test stores rows with radio(),
 * podcast() or episode(), turns one into a play request with playInfoOf() or episodeInfoOf() and
 * posts it with request(). The player answers with status notifications, which an observer
 * collects in statuses. The ad player merely records its calls, so a pre-roll that is asked for
 * does not end by itself.
 */
#pragma once
// A catalogue store on disk, a fresh player and pre-roll gate per test, and a recording ad
// player. Unit tests add the scripted engine and a virtual clock; loopback tests play for
// real on a fake sink.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backend/NetworkMonitor.h"
#include "catalogue/PlayingInfo.h"
#include "catalogue/tests/CatalogueTestSupport.h"
#include "foundation/NotificationQueue.h"
#include "foundation/UserDefaults.h"
#include "net/Reachability.h"
#include "playback/Player.h"
#include "playback/PrerollManager.h"
#include "services/AdViewController.h"
#include "services/PrerollStatusDelegate.h"
#include "testsupport/ScopedObserver.h"

namespace tunora::testing {

class RecordingAdPlayer : public services::AdViewController {
public:
    void startAdForStation(const foundation::Value& station) override {
        started.push_back(station["subdomain"].stringValue());
    }
    // Held weakly, so the recorder does not keep the delegate alive. A test that wants to report a
    // pre-roll's progress locks it first.
    void setPrerollStatusDelegate(std::weak_ptr<services::PrerollStatusDelegate> d) override {
        delegate = std::move(d);
    }
    void skipVideoAdWithReason(std::string_view reason) override { skipped.emplace_back(reason); }
    // The handler is dropped, so nothing goes on after a pre-roll unless the test brings it about.
    void setAfterPrerollCompletionHandler(std::function<void()>) override {}
    std::vector<std::string> started, skipped;
    std::weak_ptr<services::PrerollStatusDelegate> delegate;
};

// Describes one Stream row for radio(). Tests fill it by position as address, type and bit rate,
// so the order of the fields matters.
struct StreamSpec {
    std::string url;
    std::string contentType;
    long long bitRate = 0;
};

class PlaybackTest : public CatalogueTest {
protected:
    // Cleared before and after each test, as the standard defaults are shared by the whole
    // process. A test that writes any other key there has to clean it up itself.
    static constexpr const char* kTouchedKeys[] = {
        PrerollManager::RemainingAdFreeStreamStartsKey,
        PrerollManager::RemainingAdFreeStreamingSecondsKey,
        PrerollManager::StreamStartTimeKey,
        PrerollManager::RecentPrerollTimeStampKey,
        PrerollManager::PrerollStartTimeoutKey,
        Player::ArrayOfBlockingRadiosKey,
        Player::PlaybackSpeedKey,
        Player::AutoPlayKey,
        Player::LastStreamingDateKey,
        Player::AutoReconnectKey,
        Player::ReconnectRetriesKey,
        Player::UseAllStreamsKey,
        Player::LastStreamingErrorsKey,
        Player::StreamingViaWiFiOnlyKey,
    };

    // Wi-Fi unless a test says otherwise; the player reads it from the shared monitor.
    static void setNetwork(bool reachable, bool metered) {
        // The state is set first, then the monitor is asked for so that it exists, and the loop
        // runs dry so that a queued change has arrived before the test goes on.
        net::Reachability::setNetworkStateForTesting(reachable, metered);
        NetworkMonitor::sharedInstance();
        foundation::RunLoop::main().runUntilIdle();
    }

    void SetUp() override {
        CatalogueTest::SetUp();
        // The store follows the published status, as in the application.
        em->registerNotifications();
        // Reachable and not metered, and set before the player is made, so it does not start on
        // the network state of an earlier test.
        setNetwork(true, false);
        // The now-playing report goes nowhere but a closed loopback port.
        setenv("TUNORA_BACKEND_URL", "http://127.0.0.1:9/", 0);
        // Before the gate is created and started, so that it cannot pick up an allowance or time
        // stamp left by another test.
        for (const char* key : kTouchedKeys) defaults().removeObjectForKey(key);
        // No ad-free allowance unless a test grants one: a pre-roll is asked for.
        adPlayer = std::make_shared<RecordingAdPlayer>();
        gate = PrerollManager::create(adPlayer);
        gate->start();
        gate->setShowAlternativesHandler([this](std::shared_ptr<store::ManagedObject> s) {
            // A call without a station is noted as an empty string, so calls can still be counted.
            alternatives.push_back(s ? s->valueForKey("subdomain").stringValue() : "");
        });
        PrerollManager::setSharedInstanceForTesting(gate);
        player = std::make_shared<Player>();
        Player::setSharedInstanceForTesting(player);
        // Delivery on the posting thread runs the observer inside the post itself: a status is in
        // the list as soon as the post returns, without a turn of the main loop.
        statusToken = testsupport::ScopedObserver(
            foundation::NotificationCenter::defaultCenter(),
            PlayerNotification::StreamStatusChanged, nullptr,
            foundation::NotificationCenter::Delivery::PostingThread,
            [this](const foundation::Notification& n) {
                statuses.emplace_back(n.userInfo["subdomain"].stringValue(),
                                      n.userInfo["streamStatus"].integerValue());
            });
    }

    void TearDown() override {
        // First, so that statuses posted by the stop below are no longer recorded.
        statusToken.reset();
        Player::stop();
        // Work queued by the stop runs here, while the player and the gate are still in place;
        // their references are dropped only after that.
        foundation::RunLoop::main().runUntilIdle();
        Player::setSharedInstanceForTesting(nullptr);
        PrerollManager::setSharedInstanceForTesting(nullptr);
        player.reset();
        gate.reset();
        for (const char* key : kTouchedKeys) defaults().removeObjectForKey(key);
        net::Reachability::clearNetworkStateForTesting();
        CatalogueTest::TearDown();
    }

    static foundation::UserDefaults& defaults() {
        return foundation::UserDefaults::standardUserDefaults();
    }

    // Call it after the base SetUp, which clears both keys, and before the request that is to
    // start without a pre-roll.
    void grantAllowance(long long starts, double seconds) {
        defaults().setInteger(starts, PrerollManager::RemainingAdFreeStreamStartsKey);
        defaults().setDouble(seconds, PrerollManager::RemainingAdFreeStreamingSecondsKey);
    }

    // Passing false for hasValidStreams marks the station as having no valid streams even though
    // its rows are there.
    store::ManagedObjectPtr radio(const std::string& subdomain,
                                  const std::vector<StreamSpec>& streams,
                                  bool hasValidStreams = true) {
        store::ManagedObjectPtr station;
        main->performAndWait([&] {
            station = insert(main, "Station",
                             {{"subdomain", subdomain},
                              {"name", "Radio " + subdomain},
                              {"isPodcastStation", false}});
            station->setValueForKey("hasValidStreams", hasValidStreams);
            std::vector<store::ManagedObjectPtr> rows;
            for (const auto& s : streams)
                rows.push_back(insert(main, "Stream",
                                      {{"streamURL", s.url},
                                       {"contentType", s.contentType},
                                       {"bitRate", s.bitRate}}));
            station->setValueForKey("streamURLs", rows);
            // The rows have to be saved before a test uses them. A failed ASSERT leaves only the
            // lambda, not radio(), so the test is marked as failed but goes on.
            auto saved = main->save();
            ASSERT_TRUE(saved.ok()) << saved.error().description();
        });
        return station;
    }

    // Has no streams of its own; episodes are tied to it through their station relation.
    store::ManagedObjectPtr podcast(const std::string& subdomain) {
        store::ManagedObjectPtr station;
        main->performAndWait([&] {
            station = insert(main, "Station",
                             {{"subdomain", subdomain},
                              {"name", "Podcast " + subdomain},
                              {"isPodcastStation", true}});
            auto saved = main->save();
            ASSERT_TRUE(saved.ok()) << saved.error().description();
        });
        return station;
    }

    // publishedAt is in seconds since 1970.
    store::ManagedObjectPtr episode(
        const store::ManagedObjectPtr& podcastRow, const std::string& id, const std::string& url,
        double publishedAt,
        std::initializer_list<std::pair<const char*, foundation::Value>> extra = {}) {
        store::ManagedObjectPtr e;
        main->performAndWait([&] {
            e = insert(main, "PodcastEpisode",
                       {{"id", id},
                        {"title", "Episode " + id},
                        {"streamURL", url},
                        {"published", foundation::Date::fromTimeIntervalSince1970(publishedAt)}});
            // Set after the basic fields, so an entry can replace one of them, such as the title;
            // the station link follows and cannot be replaced this way.
            for (const auto& [k, v] : extra) e->setValueForKey(k, v);
            e->setValueForKey("station", podcastRow);
            auto saved = main->save();
            ASSERT_TRUE(saved.ok()) << saved.error().description();
        });
        return e;
    }

    // The play requests of a station and of an episode, built on the main context.
    foundation::Value playInfoOf(const store::ManagedObjectPtr& station) {
        foundation::Value info;
        // performAndWait() returns once the block has run, so the local captured by reference is
        // filled in before it is returned.
        main->performAndWait([&] { info = PlayingInfo::playInfo(station); });
        return info;
    }
    foundation::Value episodeInfoOf(const store::ManagedObjectPtr& episode) {
        foundation::Value info;
        main->performAndWait([&] { info = PlayingInfo::playInfoForEpisode(episode); });
        return info;
    }

    // The name picks the action while the dictionary stays the same: PauseNotification with the
    // same play info is the toggle.
    void request(const foundation::Value& playInfo,
                 const char* name = PlayRequest::PlayNotification) {
        foundation::NotificationCenter::defaultCenter().post(name, this, playInfo);
    }

    // Oldest first and with repeats, so back() is the latest status. It is empty for a station
    // that has not reported yet, so check that before calling back().
    std::vector<long long> statusesOf(const std::string& subdomain) const {
        std::vector<long long> out;
        for (const auto& [s, v] : statuses)
            if (s == subdomain) out.push_back(v);
        return out;
    }

    std::shared_ptr<RecordingAdPlayer> adPlayer;
    std::shared_ptr<PrerollManager> gate;
    std::shared_ptr<Player> player;
    std::vector<std::string> alternatives;
    std::vector<std::pair<std::string, long long>> statuses;
    // Declared after the lists its callback writes to, so it is destroyed before them.
    testsupport::ScopedObserver statusToken;
};

}  // namespace tunora::testing
