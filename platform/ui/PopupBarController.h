#pragma once
// A bar over a container's bottom bar (the tab bar) with a content controller that opens
// over the whole container from the bar and closes back into it. The container owns one
// and calls layout() and the appearance hooks; everything else is the controller's own:
// the bar's tap and upward drag open the content, a downward drag on the open content or
// its grabber closes it. Completions run once, also when a later call takes over the
// transition.
#include <functional>
#include <memory>
#include <vector>

#include "ui/Geometry.h"
#include "ui/ViewController.h"

namespace ui {

class View;
class PopupBar;
class PanGestureRecognizer;
class TapGestureRecognizer;
class Button;

// The numbers are the platform's: the open state is 3.
enum class PopupPresentationState { BarHidden = 0, Closed = 1, Transitioning = 2, Open = 3 };

enum class PopupCloseButtonStyle { Grabber, None };

class PopupBarController : public std::enable_shared_from_this<PopupBarController> {
public:
    using Ptr = std::shared_ptr<PopupBarController>;
    // `container` owns this controller and outlives it.
    explicit PopupBarController(ViewController& container);
    ~PopupBarController();
    PopupBarController(const PopupBarController&) = delete;
    PopupBarController& operator=(const PopupBarController&) = delete;

    PopupBar& popupBar();
    PopupPresentationState popupPresentationState() const { return state_; }

    // The controller whose view fills the bar; the bar is as high as its preferred
    // content size (64 points while that has no height).
    void setPopupBarCustomViewController(ViewController::Ptr controller);
    ViewController* popupBarCustomViewController() const { return custom_.get(); }
    ViewController* popupContentViewController() const { return content_.get(); }

    // Shows the bar with `content` as what it opens (replacing earlier content).
    void presentPopupBar(ViewController::Ptr content, bool animated,
                         std::function<void()> completion = {});
    // Closes the content (without animation) when open, then hides the bar; the content
    // controller is let go.
    void dismissPopupBar(bool animated, std::function<void()> completion = {});
    void openPopup(bool animated, std::function<void()> completion = {});
    void closePopup(bool animated, std::function<void()> completion = {});

    // The downward drag on the open content; its delegate may refuse touches (a slider's).
    PanGestureRecognizer& popupInteractionGestureRecognizer();
    PopupCloseButtonStyle closeButtonStyle() const { return closeStyle_; }
    void setCloseButtonStyle(PopupCloseButtonStyle style);
    // The content's own close control (hidden with style None).
    Button& closeButton();

    // --- called by the container ---
    // The container's bottom bar the popup bar sits on (null: the safe area's bottom).
    void setBottomBar(View* bar) { bottomBar_ = bar; }
    // Places the bar and the content; the container calls it after laying out its views.
    void layout();
    void containerBeginAppearance(bool appearing, bool animated);
    void containerEndAppearance();

    static constexpr double kTransitionDuration = 0.45;
    static constexpr double kBarDuration = 0.3;

private:
    class ContentPan;
    void ensureViews();
    double barHeight() const;
    double anchorY() const;
    Rect barFrame(bool shown) const;
    Rect contentFrame(bool open) const;
    void updateSafeArea();
    void prepareContent();
    void transition(bool open, bool animated, std::function<void()> completion);
    void finishTransition(bool open);
    void barPanned();
    void contentPanned();
    void removeContent();
    bool containerOnScreen() const;

    ViewController& container_;
    ViewController::Ptr content_, custom_;
    std::shared_ptr<PopupBar> bar_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Button> closeButton_;
    std::shared_ptr<TapGestureRecognizer> barTap_;
    std::shared_ptr<PanGestureRecognizer> barPan_;
    std::shared_ptr<ContentPan> contentPan_;
    View* bottomBar_ = nullptr;
    PopupPresentationState state_ = PopupPresentationState::BarHidden;
    PopupCloseButtonStyle closeStyle_ = PopupCloseButtonStyle::Grabber;
    double insetAdded_ = 0;
    // Counts transitions, so that a superseded animation does not settle the state.
    unsigned generation_ = 0;
    bool dragging_ = false;
    double dragStartY_ = 0;
};

}  // namespace ui
