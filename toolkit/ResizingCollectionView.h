#pragma once
// A collection view that sizes itself inside auto layout: its intrinsic height is the
// height of its content.
#include "ui/CollectionView.h"

namespace tunora {

class ResizingCollectionView : public ui::CollectionView {
public:
    using ui::CollectionView::CollectionView;
    const char* className() const override { return "ResizingCollectionView"; }
    void setContentSize(ui::Size size) override {
        ui::CollectionView::setContentSize(size);
        invalidateIntrinsicContentSize();
    }
    ui::Size intrinsicContentSize() const override {
        const_cast<ResizingCollectionView*>(this)->layoutIfNeeded();
        return {ui::ViewNoIntrinsicMetric, contentSize().height};
    }
};

}  // namespace tunora
