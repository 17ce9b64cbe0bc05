#pragma once
// How the ads' audio meets the application's: whether the application manages the audio
// session (it is playing itself), the volume ads play at, and callbacks when an ad starts
// and stops playing sound.
#include <memory>

#include "services/CallLog.h"

namespace services {

class AudioVideoManagerDelegate {
public:
    virtual ~AudioVideoManagerDelegate() = default;
    virtual void audioVideoManagerWillPlayAudio() {}
    virtual void audioVideoManagerDidStopPlayingAudio() {}
};

class AudioVideoManager {
public:
    void setDelegate(std::weak_ptr<AudioVideoManagerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    bool audioSessionIsApplicationManaged() const { return applicationManaged_; }
    void setAudioSessionIsApplicationManaged(bool managed);
    // 0 (muted) to 1; values outside are clamped.
    float applicationVolume() const { return volume_; }
    void setApplicationVolume(float volume);

    // Called by the ad players around an ad's sound; the delegate hears of it.
    void adWillPlayAudio();
    void adDidStopPlayingAudio();

    CallLog& callLog() { return log_; }

private:
    std::weak_ptr<AudioVideoManagerDelegate> delegate_;
    bool applicationManaged_ = false;
    float volume_ = 1;
    CallLog log_;
};

}  // namespace services
