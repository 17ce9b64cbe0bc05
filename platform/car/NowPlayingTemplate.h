#pragma once
// The one now-playing template of the car: it shows what media::NowPlayingInfoCenter says
// plays now, and the buttons the application gave it.
#include <vector>

#include "car/NowPlayingButton.h"
#include "car/Template.h"

namespace car {

class NowPlayingTemplate : public Template {
public:
    using Ptr = std::shared_ptr<NowPlayingTemplate>;
    static const Ptr& sharedTemplate();
    const char* className() const override { return "CPNowPlayingTemplate"; }

    const std::vector<NowPlayingButton::Ptr>& nowPlayingButtons() const { return buttons_; }
    void updateNowPlayingButtons(std::vector<NowPlayingButton::Ptr> buttons);

    // What the head unit shows: title, artist and album of the now-playing information.
    std::string title() const;
    std::string subtitle() const;
    bool isPlaying() const;

    NowPlayingTemplate() = default;

private:
    std::vector<NowPlayingButton::Ptr> buttons_;
};

}  // namespace car
