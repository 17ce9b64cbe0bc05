#pragma once
// The ads' audio beside the player's: the ad server is told while the application plays,
// plays its own ads muted, and pauses the player around ads with sound. The player is
// resumed afterwards only when the ad paused it.
#include <memory>

#include "services/AudioVideoManager.h"

namespace tunora {

class TNRAdsAudio : public services::AudioVideoManagerDelegate,
                    public std::enable_shared_from_this<TNRAdsAudio> {
public:
    static std::shared_ptr<TNRAdsAudio> sharedInstance();
    static void setSharedInstanceForTesting(std::shared_ptr<TNRAdsAudio> instance);

    // At launch: become the audio manager's delegate; not application-managed; ads muted.
    void configureMobileAdsForAudio();
    // The player started or paused playback.
    void notifyGoogleAdsAboutAppWillStartPlayingMusic();
    void notifyGoogleAdsAboutMyAppDidStopPlayingMusic();

    void audioVideoManagerWillPlayAudio() override;
    void audioVideoManagerDidStopPlayingAudio() override;

    bool pausedForAd() const { return pausedForAd_; }

protected:
    // The player's side, kept in these three so the player's own API is used in one place.
    virtual bool playerIsPlaying();
    virtual void pausePlayer();
    virtual void resumePlayer();

private:
    bool pausedForAd_ = false;  // main thread
};

}  // namespace tunora
