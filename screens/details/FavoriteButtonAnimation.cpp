/*
 * Rests the button's animation on the frame for its state, or plays the part leading to the other
 * state.
 */
#include "screens/details/FavoriteButtonAnimation.h"

#include <algorithm>

#include "foundation/Dispatch.h"
#include "toolkit/AnimatedButton.h"
#include "ui/AnimationView.h"

namespace tunora {

namespace {
// The frame as a share of the whole: with 66 frames it is 33 / 66 = 0.5. The lower bound of 1
// avoids a division by zero.
double favoriteProgress(const AnimatedButton& button) {
    return FavoriteButtonAnimation::kFavoriteFrame / std::max(1.0, button.totalFrames());
}
}  // namespace

void FavoriteButtonAnimation::show(AnimatedButton& button, bool favorite) {
    if (!button.animation()) return;
    button.animation()->stop();
    button.animation()->setCurrentProgress(favorite ? favoriteProgress(button) : 0);
}

void FavoriteButtonAnimation::playToggle(const std::shared_ptr<AnimatedButton>& button,
                                         bool wasFavorite) {
    std::weak_ptr<AnimatedButton> weak = button;
    foundation::dispatch::mainAsync([weak, wasFavorite] {
        auto b = weak.lock();
        if (!b || !b->animation()) return;
        const double mark = favoriteProgress(*b);
        b->animation()->stop();
        // Leaving the favourite state plays on to the end instead of backwards.
        if (wasFavorite)
            b->animation()->playFromProgress(mark, 1.0);
        else
            b->animation()->playFromProgress(0, mark);
    });
}

}  // namespace tunora
