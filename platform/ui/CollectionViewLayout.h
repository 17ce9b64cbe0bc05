#pragma once
// The geometry of a collection view: prepared once per invalidation, then asked for the
// elements in a rectangle. Subclasses write custom layouts; the snap hook lets carousels
// choose where a flick comes to rest.
#include <optional>
#include <string>
#include <vector>

#include "ui/CollectionViewLayoutAttributes.h"

namespace ui {

class CollectionView;

class CollectionViewLayout {
public:
    virtual ~CollectionViewLayout() = default;

    CollectionView* collectionView() const { return collectionView_; }

    // Computes the layout; called before the first query after an invalidation.
    virtual void prepareLayout() {}
    virtual Size collectionViewContentSize() const = 0;
    virtual std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        const Rect& rect) const = 0;
    virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
        const IndexPath& ip) const;
    virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForSupplementaryView(
        const std::string& kind, const IndexPath& ip) const;
    // Whether a bounds change needs a new layout (default: when the size changes).
    virtual bool shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) const;
    // Where a flick with `velocity` (points per millisecond) comes to rest.
    virtual Point targetContentOffsetForProposedContentOffset(Point proposed,
                                                              Point /*velocity*/) const {
        return proposed;
    }

    void invalidateLayout();
    bool isValid() const { return valid_; }

private:
    friend class CollectionView;
    void prepareIfNeeded();
    CollectionView* collectionView_ = nullptr;
    bool valid_ = false;
    Size preparedSize_;
};

}  // namespace ui
