/*
 * Runs a bar at the container's bottom and the content that slides up from it over the whole
 * container. state_ steers everything: layout() derives the frames and the added safe area from
 * it. Taps and calls reach transition() through openPopup() and closePopup(), while the two pans
 * move the content themselves and hand over to transition() on release. Each new movement raises
 * generation_, so the end of a superseded animation still calls its completion but no longer
 * touches state or views.
 */
#include "ui/PopupBarController.h"

#include <algorithm>
#include <cmath>

#include "ui/Button.h"
#include "ui/Layer.h"
#include "ui/PanGestureRecognizer.h"
#include "ui/PopupBar.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/Touch.h"
#include "ui/View.h"

namespace ui {

using S = GestureRecognizerState;

namespace {
// A flick faster than this (points per second) decides a drag whatever its distance.
constexpr double kFlickVelocity = 500;

// As on the platform, a control in the bar (a play button) keeps its own tap: the bar's
// tap does not take touches that begin in one.
class BarTapFilter : public GestureRecognizerDelegate {
public:
    // Walks from the touched view up to, but not including, the recognizer's own view, so a label
    // inside a button counts as the button.
    bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer,
                                             const Touch& touch) override {
        for (View* v = touch.view; v && v != recognizer.view(); v = v->superview())
            if (dynamic_cast<Control*>(v)) return false;
        return true;
    }
};

BarTapFilter& barTapFilter() {
    // One filter without state serves every bar, and being static it does not depend on the life
    // of a controller.
    static BarTapFilter filter;
    return filter;
}
}  // namespace

// The content's drag only takes mostly vertical movement, so that horizontal gestures
// inside the content (a carousel) keep theirs.
class PopupBarController::ContentPan : public PanGestureRecognizer {
public:
    using PanGestureRecognizer::PanGestureRecognizer;

protected:
    void touchesMoved(const std::vector<Touch*>& touches, const Event& event) override {
        // Direction is judged only before the pan is recognized; afterwards sideways movement no
        // longer ends it. A move of 30 across and 20 down fails once its length reaches
        // kHysteresis, while an even diagonal goes on to the base class.
        if (state() == S::Possible) {
            Point t = translationInView(nullptr);
            if (std::hypot(t.x, t.y) >= kHysteresis && std::abs(t.x) > std::abs(t.y)) {
                setState(S::Failed);
                return;
            }
        }
        PanGestureRecognizer::touchesMoved(touches, event);
    }
};

// Builds the views hidden and without recognizers; those need weak_from_this(), which is still
// empty during construction.
PopupBarController::PopupBarController(ViewController& container) : container_(container) {
    bar_ = std::make_shared<PopupBar>();
    bar_->setHidden(true);
    contentView_ = View::create();
    contentView_->setBackgroundColor(Color::systemBackground());
    contentView_->setClipsToBounds(true);
    contentView_->setHidden(true);
    closeButton_ = Button::create(ButtonType::Custom);
    closeButton_->setAccessibilityLabel("Close");
    auto pill = View::create({12, 8, 36, 5});
    pill->setBackgroundColor(Color::withDark(Color::white(0.78), Color::white(0.4)));
    pill->layer()->setCornerRadius(2.5);
    // Touches on the pill have to land on the button around it.
    pill->setUserInteractionEnabled(false);
    closeButton_->addSubview(pill);
}

PopupBarController::~PopupBarController() {
    // The views may outlive this controller in a tree someone still holds.
    if (barTap_) bar_->removeGestureRecognizer(barTap_.get());
    if (barPan_) bar_->removeGestureRecognizer(barPan_.get());
    if (contentPan_) contentView_->removeGestureRecognizer(contentPan_.get());
}

PopupBar& PopupBarController::popupBar() { return *bar_; }

Button& PopupBarController::closeButton() { return *closeButton_; }

// Makes sure the recognizer exists, so callers may ask for it before the bar is first presented.
PanGestureRecognizer& PopupBarController::popupInteractionGestureRecognizer() {
    ensureViews();
    return *contentPan_;
}

void PopupBarController::setCloseButtonStyle(PopupCloseButtonStyle style) {
    closeStyle_ = style;
    closeButton_->setHidden(style == PopupCloseButtonStyle::None);
}

