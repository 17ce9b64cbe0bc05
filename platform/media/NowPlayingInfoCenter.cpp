/*
 * Keeps one dictionary of now-playing information and an optional explicit state, and works out
 * the playback state and position from them on request. Both setters end in changed(), which
 * notifies observers once the new values are stored. The position is not ticked: it is
 * extrapolated from the monotonic time stamped when the information was set.
 */
#include "media/NowPlayingInfoCenter.h"

#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"

namespace media {

NowPlayingInfoCenter& NowPlayingInfoCenter::defaultCenter() {
    static auto* center = new NowPlayingInfoCenter();  // lives until exit
    return *center;
}

void NowPlayingInfoCenter::setNowPlayingInfo(foundation::Value info) {
    // Anything but a dictionary is stored as null, which reads as Stopped while no explicit state
    // is set.
    info_ = info.isDictionary() ? std::move(info) : foundation::Value();
    setAt_ = foundation::Clock::current().monotonic();
    changed();
}

NowPlayingInfoCenter::PlaybackState NowPlayingInfoCenter::playbackState() const {
    if (state_ != PlaybackState::Unknown) return state_;
    if (!info_.isDictionary() || info_.empty()) return PlaybackState::Stopped;
    const auto& rate = info_[NowPlayingInfoPropertyPlaybackRate];
    // A numeric rate outranks the live flag: a live stream with rate 0 is Paused.
    if (rate.isNumber())
        return rate.doubleValue() > 0 ? PlaybackState::Playing : PlaybackState::Paused;
    return info_[NowPlayingInfoPropertyIsLiveStream].boolValue() ? PlaybackState::Playing
                                                                 : PlaybackState::Paused;
}

void NowPlayingInfoCenter::setPlaybackState(PlaybackState state) {
    if (state == state_) return;
    state_ = state;
    changed();
}

double NowPlayingInfoCenter::currentElapsedTime() const {
    const auto& elapsed = info_[NowPlayingInfoPropertyElapsedPlaybackTime];
    if (!elapsed.isNumber()) return 0;
    double t = elapsed.doubleValue();
    if (playbackState() == PlaybackState::Playing) {
        const auto& rate = info_[NowPlayingInfoPropertyPlaybackRate];
        const double r = rate.isNumber() ? rate.doubleValue() : 1.0;
        // Elapsed 30 at rate 1.5, read 10 s later, gives 45; a duration of 40 then caps it at 40.
        t += r * (foundation::Clock::current().monotonic() - setAt_);
    }
    const auto& duration = info_[MediaItemPropertyPlaybackDuration];
    if (duration.isNumber() && duration.doubleValue() > 0 && t > duration.doubleValue()) {
        t = duration.doubleValue();
    }
    return t < 0 ? 0 : t;
}

void NowPlayingInfoCenter::resetForTesting() {
    info_ = foundation::Value();
    state_ = PlaybackState::Unknown;
}

void NowPlayingInfoCenter::changed() {
    foundation::NotificationCenter::defaultCenter().post(DidChangeNotification, this);
}

}  // namespace media
