#pragma once
// The bar a popup bar controller shows above the container's bottom bar (the tab bar): a
// strip holding a custom bar controller's view. Tapping or dragging it up opens the popup
// content; the controller owns those gestures.
#include <memory>

#include "ui/View.h"

namespace ui {

class PopupBar : public View {
public:
    using Ptr = std::shared_ptr<PopupBar>;
    explicit PopupBar(const Rect& frame = {});
    const char* className() const override { return "PopupBar"; }

    // The custom bar's view fills the bar (null for none).
    const std::shared_ptr<View>& customBarView() const { return custom_; }
    void setCustomBarView(std::shared_ptr<View> view);

    void layoutSubviews() override;

    static constexpr double kDefaultHeight = 64;

private:
    std::shared_ptr<View> custom_;
    std::shared_ptr<View> hairline_;
};

}  // namespace ui
