/*
 * Builds an inert row of three grey shapes, a square and two bars, and places them from the row's
 * current size.
 */
#include "lists/LoadingListCell.h"

#include "toolkit/UIColorRadio.h"
#include "ui/Layer.h"

namespace tunora {

LoadingListCell::LoadingListCell(ui::TableViewCellStyle style, const std::string& identifier)
    : ui::TableViewCell(style, identifier) {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    setUserInteractionEnabled(false);
    for (auto* v : {&logo_, &line1_, &line2_}) {
        *v = ui::View::create();
        (*v)->setBackgroundColor(UIColorRadio::grey10Color());
        (*v)->layer()->setCornerRadius(3);
        contentView()->addSubview(*v);
    }
    // Replaces the radius of 3 that the loop gave all three shapes, so it has to come after the
    // loop.
    logo_->layer()->setCornerRadius(4);
}

void LoadingListCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    // A row 72 high gives a logo of 56, so the bars start at x 84 and share what is left of the
    // width.
    const double logo = b.height() - 16;
    logo_->setFrame({16, 8, logo, logo});
    const double x = 16 + logo + 12;
    line1_->setFrame({x, b.height() / 2 - 14, (b.width() - x) * 0.6, 12});
    line2_->setFrame({x, b.height() / 2 + 4, (b.width() - x) * 0.4, 10});
}

}  // namespace tunora
