#pragma once
// A rectangle on screen with its layer, subviews, layout and touch handling.
// Views are shared objects (std::make_shared); a superview owns its subviews.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Animation.h"
#include "ui/Color.h"
#include "ui/Geometry.h"
#include "ui/LayoutConstraint.h"
#include "ui/LayoutItem.h"
#include "ui/Responder.h"
#include "ui/TraitCollection.h"

namespace ui {

class GestureRecognizer;
class Layer;
class LayoutGuide;
class LayoutEngine;
class Window;

enum AutoresizingMask : unsigned {
    ViewAutoresizingNone = 0,
    ViewAutoresizingFlexibleLeftMargin = 1 << 0,
    ViewAutoresizingFlexibleWidth = 1 << 1,
    ViewAutoresizingFlexibleRightMargin = 1 << 2,
    ViewAutoresizingFlexibleTopMargin = 1 << 3,
    ViewAutoresizingFlexibleHeight = 1 << 4,
    ViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight
};

// What an element is and does, for assistive technologies (the platform's bits).
enum AccessibilityTraits : unsigned long long {
    AccessibilityTraitNone = 0,
    AccessibilityTraitButton = 1 << 0,
    AccessibilityTraitLink = 1 << 1,
    AccessibilityTraitImage = 1 << 2,
    AccessibilityTraitSelected = 1 << 3,
    AccessibilityTraitPlaysSound = 1 << 4,
    AccessibilityTraitKeyboardKey = 1 << 5,
    AccessibilityTraitStaticText = 1 << 6,
    AccessibilityTraitSummaryElement = 1 << 7,
    AccessibilityTraitNotEnabled = 1 << 8,
    AccessibilityTraitUpdatesFrequently = 1 << 9,
    AccessibilityTraitSearchField = 1 << 10,
    AccessibilityTraitStartsMediaSession = 1 << 11,
    AccessibilityTraitAdjustable = 1 << 12,
    AccessibilityTraitAllowsDirectInteraction = 1 << 13,
    AccessibilityTraitCausesPageTurn = 1 << 14,
    AccessibilityTraitHeader = 1 << 16,
};

enum class LayoutConstraintAxis { Horizontal = 0, Vertical = 1 };

// "No intrinsic metric" for one dimension of intrinsicContentSize.
constexpr double ViewNoIntrinsicMetric = -1;

class View : public Responder, public LayoutItem {
public:
    using Ptr = std::shared_ptr<View>;
    static Ptr create(const Rect& frame = {}) { return std::make_shared<View>(frame); }

    explicit View(const Rect& frame = {});
    // Views that draw through a layer subclass (gradients, shapes) pass it here.
    View(const Rect& frame, std::shared_ptr<Layer> layer);
    ~View() override;

    const std::shared_ptr<Layer>& layer() const { return layer_; }

    // --- geometry ---
    Rect frame() const;
    virtual void setFrame(const Rect& frame);
    Rect bounds() const;
    virtual void setBounds(const Rect& bounds);
    Point center() const;
    void setCenter(Point center);
    AffineTransform transform() const;
    void setTransform(const AffineTransform& t);

    // --- appearance ---
    double alpha() const;
    void setAlpha(double alpha);
    bool isHidden() const;
    virtual void setHidden(bool hidden);
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(std::optional<Color> color);
    // The tint colour: own, else inherited from the superview, else the system blue.
    Color tintColor() const;
    // The tint set on this view itself (none: it follows its superview's).
    std::optional<Color> ownTintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> color);
    virtual void tintColorDidChange() {}
    bool clipsToBounds() const;
    void setClipsToBounds(bool clips);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    const std::shared_ptr<View>& maskView() const { return maskView_; }
    void setMaskView(std::shared_ptr<View> mask);

    // --- identity and accessibility ---
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
    // The current value ("50 percent") and what an action does ("Plays the station").
    const std::string& accessibilityValue() const { return accessibilityValue_; }
    void setAccessibilityValue(std::string value) { accessibilityValue_ = std::move(value); }
    const std::string& accessibilityHint() const { return accessibilityHint_; }
    void setAccessibilityHint(std::string hint) { accessibilityHint_ = std::move(hint); }
    unsigned long long accessibilityTraits() const { return accessibilityTraits_; }
    void setAccessibilityTraits(unsigned long long traits) { accessibilityTraits_ = traits; }
    bool isAccessibilityElement() const { return accessibilityElement_; }
    void setIsAccessibilityElement(bool v) { accessibilityElement_ = v; }
    // A name for logs and lookups by class ("View", "Label" ...).
    virtual const char* className() const { return "View"; }
    std::string description() const;

