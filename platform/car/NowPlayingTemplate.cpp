/*
 * Answers what to show by reading the default now-playing info center on each call, so nothing of
 * the track is cached here. The buttons are the only state this class adds, and replacing them
 * announces a change.
 */
#include "car/NowPlayingTemplate.h"

#include "media/NowPlayingInfoCenter.h"
#include "ui/Image.h"

namespace car {

const NowPlayingTemplate::Ptr& NowPlayingTemplate::sharedTemplate() {
    // Made on the first call and kept for the rest of the process, so every caller shares the same
    // buttons.
    static const Ptr shared = std::make_shared<NowPlayingTemplate>();
    return shared;
}

void NowPlayingTemplate::updateNowPlayingButtons(std::vector<NowPlayingButton::Ptr> buttons) {
    buttons_ = std::move(buttons);
    templatesChanged();
}

std::string NowPlayingTemplate::title() const {
    const auto& info = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    // Without an information dictionary the title is empty.
    return info.isDictionary() ? info[media::MediaItemPropertyTitle].stringValue() : std::string();
}

std::string NowPlayingTemplate::subtitle() const {
    const auto& info = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    if (!info.isDictionary()) return {};
    std::string artist = info[media::MediaItemPropertyArtist].stringValue();
    std::string album = info[media::MediaItemPropertyAlbumTitle].stringValue();
    // The dash appears only between two known parts: artist "A" and album "B" give "A — B", while
    // either one alone stands by itself.
    if (artist.empty()) return album;
    if (album.empty()) return artist;
    return artist + " — " + album;
}

bool NowPlayingTemplate::isPlaying() const {
    return media::NowPlayingInfoCenter::defaultCenter().playbackState() ==
           media::NowPlayingInfoCenter::PlaybackState::Playing;
}

std::shared_ptr<ui::Image> NowPlayingTemplate::artwork() const {
    const auto& info = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    const auto& data = info[media::MediaItemPropertyArtwork];
    // Missing, non-data or empty artwork counts as none, and so does data that fails to decode
    // below. Each call decodes again.
    if (!data.isData() || data.data().empty()) return nullptr;
    auto image = ui::Image::decode(data.data());
    return image.ok() ? image.value() : nullptr;
}

double NowPlayingTemplate::playbackRate() const {
    const auto& info = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    for (const char* key : {media::NowPlayingInfoPropertyDefaultPlaybackRate,
                            media::NowPlayingInfoPropertyPlaybackRate}) {
        // Zero counts as unset: a default of 0 with a current rate of 1.5 gives 1.5, and a default
        // of 2 wins over a current rate of 0.
        const double rate = info[key].doubleValue();
        if (rate > 0) return rate;
    }
    return 1;
}

}  // namespace car
