/*
 * Wraps a module header view in an unselectable table cell, with an optional line below it and one
 * tap handler for the whole cell. The reuse identifier alone decides whether the extra line shows
 * and counts towards the height.
 */
#include "lists/StationListHeaderCell.h"

#include "foundation/Bundle.h"
#include "lists/ModuleHeaderView.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/Label.h"
#include "ui/TapGestureRecognizer.h"

namespace tunora {

StationListHeaderCell::StationListHeaderCell(ui::TableViewCellStyle style,
                                             const std::string& identifier)
    : ui::TableViewCell(style, identifier), withSub_(identifier == kIdentifierWithSub) {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto header = std::make_shared<ModuleHeaderView>(ui::Rect{0, 0, 390, kHeight});
    header->showAllLabel()->setText(foundation::LocalizedString("tnr_label_showAll"));
    contentView()->addSubview(header);
    // The view tree owns the header and the label. The members are weak, so the getters return
    // null once a view is gone, and callers must check.
    headerView_ = header;
    auto sub = std::make_shared<ui::Label>();
    sub->setFont(UIFontRadio::tnr_mediumTextFont());
    sub->setTextColor(UIColorRadio::grey80Color());
    // The label exists in both variants, so subHeaderLabel() works without the line too.
    sub->setHidden(!withSub_);
    contentView()->addSubview(sub);
    subHeaderLabel_ = sub;
    addGestureRecognizer(
        ui::TapGestureRecognizer::create([this](ui::GestureRecognizer&) { tap(); }));
}

ModuleHeaderView* StationListHeaderCell::headerView() const { return headerView_.lock().get(); }
ui::Label* StationListHeaderCell::subHeaderLabel() const { return subHeaderLabel_.lock().get(); }

ui::Size StationListHeaderCell::sizeThatFits(ui::Size size) const {
    // 48 points, or 70 with the extra line.
    return {size.width, kHeight + (withSub_ ? kSubHeight : 0)};
}

void StationListHeaderCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const double w = contentView()->bounds().width();
    if (auto* h = headerView()) h->setFrame({0, 0, w, kHeight});
    if (auto* s = subHeaderLabel()) s->setFrame({16, kHeight, w - 32, kSubHeight});
}

}  // namespace tunora