void PopupBarController::ensureViews() {
    // The tap recognizer doubles as the mark that the setup has been done; a second run would add
    // every handler twice.
    if (barTap_) return;
    // The controller owns the recognizers, so a strong capture in their handlers would keep both
    // alive for good.
    std::weak_ptr<PopupBarController> weak = weak_from_this();
    barTap_ = TapGestureRecognizer::create([weak](GestureRecognizer&) {
        if (auto self = weak.lock())
            if (self->state_ == PopupPresentationState::Closed) self->openPopup(true);
    });
    barPan_ = PanGestureRecognizer::create([weak](GestureRecognizer&) {
        if (auto self = weak.lock()) self->barPanned();
    });
    barTap_->setDelegate(&barTapFilter());
    bar_->addGestureRecognizer(barTap_);
    bar_->addGestureRecognizer(barPan_);
    contentPan_ = std::make_shared<ContentPan>([weak](GestureRecognizer&) {
        if (auto self = weak.lock()) self->contentPanned();
    });
    contentView_->addGestureRecognizer(contentPan_);
    closeButton_->addTarget(this, ControlEventTouchUpInside, [weak](Control&, unsigned) {
        if (auto self = weak.lock())
            if (self->state_ == PopupPresentationState::Open) self->closePopup(true);
    });
}

bool PopupBarController::containerOnScreen() const { return container_.isAppearedOrAppearing(); }

double PopupBarController::barHeight() const {
    double h = custom_ ? custom_->preferredContentSize().height : 0;
    // No custom controller, or one without a preferred height, gives the default of 64.
    return h > 0 ? h : PopupBar::kDefaultHeight;
}

// The line the bar stands on: the top of the bottom bar when it is in this container, else the
// bottom safe area. The view has to be loaded.
double PopupBarController::anchorY() const {
    const View& v = *container_.viewIfLoaded();
    if (bottomBar_ && bottomBar_->superview() == &v) return bottomBar_->frame().minY();
    // The safe area already contains the bar's own share, which must come off or the bar would
    // climb by its own height. At a height of 800 with an inset of 98, 64 of it added here, the
    // line is 800 - 34 = 766.
    return v.bounds().height() - (v.safeAreaInsets().bottom - insetAdded_);
}

Rect PopupBarController::barFrame(bool shown) const {
    double h = barHeight();
    double w = container_.viewIfLoaded()->bounds().width();
    // Hidden, the bar lies one height lower, starting at the line itself. With the line at 700 it
    // moves between 636 and 700.
    return {0, anchorY() - (shown ? h : 0), w, h};
}

Rect PopupBarController::contentFrame(bool open) const {
    Rect b = container_.viewIfLoaded()->bounds();
    // The size is the container's in both states; closed, the content merely starts at the bar's
    // top and runs off the bottom, so that opening is a pure move.
    return {0, open ? 0 : anchorY() - barHeight(), b.width(), b.height()};
}

void PopupBarController::updateSafeArea() {
    View& v = *container_.view();
    double want = state_ == PopupPresentationState::BarHidden ? 0 : barHeight();
    if (want == insetAdded_) return;
    EdgeInsets insets = v.additionalSafeAreaInsets();
    // Changes the inset by the difference alone, which preserves what others have put there. Going
    // from no bar to 64 adds 64, a bar growing to 80 adds 16, and hiding it takes 80 away.
    insets.bottom += want - insetAdded_;
    insetAdded_ = want;
    v.setAdditionalSafeAreaInsets(insets);
}

// Brings hierarchy, frames and safe area in line with state_, and may be called repeatedly. Before
// the container's view is loaded it does nothing.
void PopupBarController::layout() {
    if (!container_.isViewLoaded()) return;
    View& v = *container_.viewIfLoaded();
    ensureViews();
    if (bar_->superview() != &v) {
        // Below the bottom bar, so that the popup bar slides out from behind it.
        if (bottomBar_ && bottomBar_->superview() == &v)
            v.insertSubviewBelow(bar_, bottomBar_);
        else
            v.addSubview(bar_);
    }
    if (contentView_->superview() != &v) v.addSubview(contentView_);
    // The open content covers everything, the bottom bar included.
    if (v.subviews().back() != contentView_) v.bringSubviewToFront(contentView_.get());
    // Placed only when the place changed, so that running animations keep going.
    auto place = [](View& view, const Rect& f) {
        if (!(view.frame() == f)) view.setFrame(f);
    };
    place(*bar_, barFrame(state_ != PopupPresentationState::BarHidden));
    Rect b = v.bounds();
    place(*closeButton_, {b.width() / 2 - 30, 0, 60, 24});
    if (content_ && content_->isViewLoaded())
        place(*content_->viewIfLoaded(), {0, 0, b.width(), b.height()});
    // While Transitioning neither line applies: the content's frame then belongs to the drag or
    // the animation.
    if (state_ == PopupPresentationState::Open) place(*contentView_, contentFrame(true));
    if (state_ == PopupPresentationState::Closed) place(*contentView_, contentFrame(false));
    updateSafeArea();
}

