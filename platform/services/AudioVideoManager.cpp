/*
 * Keeps the audio settings shared with ads, logs each change, and forwards the start and stop of
 * ad sound to a delegate it does not own.
 */
#include "services/AudioVideoManager.h"

#include <algorithm>

namespace services {

void AudioVideoManager::setAudioSessionIsApplicationManaged(bool managed) {
    applicationManaged_ = managed;
    log_.record("setAudioSessionIsApplicationManaged",
                foundation::Value::dictionary({{"managed", managed}}));
}

void AudioVideoManager::setApplicationVolume(float volume) {
    // The log gets the clamped value: 1.5 is stored and recorded as 1.
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    log_.record("setApplicationVolume",
                foundation::Value::dictionary({{"volume", static_cast<double>(volume_)}}));
}

void AudioVideoManager::adWillPlayAudio() {
    log_.record("willPlayAudio");
    // The weak pointer is locked for the call, so a delegate already destroyed is skipped.
    if (auto d = delegate_.lock()) d->audioVideoManagerWillPlayAudio();
}

void AudioVideoManager::adDidStopPlayingAudio() {
    log_.record("didStopPlayingAudio");
    if (auto d = delegate_.lock()) d->audioVideoManagerDidStopPlayingAudio();
}

}  // namespace services
