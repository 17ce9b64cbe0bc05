/*
 * Turns stream statuses into frames of one animation. A status change enters through
 * configureForStreamStatus, which records it in status_ and then shows a single frame or starts
 * the loading pass. That pass reads status_ again when it ends, so changing the status is what
 * ends the loop.
 */
#include "toolkit/PlayPauseButton.h"

#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "playback/PlayerNotifications.h"
#include "ui/AnimationView.h"

namespace tunora {

namespace {
const foundation::Logger& playPauseButtonGeneralLog() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}
}  // namespace

PlayPauseButton::PlayPauseButton(const ui::Rect& frame) : AnimatedButton(frame) {}

void PlayPauseButton::setupWithSize(double width, double height) {
    setupWithAnimation(kAnimationName, width, height);
}

void PlayPauseButton::setLabel() {
    // One neutral text for both looks ("Play/Pause"): the button toggles.
    setAccessibilityLabel(
        foundation::Bundle::mainBundle().localizedStringForKey(kAccessibilityLabelKey, ""));
}

void PlayPauseButton::configureForStreamStatus(unsigned long status) {
    // A repeated status returns here, so a second loading call does not restart a pass that is
    // already running.
    if (status == status_) return;
    switch (status) {
        case StreamIsLoading:
            // Set before the pass starts, because the completion handler repeats only while it
            // reads StreamIsLoading here.
            status_ = StreamIsLoading;
            showLoadingStateAnimation();
            return;
        case StreamIsPlaying:
            // A running loading pass ends on the last frame, which shows the playing look.
            if (status_ != StreamIsLoading && animation())
                animation()->setCurrentFrame(kPlayingFrame);
            setLabel();
            status_ = StreamIsPlaying;
            return;
        case StreamIsNotPlaying:
        case StreamFailedPlaying:
        case 4:
            if (animation()) {
                animation()->stop();
                animation()->setCurrentFrame(kPausedFrame);
            }
            setLabel();
            status_ = status;
            return;
        default:
            playPauseButtonGeneralLog().debug("Not defined stream play status icon.");
            // An unknown status is stored too: repeating it logs nothing more, and a loading pass
            // under way will not start again.
            status_ = status;
            return;
    }
}

void PlayPauseButton::showLoadingStateAnimation() {
    if (!animation()) return;
    animation()->setCurrentFrame(kPlayingFrame);
    // The handler holds the button weakly, so a looping animation does not keep a discarded button
    // alive.
    std::weak_ptr<PlayPauseButton> weak =
        std::static_pointer_cast<PlayPauseButton>(shared_from_this());
    animation()->playToProgress(1.0, [weak](bool finished) {
        auto self = weak.lock();
        if (finished && self && self->status_ == StreamIsLoading) self->showLoadingStateAnimation();
    });
}

}  // namespace tunora
