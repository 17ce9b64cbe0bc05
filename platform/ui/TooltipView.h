#pragma once
// A bubble with an arrow pointing at a view, showing a content view (usually a label).
// It is shown inside a container view, kept a margin away from the container's edges,
// dismissed by a tap, by code, or by itself after a number of seconds.
#include <functional>
#include <memory>

#include "ui/Color.h"
#include "ui/View.h"

namespace foundation {
class Timer;
}

namespace ui {

// Where the arrow points: Up puts the bubble below the view it points at, Down above it,
// Left to its right and Right to its left.
enum class TooltipArrowDirection { Up = 0, Down = 1, Left = 2, Right = 3 };

class TooltipView : public View {
public:
    using Ptr = std::shared_ptr<TooltipView>;
    TooltipView(View::Ptr content, Color color, Color borderColor,
                TooltipArrowDirection direction);
    ~TooltipView() override;
    const char* className() const override { return "TooltipView"; }

    const View::Ptr& contentView() const { return content_; }
    TooltipArrowDirection arrowDirection() const { return direction_; }
    // Adds the bubble to `container` pointing at `anchor` (a view inside it).
    void presentFromView(const View& anchor, View& container, double margin, bool animated);
    // Removes it (after a fade when animated); nothing when not shown.
    void dismiss(bool animated = true);
    // Dismisses itself (animated) after `seconds` on the run loop's clock.
    void dismissAfter(double seconds);
    bool isPresented() const { return presented_; }
    void setDismissHandler(std::function<void()> handler) { onDismiss_ = std::move(handler); }
    // The arrow tip in the bubble's coordinates.
    Point arrowTip() const { return tip_; }

    bool hasContent() const override { return true; }
    void draw(void* cairo, const Rect& bounds) const override;
    void layoutSubviews() override;

    static constexpr double kArrowSize = 8;
    static constexpr double kPadding = 8;
    static constexpr double kCornerRadius = 6;
    static constexpr double kFadeDuration = 0.2;

private:
    Rect bubbleRect() const;
    View::Ptr content_;
    Color color_, border_;
    TooltipArrowDirection direction_;
    Point tip_;
    bool presented_ = false;
    std::shared_ptr<foundation::Timer> timer_;
    std::function<void()> onDismiss_;
};

}  // namespace ui
