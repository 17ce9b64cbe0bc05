#include "ui/NavigationBar.h"

#include "ui/Font.h"
#include "ui/Label.h"
#include "ui/NavigationItem.h"

namespace ui {

NavigationBar::NavigationBar(const Rect& frame) : View(frame) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::boldSystemFontOfSize(17));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(titleLabel_);
    setBackgroundColor(Color::white(0.97));
}

NavigationBar::~NavigationBar() = default;

void NavigationBar::setItems(std::vector<NavigationItem*> items) {
    items_ = std::move(items);
    setNeedsLayout();
}

void NavigationBar::layoutSubviews() {
    View::layoutSubviews();
    NavigationItem* top = topItem();
    auto wanted = top ? top->titleView() : nullptr;
    if (titleView_ != wanted) {
        if (titleView_) titleView_->removeFromSuperview();
        titleView_ = wanted;
        if (titleView_) addSubview(titleView_);
    }
    Rect b = bounds();
    Rect bar(b.minX(), b.maxY() - kHeight, b.width(), kHeight);
    titleLabel_->setText(top ? top->title() : "");
    titleLabel_->setHidden(titleView_ != nullptr);
    titleLabel_->setFrame(bar.insetBy(60, 0));
    if (titleView_) titleView_->setCenter({bar.midX(), bar.midY()});
}

}  // namespace ui
