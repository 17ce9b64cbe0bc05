#pragma once
// The audio-output button: a drawn output glyph that, when tapped, lists the outputs of
// its source in an action sheet (the one in use ticked) and switches to the one picked.
// The glyph takes the tint colour, or the active tint colour while an output other than
// the system's default is in use.
#include <memory>
#include <optional>

#include "ui/Control.h"

namespace ui {

class AudioRouteSource;
class RoutePickerButton;
class ViewController;

class RoutePickerButtonDelegate {
public:
    virtual ~RoutePickerButtonDelegate() = default;
    virtual void routePickerViewWillBeginPresentingRoutes(RoutePickerButton&) {}
    virtual void routePickerViewDidEndPresentingRoutes(RoutePickerButton&) {}
};

class RoutePickerButton : public Control {
public:
    using Ptr = std::shared_ptr<RoutePickerButton>;
    static Ptr create(const Rect& frame = {0, 0, kSize, kSize}) {
        return std::make_shared<RoutePickerButton>(frame);
    }
    explicit RoutePickerButton(const Rect& frame = {0, 0, kSize, kSize});
    ~RoutePickerButton() override;
    const char* className() const override { return "RoutePickerButton"; }

    // Not owned; the caller keeps it alive while the button shows it (or clears it).
    AudioRouteSource* source() const { return source_; }
    void setSource(AudioRouteSource* source);
    RoutePickerButtonDelegate* delegate() const { return delegate_; }
    void setDelegate(RoutePickerButtonDelegate* delegate) { delegate_ = delegate; }
    std::optional<Color> activeTintColor() const { return activeTint_; }
    void setActiveTintColor(std::optional<Color> color);
    // Whether an output other than the system default is in use.
    bool isRouteActive() const;

    // Lists the outputs over the nearest view controller (what a tap does). False when
    // there is no source, no output or no controller to present from.
    bool presentRoutes();
    // The sheet while it shows.
    ViewController* presentedRoutesController() const { return sheet_.lock().get(); }

    Size intrinsicContentSize() const override { return {kSize, kSize}; }
    Size sizeThatFits(Size) const override { return {kSize, kSize}; }
    bool hasContent() const override { return true; }
    void draw(void* cairo, const Rect& bounds) const override;
    void tintColorDidChange() override { setNeedsDisplay(); }

    static constexpr double kSize = 44;
    // Marks the output in use in the list.
    static constexpr const char* kCheckmark = "\u2713 ";

protected:
    void didTouchUpInside() override { presentRoutes(); }

private:
    void routesChanged();
    void sheetEnded();
    AudioRouteSource* source_ = nullptr;
    RoutePickerButtonDelegate* delegate_ = nullptr;
    std::optional<Color> activeTint_;
    std::weak_ptr<ViewController> sheet_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
