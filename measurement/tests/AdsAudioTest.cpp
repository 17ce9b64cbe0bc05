// Ads audio beside the player: muted and not application-managed after launch, managed while
// the player plays, and the player resumed after an ad only when the ad paused it.
#include <gtest/gtest.h>

#include "measurement/TNRAdsAudio.h"
#include "services/MobileAds.h"

namespace tunora {
namespace {

// Stands in for the player by overriding the three hooks TNRAdsAudio calls. Pausing and resuming
// also change the flag, so the next playerIsPlaying gives the matching answer, and calls keeps the
// order.
class ScriptedPlayer : public TNRAdsAudio {
public:
    bool playing = false;
    std::vector<std::string> calls;

protected:
    bool playerIsPlaying() override { return playing; }
    void pausePlayer() override {
        playing = false;
        calls.push_back("pause");
    }
    void resumePlayer() override {
        playing = true;
        calls.push_back("play");
    }
};

// The manager is shared by the process, so its flag is set to true first; only then does the false
// after configuring prove that configuring cleared it.
TEST(AdsAudio, LaunchMutesAdsAndPlaybackMarksTheSessionManaged) {
    auto audio = std::make_shared<ScriptedPlayer>();
    auto& manager = services::MobileAds::sharedInstance().audioVideoManager();
    manager.setAudioSessionIsApplicationManaged(true);
    audio->configureMobileAdsForAudio();
    EXPECT_FALSE(manager.audioSessionIsApplicationManaged());
    EXPECT_FLOAT_EQ(manager.applicationVolume(), 0);
    audio->notifyGoogleAdsAboutAppWillStartPlayingMusic();
    EXPECT_TRUE(manager.audioSessionIsApplicationManaged());
    audio->notifyGoogleAdsAboutMyAppDidStopPlayingMusic();
    EXPECT_FALSE(manager.audioSessionIsApplicationManaged());
}

TEST(AdsAudio, AnAdResumesOnlyWhatItPaused) {
    struct Case {
        const char* what;
        bool playingBefore;
        std::vector<std::string> calls;
        bool playingAfter;
    };
    const std::vector<Case> cases = {
        {"playing before the ad", true, {"pause", "play"}, true},
        {"paused by the listener", false, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new player for each row starts with an empty call list, while the manager is the same
        // shared one.
        auto audio = std::make_shared<ScriptedPlayer>();
        audio->configureMobileAdsForAudio();
        audio->playing = c.playingBefore;
        auto& manager = services::MobileAds::sharedInstance().audioVideoManager();
        manager.adWillPlayAudio();
        EXPECT_FALSE(audio->playing);
        manager.adDidStopPlayingAudio();
        // Row one is paused by the ad and played again when it stops. Row two was not playing, so
        // there is no pause and therefore no resume, and the listener's own pause stands.
        EXPECT_EQ(audio->calls, c.calls);
        EXPECT_EQ(audio->playing, c.playingAfter);
        // A second stop without a new ad changes nothing.
        manager.adDidStopPlayingAudio();
        EXPECT_EQ(audio->calls, c.calls);
    }
}

}  // namespace
}  // namespace tunora
