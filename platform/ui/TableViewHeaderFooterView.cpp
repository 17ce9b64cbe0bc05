/*
 * Keeps a content view stretched over the whole header or footer and creates its text label only
 * when textLabel() is first called, so a view with custom content never carries one.
 */
#include "ui/TableViewHeaderFooterView.h"

#include "ui/Label.h"

namespace ui {

TableViewHeaderFooterView::TableViewHeaderFooterView(std::string reuseIdentifier)
    : View(Rect{0, 0, 320, 28}), reuseIdentifier_(std::move(reuseIdentifier)) {
    contentView_ = View::create(bounds());
    addSubview(contentView_);
}

TableViewHeaderFooterView::~TableViewHeaderFooterView() = default;

Label* TableViewHeaderFooterView::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        textLabel_->setFont(Font::systemFontOfSize(13));
        textLabel_->setTextColor(Color::sectionHeaderLabel());
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_.get();
}

void TableViewHeaderFooterView::layoutSubviews() {
    contentView_->setFrame(bounds());
    // The 16-point side insets leave a 288-point label in a 320-point view.
    if (textLabel_) textLabel_->setFrame(bounds().inset({0, 16, 0, 16}));
}

}  // namespace ui
