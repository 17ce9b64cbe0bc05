#include "screens/browse/SearchSuggestionsFlowLayout.h"

#include <algorithm>

#include "ui/CollectionView.h"

namespace tunora {

std::vector<ui::CollectionViewLayoutAttributes>
SearchSuggestionsFlowLayout::layoutAttributesForElementsInRect(const ui::Rect& rect) const {
    // Lines are placed from their first chip, so the walk always covers the whole content;
    // the rect only filters the result (a hit test asks for a 1 x 1 rect).
    const auto content = collectionViewContentSize();
    auto attributes = ui::LeftAlignedChipLayout::layoutAttributesForElementsInRect(
        {0, 0, std::max(content.width, rect.maxX()), std::max(content.height, rect.maxY())});
    // Spacing and inset as the flow used them: the delegate's when it answers.
    double left = sectionInset().left, spacing = minimumInteritemSpacing();
    auto* cv = collectionView();
    auto* self = const_cast<SearchSuggestionsFlowLayout*>(this);
    if (auto* flow =
            cv ? dynamic_cast<ui::CollectionViewDelegateFlowLayout*>(cv->collectionDelegate())
               : nullptr) {
        left = flow->insetForSectionAtIndex(*cv, *self, 0).left;
        spacing = flow->minimumInteritemSpacingForSectionAtIndex(*cv, *self, 0);
    }
    double maxBottom = -1, x = left;
    for (auto& a : attributes) {
        if (a.category != ui::CollectionElementCategory::Cell) continue;
        if (a.frame.minY() >= maxBottom) x = left;
        const double width = std::max(0.0, a.frame.size.width - kNarrowing);
        a.frame = {x, a.frame.minY(), width, a.frame.size.height};
        x += width + spacing;
        maxBottom = std::max(maxBottom, a.frame.maxY());
    }
    std::erase_if(attributes, [&](const ui::CollectionViewLayoutAttributes& a) {
        return !a.frame.intersects(rect) && !(a.frame.isEmpty() && rect.contains(a.frame.origin));
    });
    return attributes;
}

std::optional<ui::CollectionViewLayoutAttributes>
SearchSuggestionsFlowLayout::layoutAttributesForItemAtIndexPath(const ui::IndexPath& ip) const {
    const auto size = collectionViewContentSize();
    for (auto& a : layoutAttributesForElementsInRect(
             {0, 0, std::max(size.width, 1.0), std::max(size.height, 1.0)}))
        if (a.category == ui::CollectionElementCategory::Cell && a.indexPath == ip) return a;
    return ui::LeftAlignedChipLayout::layoutAttributesForItemAtIndexPath(ip);
}

}  // namespace tunora
