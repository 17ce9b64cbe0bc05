/*
 * Decides the style, dimming and frame of a popover, which may have been adapted to a sheet. The
 * frame calculation also records the arrow direction, so arrowDirection() is meaningful only after
 * a popover frame has been computed.
 */
#include "ui/PopoverPresentationController.h"

#include <algorithm>

#include "ui/View.h"

namespace ui {

PopoverPresentationController::~PopoverPresentationController() = default;

ModalPresentationStyle PopoverPresentationController::defaultAdaptiveStyle(
    ModalPresentationStyle style, const TraitCollection& traits) const {
    // Where a popover has no room it becomes a form sheet (a page sheet in compact width),
    // which leaves an outside to tap, rather than a full screen with no way back.
    if (style == ModalPresentationStyle::Popover &&
        (traits.horizontalSizeClass == UserInterfaceSizeClass::Compact ||
         traits.verticalSizeClass == UserInterfaceSizeClass::Compact))
        style = ModalPresentationStyle::FormSheet;
    // The base class gets the changed style and may adapt it further.
    return PresentationController::defaultAdaptiveStyle(style, traits);
}

bool PopoverPresentationController::dimsPresenter() const {
    return presentationStyle() == ModalPresentationStyle::PageSheet ||
           presentationStyle() == ModalPresentationStyle::FormSheet;
}

Rect PopoverPresentationController::frameOfPresentedViewInContainerView() const {
    View* container = containerView().get();
    if (!container) return {};
    Rect b = container->bounds();
    if (presentationStyle() == ModalPresentationStyle::PageSheet ||
        presentationStyle() == ModalPresentationStyle::FormSheet) {
        double top = container->safeAreaInsets().top + 10;
        return {b.minX(), top, b.width(), b.height() - top};
    }
    if (presentationStyle() != ModalPresentationStyle::Popover) return b;

    Rect area = b.inset(container->safeAreaInsets()).insetBy(kMargin, kMargin);
    Size s = presentedViewController()->preferredContentSize();
    if (s.width <= 0 || s.height <= 0) s = kDefaultSize;
    // Also keeps the range of the horizontal clamp below valid.
    s.width = std::min(s.width, area.width());
    auto source = sourceView_.lock();
    if (!source) {
        // Nothing to point at: centred without an arrow.
        arrow_ = PopoverArrowDirectionUnknown;
        s.height = std::min(s.height, area.height());
        return {b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height};
    }
    Rect anchor = source->convertRectToView(sourceRect_.value_or(source->bounds()), container);
    double below = area.maxY() - anchor.maxY() - kArrowHeight;
    double above = anchor.minY() - area.minY() - kArrowHeight;
    // An upward arrow means the popover sits below its source, which is preferred. With both
    // directions permitted, a height of 480, 300 free below and 400 above, it goes above and
    // shrinks to 400. With only the upward arrow permitted it stays below and shrinks to 300.
    bool down = (permitted_ & PopoverArrowDirectionUp) == 0 ||
                ((permitted_ & PopoverArrowDirectionDown) && below < s.height && above > below);
    // Centred on the source, then pushed inside the margins: in an area from 10 to 310, a width of
    // 200 around 280 starts at 110 instead of 180.
    double x = std::clamp(anchor.midX() - s.width / 2, area.minX(), area.maxX() - s.width);
    if (down) {
        // Above the source, the arrow pointing down at it.
        arrow_ = PopoverArrowDirectionDown;
        s.height = std::min(s.height, std::max(0.0, above));
        return {x, anchor.minY() - kArrowHeight - s.height, s.width, s.height};
    }
    arrow_ = PopoverArrowDirectionUp;
    s.height = std::min(s.height, std::max(0.0, below));
    return {x, anchor.maxY() + kArrowHeight, s.width, s.height};
}

}  // namespace ui
