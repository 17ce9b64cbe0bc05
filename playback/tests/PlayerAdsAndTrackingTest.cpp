// What the player tells the ads client and when it asks for the tracking permission, on the
// scripted engine and virtual time.
#include <gtest/gtest.h>

#include "PlaybackTestSupport.h"
#include "av/ScriptedEngine.h"
#include "foundation/Clock.h"
#include "measurement/TNRTrackingPermission.h"
#include "services/MobileAds.h"
#include "services/TrackingManager.h"

namespace tunora::testing {
namespace {

constexpr const char* kStream = "http://127.0.0.1:9/streams/one.mp3";
constexpr const char* kRemaining = "TNRRemainingSuccessfulStreamStartsBeforeAskingATT";

class PlayerAdsAndTrackingTest : public PlaybackTest {
protected:
    // The call log and the alert flag belong to shared objects that outlive a test. Without this
    // reset, requests made in an earlier test would be added to the count here.
    void SetUp() override {
        PlaybackTest::SetUp();
        engine = std::make_shared<av::ScriptedEngine>();
        av::ScriptedEngine::install(engine);
        grantAllowance(100, 100000);  // no pre-roll in the way
        services::TrackingManager::callLog().clear();
        TNRTrackingPermission::sharedInstance().setTrackingPermissionAlertIsActive(false);
    }
    // The base class tears down while the scripted engine is still installed, so whatever it does
    // to the player still meets that engine; the engine is taken out afterwards.
    void TearDown() override {
        for (const char* key : {"CmpAllowsTracking", kRemaining, "TNRSecondsDelayForATT"})
            defaults().removeObjectForKey(key);
        PlaybackTest::TearDown();
        av::ScriptedEngine::install(nullptr);
    }
    // Work already queued has to run before time moves, since it sets the timers that the advance
    // is meant to fire. The second drain runs what those timers queued.
    void settle(double seconds = 1.0) {
        auto& loop = foundation::RunLoop::main();
        loop.runUntilIdle();
        loop.advance(seconds);
        loop.runUntilIdle();
    }
    // One successful start, then a pause.
    void startAndPause(const foundation::Value& info) {
        request(info);
        settle();
        // A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_EQ(player->playState(), Player::PlayStatePlaying);
        Player::pause();
        settle(0);
    }
    std::size_t trackingRequests() {
        return services::TrackingManager::callLog().count("requestTrackingAuthorization");
    }

    foundation::ScopedVirtualClock clock;
    std::shared_ptr<av::ScriptedEngine> engine;
};

TEST_F(PlayerAdsAndTrackingTest, TheAdsClientHearsWhenPlaybackStartsAndPauses) {
    auto& manager = services::MobileAds::sharedInstance().audioVideoManager();
    // Cleared first, so that the true expected below has to come from the start.
    manager.setAudioSessionIsApplicationManaged(false);
    auto station = radio("ads", {{kStream, "audio/mpeg", 128}});
    request(playInfoOf(station));
    settle();
    ASSERT_EQ(player->playState(), Player::PlayStatePlaying);
    EXPECT_TRUE(manager.audioSessionIsApplicationManaged());
    Player::pause();
    EXPECT_FALSE(manager.audioSessionIsApplicationManaged());
    // A pause while nothing plays tells nobody.
    manager.setAudioSessionIsApplicationManaged(true);
    Player::pause();
    EXPECT_TRUE(manager.audioSessionIsApplicationManaged());
    Player::play();
    settle();
    EXPECT_TRUE(manager.audioSessionIsApplicationManaged());
}

TEST_F(PlayerAdsAndTrackingTest, TheThirdStartAsksForTrackingAfterTheDelayAndNoLaterOne) {
    defaults().setBool(true, "CmpAllowsTracking");
    // The counter goes 3, 2, 1 over the first two starts and reaches 0 at the third, which sets
    // off the request after the 5 s delay.
    defaults().setInteger(3, kRemaining);
    defaults().setInteger(5, "TNRSecondsDelayForATT");
    auto station = radio("att", {{kStream, "audio/mpeg", 128}});
    const foundation::Value info = playInfoOf(station);
    startAndPause(info);
    startAndPause(info);
    EXPECT_EQ(defaults().integerForKey(kRemaining), 1);
    EXPECT_EQ(trackingRequests(), 0u);

    request(info);
    settle(1);
    EXPECT_EQ(defaults().integerForKey(kRemaining), 0);
    EXPECT_EQ(trackingRequests(), 0u);  // not before the delay
    // Now 5.5 s after the play request: the 5 s delay plus half a second for the stream to get
    // ready.
    settle(4.5);
    EXPECT_EQ(trackingRequests(), 1u);
    Player::pause();
    settle(0);

    // A fourth start finds the counter at 0: it must neither go below zero nor ask again, even
    // after twice the delay.
    startAndPause(info);
    settle(10);
    EXPECT_EQ(defaults().integerForKey(kRemaining), 0);
    EXPECT_EQ(trackingRequests(), 1u);
}

TEST_F(PlayerAdsAndTrackingTest, WithoutTrackingConsentOrCounterNothingMovesOrAsks) {
    struct Case {
        const char* name;
        bool consent;
        // Empty means that the key is missing, which has to be told apart from a stored 0.
        std::optional<long long> remaining;
    };
    auto station = radio("none", {{kStream, "audio/mpeg", 128}});
    const foundation::Value info = playInfoOf(station);
    // The first case stands at 1, where a start with consent would ask, so the missing consent
    // alone decides it.
    for (const Case& c : {Case{"no consent", false, 1}, Case{"absent counter", true, {}},
                          Case{"counter at 0", true, 0}}) {
        SCOPED_TRACE(c.name);
        defaults().setBool(c.consent, "CmpAllowsTracking");
        if (c.remaining)
            defaults().setInteger(*c.remaining, kRemaining);
        else
            defaults().removeObjectForKey(kRemaining);
        startAndPause(info);
        settle(10);
        EXPECT_EQ(trackingRequests(), 0u);
        // A missing counter must stay missing, so that case looks for the object itself and not
        // for a number.
        if (c.remaining)
            EXPECT_EQ(defaults().integerForKey(kRemaining), *c.remaining);
        else
            EXPECT_TRUE(defaults().objectForKey(kRemaining).isNil());
    }
}

}  // namespace
}  // namespace tunora::testing
