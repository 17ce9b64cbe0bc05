/*
 * Gives layouts default element lookups and the invalidation cycle: invalidateLayout marks the
 * geometry stale and asks the view for a layout pass, and prepareIfNeeded rebuilds it and records
 * the bounds size that later bounds changes are compared with.
 */
#include "ui/CollectionViewLayout.h"

#include "ui/CollectionView.h"

namespace ui {

std::optional<CollectionViewLayoutAttributes>
CollectionViewLayout::layoutAttributesForItemAtIndexPath(const IndexPath& ip) const {
    // A linear search through what the layout reports for the rectangle from 0,0 to the content
    // size; nullopt when no cell there has this index path.
    Size s = collectionViewContentSize();
    for (auto& a : layoutAttributesForElementsInRect({0, 0, s.width, s.height}))
        if (a.category == CollectionElementCategory::Cell && a.indexPath == ip) return a;
    return std::nullopt;
}

std::optional<CollectionViewLayoutAttributes>
CollectionViewLayout::layoutAttributesForSupplementaryView(const std::string& kind,
                                                           const IndexPath& ip) const {
    Size s = collectionViewContentSize();
    for (auto& a : layoutAttributesForElementsInRect({0, 0, s.width, s.height}))
        if (a.category == CollectionElementCategory::SupplementaryView && a.elementKind == kind &&
            a.indexPath == ip)
            return a;
    return std::nullopt;
}

bool CollectionViewLayout::shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) const {
    return newBounds.size != preparedSize_;
}

void CollectionViewLayout::invalidateLayout() {
    valid_ = false;
    if (collectionView_) collectionView_->setNeedsLayout();
}

void CollectionViewLayout::prepareIfNeeded() {
    if (valid_) return;
    // Set before prepareLayout runs, so a nested call returns at once and an invalidation made
    // during preparation stays in force.
    valid_ = true;
    if (collectionView_) preparedSize_ = collectionView_->bounds().size;
    prepareLayout();
}

}  // namespace ui
