#pragma once
// The chips' layout: left-aligned lines, each chip 3 points narrower than the flow made it,
// with exactly the minimum spacing between chips.
#include "ui/LeftAlignedChipLayout.h"

namespace tunora {

class SearchSuggestionsFlowLayout : public ui::LeftAlignedChipLayout {
public:
    std::vector<ui::CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        const ui::Rect& rect) const override;
    std::optional<ui::CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
        const ui::IndexPath& ip) const override;

    static constexpr double kNarrowing = 3;
};

}  // namespace tunora