void PopupBarController::setPopupBarCustomViewController(ViewController::Ptr controller) {
    if (controller == custom_) return;
    // Read once, so that the begin and end calls below stay paired.
    bool barOnScreen = state_ != PopupPresentationState::BarHidden && containerOnScreen();
    if (custom_) {
        if (barOnScreen) custom_->beginAppearanceTransition(false, false);
        custom_->willMoveToParentViewController(nullptr);
        bar_->setCustomBarView(nullptr);
        if (barOnScreen) custom_->endAppearanceTransition();
        custom_->removeFromParentViewController();
    }
    custom_ = std::move(controller);
    if (!custom_) return;
    container_.addChildViewController(custom_);
    if (barOnScreen) custom_->beginAppearanceTransition(true, false);
    bar_->setCustomBarView(custom_->view());
    custom_->didMoveToParentViewController(&container_);
    if (barOnScreen) custom_->endAppearanceTransition();
    // The new controller may prefer another height, on which the bar, the closed content and the
    // safe area all depend.
    if (container_.isViewLoaded()) container_.viewIfLoaded()->setNeedsLayout();
}

void PopupBarController::removeContent() {
    if (!content_) return;
    // content_ is emptied before the callbacks run, so a call back into this controller no longer
    // finds the old content.
    ViewController::Ptr old = std::move(content_);
    old->willMoveToParentViewController(nullptr);
    // Asks for the view only if it is loaded, and leaves it alone if it has moved to another
    // parent.
    if (old->isViewLoaded() && old->viewIfLoaded()->superview() == contentView_.get())
        old->viewIfLoaded()->removeFromSuperview();
    old->removeFromParentViewController();
}

void PopupBarController::presentPopupBar(ViewController::Ptr content, bool animated,
                                         std::function<void()> completion) {
    container_.loadViewIfNeeded();
    ensureViews();
    if (content != content_) {
        // Closed at once and without animation, so the old content gets its disappearance before
        // it is removed.
        if (state_ == PopupPresentationState::Open ||
            state_ == PopupPresentationState::Transitioning)
            transition(false, false, {});
        removeContent();
        content_ = std::move(content);
        if (content_) {
            container_.addChildViewController(content_);
            content_->didMoveToParentViewController(&container_);
        }
    }
    // With the bar already up, swapping the content was all there was to do. A bar still sliding
    // out has state BarHidden and goes on to be shown again.
    if (state_ != PopupPresentationState::BarHidden && !bar_->isHidden()) {
        if (completion) completion();
        return;
    }
    unsigned gen = ++generation_;
    bool onScreen = containerOnScreen();
    if (custom_ && onScreen) custom_->beginAppearanceTransition(true, animated);
    // Has to precede layout(), which takes the bar's place and the safe area from the state.
    state_ = PopupPresentationState::Closed;
    layout();
    container_.viewIfLoaded()->layoutIfNeeded();
    bar_->setHidden(false);
    bar_->setAlpha(1);
    auto done = [weak = weak_from_this(), gen, onScreen, completion](bool) {
        auto self = weak.lock();
        if (self && gen == self->generation_ && self->custom_ && onScreen)
            self->custom_->endAppearanceTransition();
        if (completion) completion();
    };
    Rect to = barFrame(true);
    if (!animated) {
        bar_->setFrame(to);
        done(true);
        return;
    }
    // layout() has put the bar at its final place, so it goes back to the start for the slide.
    bar_->setFrame(barFrame(false));
    View::animate(
        kBarDuration, 0, AnimationOptionCurveEaseOut, [this, to] { bar_->setFrame(to); }, done);
}

