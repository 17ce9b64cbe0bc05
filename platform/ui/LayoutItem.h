#pragma once
// Something constraints can refer to: a view or a layout guide.
#include <memory>

#include "ui/LayoutAnchor.h"

namespace ui {

class View;

class LayoutItem {
public:
    LayoutItem();
    virtual ~LayoutItem();
    LayoutItem(const LayoutItem&) = delete;
    LayoutItem& operator=(const LayoutItem&) = delete;

    // The view itself, or the view that owns a guide.
    virtual View* layoutOwnerView() const = 0;
    virtual View* asView() { return nullptr; }

    LayoutXAxisAnchor leadingAnchor() { return {this, LayoutAttribute::Leading}; }
    LayoutXAxisAnchor trailingAnchor() { return {this, LayoutAttribute::Trailing}; }
    LayoutXAxisAnchor leftAnchor() { return {this, LayoutAttribute::Left}; }
    LayoutXAxisAnchor rightAnchor() { return {this, LayoutAttribute::Right}; }
    LayoutXAxisAnchor centerXAnchor() { return {this, LayoutAttribute::CenterX}; }
    LayoutYAxisAnchor topAnchor() { return {this, LayoutAttribute::Top}; }
    LayoutYAxisAnchor bottomAnchor() { return {this, LayoutAttribute::Bottom}; }
    LayoutYAxisAnchor centerYAnchor() { return {this, LayoutAttribute::CenterY}; }
    LayoutDimension widthAnchor() { return {this, LayoutAttribute::Width}; }
    LayoutDimension heightAnchor() { return {this, LayoutAttribute::Height}; }

    // Liveness token: constraints hold it weakly so they never touch a dead item.
    std::weak_ptr<int> aliveToken() const { return alive_; }

private:
    std::shared_ptr<int> alive_;
};

}  // namespace ui
