#include "onboarding/LeftAlignedCollectionViewFlowLayout.h"

#include <algorithm>
#include <map>

namespace tunora {

LeftAlignedHorizontalCollectionViewFlowLayout::LeftAlignedHorizontalCollectionViewFlowLayout() {
    setScrollDirection(ui::CollectionViewScrollDirection::Horizontal);
    setEstimatedItemSize(kAutomaticSize);
    setMinimumLineSpacing(10);
    setMinimumInteritemSpacing(10);
}

std::vector<ui::CollectionViewLayoutAttributes>
LeftAlignedHorizontalCollectionViewFlowLayout::layoutAttributesForElementsInRect(
    const ui::Rect& rect) const {
    // Rows are packed over the whole content, whatever the rectangle asked for: a row's cells
    // outside it still push the later ones along (a hit test asks for a single point).
    const ui::Size content = collectionViewContentSize();
    auto all = ui::CollectionViewFlowLayout::layoutAttributesForElementsInRect(
        {0, 0, std::max(content.width, rect.maxX()), std::max(content.height, rect.maxY())});
    // Rows by their exact top; each row's cells packed from the inset, in the given order.
    std::map<double, double> nextX;
    std::vector<ui::CollectionViewLayoutAttributes> out;
    for (auto& a : all) {
        if (a.category == ui::CollectionElementCategory::Cell) {
            auto [at, fresh] = nextX.try_emplace(a.frame.origin.y, sectionInset().left);
            a.frame.origin.x = at->second;
            at->second += a.frame.size.width + minimumInteritemSpacing();
        }
        if (a.frame.intersects(rect)) out.push_back(a);
    }
    return out;
}

}  // namespace tunora