void PopupBarController::dismissPopupBar(bool animated, std::function<void()> completion) {
    if (state_ == PopupPresentationState::BarHidden) {
        if (completion) completion();
        return;
    }
    // An open or moving popup is closed first, which gives the content its disappearance and
    // leaves just the bar to slide away.
    if (state_ != PopupPresentationState::Closed) transition(false, false, {});
    unsigned gen = ++generation_;
    bool onScreen = containerOnScreen();
    if (custom_ && onScreen) custom_->beginAppearanceTransition(false, animated);
    // Set before updateSafeArea(), which then gives the space back at the start of the slide
    // rather than at its end.
    state_ = PopupPresentationState::BarHidden;
    updateSafeArea();
    auto done = [weak = weak_from_this(), gen, onScreen, completion](bool) {
        auto self = weak.lock();
        // If the bar is presented again during the slide, the generation has moved on, and this
        // must neither hide the bar nor remove the content.
        if (self && gen == self->generation_) {
            self->bar_->setHidden(true);
            if (self->custom_ && onScreen) self->custom_->endAppearanceTransition();
            self->removeContent();
        }
        if (completion) completion();
    };
    Rect to = barFrame(false);
    if (!animated) {
        bar_->setFrame(to);
        done(true);
        return;
    }
    View::animate(
        kBarDuration, 0, AnimationOptionCurveEaseIn, [this, to] { bar_->setFrame(to); }, done);
}

void PopupBarController::openPopup(bool animated, std::function<void()> completion) {
    // Transitioning is let through, so a closing popup can be turned round. The completion runs
    // even when there is nothing to do.
    if (state_ == PopupPresentationState::BarHidden || !content_ ||
        state_ == PopupPresentationState::Open) {
        if (completion) completion();
        return;
    }
    transition(true, animated, std::move(completion));
}

void PopupBarController::closePopup(bool animated, std::function<void()> completion) {
    if (state_ == PopupPresentationState::BarHidden || state_ == PopupPresentationState::Closed) {
        if (completion) completion();
        return;
    }
    transition(false, animated, std::move(completion));
}

// Readies the closed content for its way up: in the tree, visible, laid out at its open size, and
// back at the bar's top. It has to run while the state is still Closed.
void PopupBarController::prepareContent() {
    if (!content_) return;
    View::Ptr cv = content_->view();
    // Index 0 keeps the view beneath the close button.
    if (cv->superview() != contentView_.get()) contentView_->insertSubview(cv, 0);
    if (closeButton_->superview() != contentView_.get()) contentView_->addSubview(closeButton_);
    View::performWithoutAnimation([&] {
        layout();
        // Laid out where it is headed: its safe area there (under the status bar) is what
        // the open content shows, and moving the content does not lay it out again. Laid
        // out at the bar's place, its top inset would be 0 until some later pass.
        contentView_->setFrame(contentFrame(true));
        contentView_->setHidden(false);
        cv->setNeedsLayout();
        container_.viewIfLoaded()->layoutIfNeeded();
        contentView_->setFrame(contentFrame(false));
    });
    container_.viewIfLoaded()->layoutIfNeeded();
}

void PopupBarController::transition(bool open, bool animated, std::function<void()> completion) {
    unsigned gen = ++generation_;
    // Starts the content's appearance, or turns it round when a drag or an earlier
    // transition went the other way.
    if (content_ && containerOnScreen()) content_->beginAppearanceTransition(open, animated);
    dragging_ = false;
    // After a drag the state is already Transitioning, so this is skipped and the content goes on
    // from where the finger left it.
    if (state_ == PopupPresentationState::Closed) prepareContent();
    state_ = PopupPresentationState::Transitioning;
    auto done = [weak = weak_from_this(), gen, open, completion](bool) {
        auto self = weak.lock();
        if (self && gen == self->generation_) self->finishTransition(open);
        if (completion) completion();
    };
    Rect to = contentFrame(open);
    if (!animated) {
        contentView_->setFrame(to);
        done(true);
        return;
    }
    // Whatever distance is left takes its share of the full duration.
    double full = std::max(1.0, anchorY() - barHeight());
    double left = std::abs(contentView_->frame().minY() - to.minY());
    // With 636 points to travel in full, a release at 318 takes half the duration. Very short ways
    // still take 0.12 seconds, and the lower bound on the full distance avoids dividing by zero.
    double duration = std::clamp(kTransitionDuration * left / full, 0.12, kTransitionDuration);
    View::animate(
        duration, 0, AnimationOptionCurveEaseOut, [this, to] { contentView_->setFrame(to); }, done);
}

