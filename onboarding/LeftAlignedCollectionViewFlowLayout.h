#pragma once
// Chip lists whose lines start at the leading inset with the minimum spacing between chips:
// a vertical flow, and a horizontally scrolling one whose rows are packed from the left.
#include <vector>

#include "ui/LeftAlignedChipLayout.h"

namespace tunora {

class LeftAlignedCollectionViewFlowLayout : public ui::LeftAlignedChipLayout {};

class LeftAlignedHorizontalCollectionViewFlowLayout : public ui::CollectionViewFlowLayout {
public:
    // Horizontal scrolling, self-sizing items, 10 between lines and between items.
    LeftAlignedHorizontalCollectionViewFlowLayout();
    std::vector<ui::CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        const ui::Rect& rect) const override;
};

}  // namespace tunora
