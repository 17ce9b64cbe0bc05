#pragma once
// A rectangle that takes part in layout without being a view (safe area, spacers).
#include <string>

#include "ui/Geometry.h"
#include "ui/LayoutItem.h"

namespace ui {

class LayoutGuide : public LayoutItem {
public:
    LayoutGuide() = default;
    View* layoutOwnerView() const override { return owningView_; }
    View* owningView() const { return owningView_; }
    // In the owning view's coordinates, after layout.
    Rect layoutFrame() const;
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string id) { identifier_ = std::move(id); }

private:
    friend class View;
    View* owningView_ = nullptr;
    std::string identifier_;
};

}  // namespace ui
