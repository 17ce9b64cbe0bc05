/*
 * Fills a reusable grid header with a module header view and forwards taps to a replaceable
 * handler.
 */
#include "lists/TileHeaderCell.h"

#include "foundation/Bundle.h"
#include "lists/ModuleHeaderView.h"
#include "ui/Label.h"
#include "ui/TapGestureRecognizer.h"

namespace tunora {

TileHeaderCell::TileHeaderCell(std::string identifier)
    : ui::CollectionReusableView(std::move(identifier)) {
    headerView_ = std::make_shared<ModuleHeaderView>();
    if (auto* all = headerView_->showAllLabel())
        all->setText(foundation::LocalizedString("tnr_label_showAll"));
    addSubview(headerView_);
    auto tap = ui::TapGestureRecognizer::create([this](ui::GestureRecognizer&) {
        // The handler is read at tap time, so it can be set after construction or replaced when
        // the view is reused. Without one, a tap does nothing.
        if (onTap_) onTap_();
    });
    addGestureRecognizer(tap);
}

void TileHeaderCell::layoutSubviews() {
    ui::CollectionReusableView::layoutSubviews();
    headerView_->setFrame(bounds());
}

}  // namespace tunora
