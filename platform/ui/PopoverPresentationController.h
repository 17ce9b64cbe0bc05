#pragma once
// A popover next to a source view or rectangle, sized by the presented controller's
// preferred content size; in a compact size class it adapts to a form sheet (a page sheet in
// compact width) unless the delegate keeps it.
#include <memory>
#include <optional>

#include "ui/PresentationController.h"

namespace ui {

enum PopoverArrowDirection : unsigned {
    PopoverArrowDirectionUp = 1 << 0,
    PopoverArrowDirectionDown = 1 << 1,
    PopoverArrowDirectionAny = PopoverArrowDirectionUp | PopoverArrowDirectionDown,
    PopoverArrowDirectionUnknown = ~0u,
};

class PopoverPresentationController : public PresentationController {
public:
    using PresentationController::PresentationController;
    ~PopoverPresentationController() override;

    View* sourceView() const { return sourceView_.lock().get(); }
    void setSourceView(const std::shared_ptr<View>& view) { sourceView_ = view; }
    // In the source view's coordinates; its bounds when unset.
    const std::optional<Rect>& sourceRect() const { return sourceRect_; }
    void setSourceRect(std::optional<Rect> rect) { sourceRect_ = rect; }
    unsigned permittedArrowDirections() const { return permitted_; }
    void setPermittedArrowDirections(unsigned directions) { permitted_ = directions; }
    // Where the arrow points once placed.
    unsigned arrowDirection() const { return arrow_; }

    Rect frameOfPresentedViewInContainerView() const override;
    bool dimsPresenter() const override;

    static constexpr Size kDefaultSize{320, 480};
    static constexpr double kMargin = 10;
    static constexpr double kArrowHeight = 13;

protected:
    ModalPresentationStyle defaultAdaptiveStyle(ModalPresentationStyle style,
                                                const TraitCollection& traits) const override;

private:
    std::weak_ptr<View> sourceView_;
    std::optional<Rect> sourceRect_;
    unsigned permitted_ = PopoverArrowDirectionAny;
    mutable unsigned arrow_ = PopoverArrowDirectionUnknown;
};

}  // namespace ui
