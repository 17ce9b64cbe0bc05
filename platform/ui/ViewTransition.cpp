// View transitions: the old look fades out over the new one.
#include "ui/ImageView.h"
#include "ui/Renderer.h"
#include "ui/View.h"

namespace ui {

// Only the cross dissolve is animated; with another transition, no duration or animations
// disabled, the changes apply at once and `completion(true)` runs before this returns.
void View::transitionWithView(View& view, double duration, unsigned options,
                              std::function<void()> animations,
                              std::function<void(bool)> completion) {
    bool dissolve = (options & (15u << 20)) == AnimationOptionTransitionCrossDissolve;
    if (!dissolve || duration <= 0 || !areAnimationsEnabled()) {
        if (animations) performWithoutAnimation(animations);
        if (completion) completion(true);
        return;
    }
    // Settles pending layout so the snapshot shows the finished old look; it must be taken before
    // `animations` changes the view.
    view.layoutIfNeeded();
    Image::Ptr before = Renderer::snapshot(view, 2);
    if (animations) performWithoutAnimation(animations);
    auto cover = std::make_shared<ImageView>(view.bounds());
    cover->setImage(before);
    // Lets touches reach the new content during the fade.
    cover->setUserInteractionEnabled(false);
    view.addSubview(cover);
    // The transition bits (20 to 23) are cleared, leaving a plain alpha animation.
    animate(
        duration, 0, options & ~(15u << 20), [&] { cover->setAlpha(0); },
        [cover, completion](bool finished) {
            cover->removeFromSuperview();
            if (completion) completion(finished);
        });
}

}  // namespace ui
