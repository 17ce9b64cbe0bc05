/*
 * Keeps the content view filling the cell and clears both flags on prepareForReuse.
 */
#include "ui/CollectionViewCell.h"

namespace ui {

CollectionViewCell::CollectionViewCell(std::string reuseIdentifier)
    : CollectionReusableView(std::move(reuseIdentifier)) {
    contentView_ = View::create();
    addSubview(contentView_);
}

void CollectionViewCell::prepareForReuse() {
    // Virtual setters are used so a subclass's own look resets too.
    setSelected(false);
    setHighlighted(false);
}

void CollectionViewCell::layoutSubviews() {
    contentView_->setFrame(bounds());
    View::layoutSubviews();
}

}  // namespace ui