void PopupBarController::finishTransition(bool open) {
    // The state comes first because layout() places the content by it.
    state_ = open ? PopupPresentationState::Open : PopupPresentationState::Closed;
    contentView_->setHidden(!open);
    if (content_ && containerOnScreen()) content_->endAppearanceTransition();
    layout();
    // A pass taken while a drag held the content part way up read a smaller inset.
    if (open && content_ && content_->isViewLoaded()) content_->viewIfLoaded()->setNeedsLayout();
}

void PopupBarController::barPanned() {
    if (!content_) return;
    double closedY = anchorY() - barHeight();
    switch (barPan_->state()) {
        case S::Began:
            if (state_ != PopupPresentationState::Closed) return;
            // Makes the end of an animation that is still pending ignore itself.
            ++generation_;
            if (content_ && containerOnScreen()) content_->beginAppearanceTransition(true, true);
            prepareContent();
            state_ = PopupPresentationState::Transitioning;
            dragging_ = true;
            dragStartY_ = closedY;
            break;
        case S::Changed: {
            if (!dragging_) return;
            // Follows the finger between fully open and the bar's top: from 636, a translation of
            // -200 gives 436.
            double y =
                std::clamp(dragStartY_ + barPan_->translationInView(nullptr).y, 0.0, closedY);
            Rect f = contentView_->frame();
            contentView_->setFrame({f.minX(), y, f.width(), f.height()});
            break;
        }
        case S::Ended:
        case S::Cancelled: {
            // transition() clears the flag, so if a call from code took over during the drag, the
            // release does not start a second movement.
            if (!dragging_) return;
            double vy = barPan_->velocityInView(nullptr).y;
            double y = contentView_->frame().minY();
            // A flick decides by its direction alone. Otherwise the content has to be above 70
            // percent of the way down: with the bar at 636 the limit is 445, so a slow release at
            // 436 opens and one at 500 falls back. A cancelled drag closes.
            bool open = barPan_->state() == S::Ended &&
                        (vy < -kFlickVelocity || (vy <= kFlickVelocity && y < closedY * 0.7));
            transition(open, true, {});
            break;
        }
        default:
            break;
    }
}

// Mirror of barPanned() for dragging open content down. It needs no prepareContent(), since the
// content is already in place and laid out.
void PopupBarController::contentPanned() {
    double closedY = anchorY() - barHeight();
    switch (contentPan_->state()) {
        case S::Began:
            if (state_ != PopupPresentationState::Open) return;
            ++generation_;
            if (content_ && containerOnScreen()) content_->beginAppearanceTransition(false, true);
            state_ = PopupPresentationState::Transitioning;
            dragging_ = true;
            dragStartY_ = 0;
            break;
        case S::Changed: {
            if (!dragging_) return;
            double y =
                std::clamp(dragStartY_ + contentPan_->translationInView(nullptr).y, 0.0, closedY);
            Rect f = contentView_->frame();
            contentView_->setFrame({f.minX(), y, f.width(), f.height()});
            break;
        }
        case S::Ended:
        case S::Cancelled: {
            if (!dragging_) return;
            double vy = contentPan_->velocityInView(nullptr).y;
            double y = contentView_->frame().minY();
            // A slow release closes past 30 percent of the way, 191 of 636 points; a fast one
            // follows its direction. A cancelled drag returns to open.
            bool close = contentPan_->state() == S::Ended &&
                         (vy > kFlickVelocity || (vy >= -kFlickVelocity && y > closedY * 0.3));
            transition(!close, true, {});
            break;
        }
        default:
            break;
    }
}

// Passes the container's own appearance on to what is showing: the custom bar while the bar is up,
// the content when it is fully open.
void PopupBarController::containerBeginAppearance(bool appearing, bool animated) {
    if (custom_ && state_ != PopupPresentationState::BarHidden)
        custom_->beginAppearanceTransition(appearing, animated);
    if (content_ && state_ == PopupPresentationState::Open)
        content_->beginAppearanceTransition(appearing, animated);
}

void PopupBarController::containerEndAppearance() {
    if (custom_) custom_->endAppearanceTransition();
    if (content_) content_->endAppearanceTransition();
}

}  // namespace ui
