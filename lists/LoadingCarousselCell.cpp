/*
 * Builds a shimmering placeholder of two grey shapes, a square logo and a short name bar. The
 * constructor nests them in one content view inside the shimmer view, and layoutSubviews sizes
 * them from the item's width.
 */
#include "lists/LoadingCarousselCell.h"

#include "toolkit/UIColorRadio.h"
#include "ui/Layer.h"
#include "ui/ShimmerView.h"

namespace tunora {

LoadingCarousselCell::LoadingCarousselCell(std::string identifier)
    : ui::CollectionViewCell(std::move(identifier)) {
    auto shimmer = std::make_shared<ui::ShimmerView>();
    auto content = ui::View::create();
    auto logo = ui::View::create();
    logo->setBackgroundColor(UIColorRadio::grey10Color());
    logo->layer()->setCornerRadius(4);
    logo->setClipsToBounds(true);
    auto name = ui::View::create();
    name->setBackgroundColor(UIColorRadio::grey10Color());
    name->layer()->setCornerRadius(2);
    content->addSubview(logo);
    content->addSubview(name);
    shimmer->setContentView(content);
    shimmer->setPauseDuration(1.5);
    shimmer->setShimmering(true);
    contentView()->addSubview(shimmer);
    // The members are weak, so the view tree keeps these views alive once the constructor's locals
    // are gone; that is why layoutSubviews checks each lock.
    shimmerView_ = shimmer;
    shimmerContent_ = content;
    logoPlaceholder_ = logo;
    namePlaceholder_ = name;
}

void LoadingCarousselCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    if (auto s = shimmerView_.lock()) s->setFrame(b);
    if (auto c = shimmerContent_.lock()) c->setFrame({0, 0, b.width(), b.height()});
    if (auto l = logoPlaceholder_.lock()) l->setFrame({0, 0, b.width(), b.width()});
    // For an item 120 wide the logo is 120 by 120 and the bar starts at y 128, 84 wide.
    if (auto n = namePlaceholder_.lock()) n->setFrame({0, b.width() + 8, b.width() * 0.7, 10});
}

}  // namespace tunora
