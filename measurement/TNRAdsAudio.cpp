/*
 * Keeps the app's player and the sound of ads from playing over each other. Once
 * configureMobileAdsForAudio() has registered this object as delegate, the ad library's callbacks
 * pause an active player and later resume it, with pausedForAd_ linking the two. The two notify
 * methods switch who manages the audio session as music starts and stops.
 */
#include "measurement/TNRAdsAudio.h"

#include <mutex>

#include "foundation/Log.h"
#include "playback/Player.h"
#include "services/MobileAds.h"

namespace tunora {
namespace {

// Guards only the instance pointer below, not the object's own state.
std::mutex gTNRAdsAudioMutex;
std::shared_ptr<TNRAdsAudio> gTNRAdsAudioInstance;

const foundation::Logger& tnrAdsAudioLog() {
    static const foundation::Logger logger("de.tunora.tunora", "General");
    return logger;
}

services::AudioVideoManager& manager() {
    return services::MobileAds::sharedInstance().audioVideoManager();
}

}  // namespace

std::shared_ptr<TNRAdsAudio> TNRAdsAudio::sharedInstance() {
    std::lock_guard<std::mutex> lock(gTNRAdsAudioMutex);
    if (!gTNRAdsAudioInstance) gTNRAdsAudioInstance = std::make_shared<TNRAdsAudio>();
    return gTNRAdsAudioInstance;
}

void TNRAdsAudio::setSharedInstanceForTesting(std::shared_ptr<TNRAdsAudio> instance) {
    std::lock_guard<std::mutex> lock(gTNRAdsAudioMutex);
    gTNRAdsAudioInstance = std::move(instance);
}

void TNRAdsAudio::configureMobileAdsForAudio() {
    // weak_from_this() is empty unless a shared_ptr owns the object, as the one from
    // sharedInstance() does; the delegate does not keep it alive.
    manager().setDelegate(weak_from_this());
    manager().setAudioSessionIsApplicationManaged(false);
    manager().setApplicationVolume(0);
}

void TNRAdsAudio::notifyGoogleAdsAboutAppWillStartPlayingMusic() {
    manager().setAudioSessionIsApplicationManaged(true);
}

void TNRAdsAudio::notifyGoogleAdsAboutMyAppDidStopPlayingMusic() {
    manager().setAudioSessionIsApplicationManaged(false);
}

void TNRAdsAudio::audioVideoManagerWillPlayAudio() {
    if (!playerIsPlaying()) return;
    // Set only when this ad interrupted an active player, so the stop callback knows whether to
    // resume.
    pausedForAd_ = true;
    pausePlayer();
}

void TNRAdsAudio::audioVideoManagerDidStopPlayingAudio() {
    // A player the listener had paused stays paused.
    if (!pausedForAd_) return;
    // Cleared before resuming, so a repeated stop callback does not start the player again.
    pausedForAd_ = false;
    resumePlayer();
}

// Loading (1) or playing (2) counts as active, as for the lists' play buttons.
bool TNRAdsAudio::playerIsPlaying() {
    const unsigned status = Player::sharedInstance().streamPlayingStatus();
    return status == 1 || status == 2;
}

void TNRAdsAudio::pausePlayer() {
    tnrAdsAudioLog().debug("Ads audio: pausing the player for an ad with sound");
    Player::pause();
}

void TNRAdsAudio::resumePlayer() {
    tnrAdsAudioLog().debug("Ads audio: resuming the player the ad paused");
    Player::play();
}

}  // namespace tunora
