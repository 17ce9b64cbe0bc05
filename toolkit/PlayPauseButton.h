#pragma once
// The play button of rows, players and pages: shows a stream status on the animation
// "playPause" (frame 0 paused, frame 4 playing, frames 4 to the end a loading pass that
// repeats while the status stays loading and ends on the playing look).
#include <memory>

#include "toolkit/AnimatedButton.h"

namespace tunora {

class PlayPauseButton : public AnimatedButton {
public:
    using Ptr = std::shared_ptr<PlayPauseButton>;
    static Ptr create(const ui::Rect& frame = {}) {
        return std::make_shared<PlayPauseButton>(frame);
    }
    explicit PlayPauseButton(const ui::Rect& frame = {});
    const char* className() const override { return "PlayPauseButton"; }

    void setupWithSize(double width, double height);
    // 0 not playing, 1 loading, 2 playing, 3 failed, 4 (shown like 0).
    void configureForStreamStatus(unsigned long status);
    void showLoadingStateAnimation();
    unsigned long currentStreamStatus() const { return status_; }
    // Stores the status only; nothing changes on screen.
    void setCurrentStreamStatus(unsigned long status) { status_ = status; }

    static constexpr double kPausedFrame = 0;
    static constexpr double kPlayingFrame = 4;
    static constexpr const char* kAnimationName = "playPause";
    static constexpr const char* kAccessibilityLabelKey = "tnr_accessibilty_label_btn_pause";

private:
    void setLabel();
    unsigned long status_ = 0;
};

}  // namespace tunora