    // --- interaction ---
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
    // The deepest visible, interactive view containing the point (own coordinates).
    virtual View* hitTest(Point point, const Event* event = nullptr);
    virtual bool pointInside(Point point, const Event* event = nullptr) const;
    Responder* nextResponder() const override;
    // Makes another responder (a view controller) the next one after this view.
    void setNextResponderOverride(Responder* responder) { nextResponderOverride_ = responder; }
    // Gesture recognizers see this view's touches before the view does.
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
        return gestureRecognizers_;
    }
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);

    // --- hierarchy ---
    View* superview() const { return superview_; }
    const std::vector<Ptr>& subviews() const { return subviews_; }
    Window* window() const;
    void addSubview(const Ptr& view);
    void insertSubview(const Ptr& view, std::size_t index);
    void insertSubviewAbove(const Ptr& view, const View* sibling);
    void insertSubviewBelow(const Ptr& view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void exchangeSubview(std::size_t index1, std::size_t index2);
    bool isDescendantOfView(const View* view) const;
    View* viewWithTag(long tag);
    // Called around hierarchy changes; subclasses may override.
    virtual void willMoveToSuperview(View*) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window*) {}
    virtual void didMoveToWindow() {}
    // The window went out of sight (minimised, hidden) or came back: views that tick on a
    // frame timer stop it while nothing of them can be seen and go on from where they were.
    virtual void windowVisibilityDidChange() {}
    // In a window that is minimised or hidden.
    bool isWindowOutOfSight() const;
    virtual void didAddSubview(View*) {}
    virtual void willRemoveSubview(View*) {}

    // --- coordinates ---
    Point convertPointToView(Point point, const View* view) const;
    Point convertPointFromView(Point point, const View* view) const;
    Rect convertRectToView(const Rect& rect, const View* view) const;
    Rect convertRectFromView(const Rect& rect, const View* view) const;

    // --- layout ---
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view's subtree now (and the ancestors that need it).
    void layoutIfNeeded();
    // Positions subviews: the default applies the constraint solution.
    virtual void layoutSubviews();
    // Called around layoutSubviews (a view controller's will/did layout callbacks).
    void setLayoutObserver(std::function<void(bool did)> observer) {
        layoutObserver_ = std::move(observer);
    }
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();
    virtual Size intrinsicContentSize() const;
    void invalidateIntrinsicContentSize();
    // The size that satisfies the constraints of this view's subtree, as small as
    // possible (`fitting` components of 0), with optional fixed width or height.
    Size systemLayoutSizeFittingSize(Size target);
    Size systemLayoutSizeFittingSize(Size target, LayoutPriority horizontalPriority,
                                     LayoutPriority verticalPriority);
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool v) { autoresizesSubviews_ = v; }
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizing_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool v);

    // --- constraints ---
    const std::vector<LayoutConstraintPtr>& constraints() const { return constraints_; }
    void addConstraint(const LayoutConstraintPtr& constraint);
    void addConstraints(const std::vector<LayoutConstraintPtr>& constraints);
    void removeConstraint(const LayoutConstraintPtr& constraint);
    void removeConstraints(const std::vector<LayoutConstraintPtr>& constraints);
    LayoutPriority contentHuggingPriorityForAxis(LayoutConstraintAxis axis) const;
    void setContentHuggingPriority(LayoutPriority p, LayoutConstraintAxis axis);
    LayoutPriority contentCompressionResistancePriorityForAxis(LayoutConstraintAxis axis) const;
    void setContentCompressionResistancePriority(LayoutPriority p, LayoutConstraintAxis axis);
    const std::vector<std::shared_ptr<LayoutGuide>>& layoutGuides() const { return guides_; }
    void addLayoutGuide(const std::shared_ptr<LayoutGuide>& guide);
    void removeLayoutGuide(const LayoutGuide* guide);

    // --- safe area and traits ---
    EdgeInsets safeAreaInsets() const;
    // Insets a container adds for what it draws over its child's view (bars), on top of
    // the window's; they reach the view's subviews too.
    const EdgeInsets& additionalSafeAreaInsets() const { return additionalSafeArea_; }
    void setAdditionalSafeAreaInsets(const EdgeInsets& insets);
    // Insets a container controller sets on its child's view for the bars it draws over
    // it (navigation bar, tab bar); kept apart from the additional insets, which a screen
    // sets and which add to them.
    const EdgeInsets& containerSafeAreaInsets() const { return containerSafeArea_; }
    void setContainerSafeAreaInsets(const EdgeInsets& insets);
    LayoutGuide* safeAreaLayoutGuide();
    virtual void safeAreaInsetsDidChange() {}
    TraitCollection traitCollection() const;
    UserInterfaceStyle overrideUserInterfaceStyle() const { return overrideStyle_; }
    void setOverrideUserInterfaceStyle(UserInterfaceStyle style);
    virtual void traitCollectionDidChange(const TraitCollection& previous);

    // --- drawing ---
    void setNeedsDisplay();
    // Whether the view draws content of its own (text, images) through draw().
    virtual bool hasContent() const { return false; }
    // Draws the content into a cairo_t in the view's bounds coordinates.
    virtual void draw(void* cairo, const Rect& bounds) const;

    // --- animation ---
    static void animate(double duration, std::function<void()> animations,
                        std::function<void(bool)> completion = {});
    static void animate(double duration, double delay, unsigned options,
                        std::function<void()> animations,
                        std::function<void(bool)> completion = {});
    static void animateWithSpring(double duration, double delay, double dampingRatio,
                                  double initialVelocity, unsigned options,
                                  std::function<void()> animations,
                                  std::function<void(bool)> completion = {});
    static void performWithoutAnimation(const std::function<void()>& actions);
    // Changes `view` in `animations` (applied at once) and, with the cross-dissolve
    // option, fades from how it looked before to how it looks after.
    static void transitionWithView(View& view, double duration, unsigned options,
                                   std::function<void()> animations,
                                   std::function<void(bool)> completion = {});
    static bool areAnimationsEnabled();

    // LayoutItem.
    View* layoutOwnerView() const override { return const_cast<View*>(this); }
    View* asView() override { return this; }

    // Internal: the constraint solver of the tree this view is the root of.
    LayoutEngine* layoutEngine();
    void invalidateLayoutEngine();
    View* rootView();

