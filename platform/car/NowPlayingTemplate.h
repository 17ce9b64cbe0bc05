#pragma once
// The one now-playing template of the car: it shows what media::NowPlayingInfoCenter says
// plays now, and the buttons the application gave it.
#include <vector>

#include "car/NowPlayingButton.h"
#include "car/Template.h"

namespace ui {
class Image;
}

namespace car {

class NowPlayingTemplate : public Template {
public:
    using Ptr = std::shared_ptr<NowPlayingTemplate>;
    static const Ptr& sharedTemplate();
    const char* className() const override { return "NowPlayingTemplate"; }

    const std::vector<NowPlayingButton::Ptr>& nowPlayingButtons() const { return buttons_; }
    void updateNowPlayingButtons(std::vector<NowPlayingButton::Ptr> buttons);

    // What the head unit shows: title, artist and album of the now-playing information.
    std::string title() const;
    std::string subtitle() const;
    bool isPlaying() const;
    // The artwork of the information (none when absent or not an image).
    std::shared_ptr<ui::Image> artwork() const;
    // The rate the rate button shows: the default rate, else the current one, else 1.
    double playbackRate() const;

    NowPlayingTemplate() = default;

private:
    std::vector<NowPlayingButton::Ptr> buttons_;
};

}  // namespace car
