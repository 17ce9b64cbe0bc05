#pragma once
// Items in lines that wrap: rows for vertical scrolling, columns for horizontal; item
// sizes, spacing and insets from the layout or per item and section from the delegate,
// with section headers and footers.
#include <vector>

#include "ui/CollectionViewLayout.h"

namespace ui {

class CollectionViewFlowLayout;

enum class CollectionViewScrollDirection { Vertical, Horizontal };

// Sizes per item and section; a collection view's delegate may also be this.
class CollectionViewDelegateFlowLayout {
public:
    virtual ~CollectionViewDelegateFlowLayout() = default;
    virtual Size sizeForItemAtIndexPath(CollectionView&, CollectionViewFlowLayout&,
                                        const IndexPath&);
    virtual EdgeInsets insetForSectionAtIndex(CollectionView&, CollectionViewFlowLayout&, long);
    virtual double minimumLineSpacingForSectionAtIndex(CollectionView&, CollectionViewFlowLayout&,
                                                       long);
    virtual double minimumInteritemSpacingForSectionAtIndex(CollectionView&,
                                                            CollectionViewFlowLayout&, long);
    virtual Size referenceSizeForHeaderInSection(CollectionView&, CollectionViewFlowLayout&, long);
    virtual Size referenceSizeForFooterInSection(CollectionView&, CollectionViewFlowLayout&, long);
};

class CollectionViewFlowLayout : public CollectionViewLayout {
public:
    CollectionViewScrollDirection scrollDirection() const { return direction_; }
    void setScrollDirection(CollectionViewScrollDirection d) {
        direction_ = d;
        invalidateLayout();
    }
    Size itemSize() const { return itemSize_; }
    void setItemSize(Size s) {
        itemSize_ = s;
        invalidateLayout();
    }
    // Non-zero: items size themselves from their cells (see CollectionView::
    // fittingSizeForItemAtIndexPath), starting from this guess; kAutomaticSize guesses
    // the item size.
    Size estimatedItemSize() const { return estimatedSize_; }
    void setEstimatedItemSize(Size s) {
        estimatedSize_ = s;
        invalidateLayout();
    }
    static constexpr Size kAutomaticSize{-1, -1};
    double minimumLineSpacing() const { return lineSpacing_; }
    void setMinimumLineSpacing(double v) {
        lineSpacing_ = v;
        invalidateLayout();
    }
    double minimumInteritemSpacing() const { return interitemSpacing_; }
    void setMinimumInteritemSpacing(double v) {
        interitemSpacing_ = v;
        invalidateLayout();
    }
    EdgeInsets sectionInset() const { return sectionInset_; }
    void setSectionInset(const EdgeInsets& e) {
        sectionInset_ = e;
        invalidateLayout();
    }
    Size headerReferenceSize() const { return headerSize_; }
    void setHeaderReferenceSize(Size s) {
        headerSize_ = s;
        invalidateLayout();
    }
    Size footerReferenceSize() const { return footerSize_; }
    void setFooterReferenceSize(Size s) {
        footerSize_ = s;
        invalidateLayout();
    }

    void prepareLayout() override;
    Size collectionViewContentSize() const override { return contentSize_; }
    std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        const Rect& rect) const override;
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
        const IndexPath& ip) const override;
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForSupplementaryView(
        const std::string& kind, const IndexPath& ip) const override;

protected:
    // Places one line's items along the line's axis (`start`..`start + length`), given
    // their sizes along it. The flow spreads the spare space between the items of a full
    // line and centres a lone item; the last line starts at the leading inset with the
    // minimum spacing.
    virtual std::vector<double> arrangeLine(const std::vector<double>& lengths, double start,
                                            double length, double spacing, bool lastLine) const;

private:
    CollectionViewScrollDirection direction_ = CollectionViewScrollDirection::Vertical;
    Size itemSize_{50, 50};
    Size estimatedSize_;
    double lineSpacing_ = 10, interitemSpacing_ = 10;
    EdgeInsets sectionInset_;
    Size headerSize_, footerSize_;
    Size contentSize_;
    std::vector<CollectionViewLayoutAttributes> items_, supplementary_;
    std::vector<std::vector<std::size_t>> sectionItems_;
};

}  // namespace ui