protected:
    virtual bool isWindow() const { return false; }
    // Bounds size changes: autoresizing of subviews, needs-layout.
    virtual void boundsSizeDidChange(Size oldSize);
    void notifyTraitChange(const TraitCollection& previous);
    // A subview was hidden or shown (stack views collapse it).
    virtual void subviewHiddenDidChange(View*) {}

private:
    friend class Window;
    friend class LayoutEngine;
    void attachSubview(const Ptr& view, std::size_t index);
    void moveToWindow(Window* newWindow, bool did);
    void layoutSubtreeIfNeeded();
    void resizeSubviews(Size oldSize);
    void scheduleUpdate();
    void safeAreaDidChange();

    std::shared_ptr<Layer> layer_;
    View* superview_ = nullptr;
    EdgeInsets additionalSafeArea_;
    EdgeInsets containerSafeArea_;
    std::vector<Ptr> subviews_;
    std::optional<Color> backgroundColor_;
    std::optional<Color> tintColor_;
    std::shared_ptr<View> maskView_;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    long tag_ = 0;
    std::string accessibilityLabel_, accessibilityIdentifier_;
    std::string accessibilityValue_, accessibilityHint_;
    unsigned long long accessibilityTraits_ = AccessibilityTraitNone;
    bool accessibilityElement_ = false;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool opaque_ = true;
    bool needsLayout_ = true;
    bool autoresizesSubviews_ = true;
    bool translatesAutoresizing_ = true;
    unsigned autoresizingMask_ = ViewAutoresizingNone;
    UserInterfaceStyle overrideStyle_ = UserInterfaceStyle::Unspecified;
    Responder* nextResponderOverride_ = nullptr;
    std::vector<LayoutConstraintPtr> constraints_;
    std::vector<std::shared_ptr<LayoutGuide>> guides_;
    std::shared_ptr<LayoutGuide> safeAreaGuide_;
    LayoutPriority hugging_[2] = {LayoutPriorityDefaultLow, LayoutPriorityDefaultLow};
    LayoutPriority compression_[2] = {LayoutPriorityDefaultHigh, LayoutPriorityDefaultHigh};
    std::unique_ptr<LayoutEngine> engine_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;
    std::function<void(bool did)> layoutObserver_;
};

}  // namespace ui
