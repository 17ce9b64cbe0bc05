/*
 * Settles where a carousel comes to rest. The layout override lets the proposed offset through in
 * its exempt cases, otherwise asks nearestDifference how far the closest cell is from the wanted
 * edge and shifts the offset by that distance.
 */
#include "lists/HighlightLayout.h"

#include <cmath>

#include "lists/SnapTarget.h"
#include "ui/CollectionView.h"

namespace tunora {

namespace snap {

std::optional<double> nearestDifference(const ui::CollectionViewFlowLayout& layout, double x,
                                        double edge) {
    auto* cv = layout.collectionView();
    if (!cv) return std::nullopt;
    const auto bounds = cv->bounds();
    std::optional<double> best;
    for (const auto& a : layout.layoutAttributesForElementsInRect(
             ui::Rect{x, 0, bounds.width(), bounds.height()})) {
        // Headers and other non-cell elements must not become snap targets.
        if (a.category != ui::CollectionElementCategory::Cell) continue;
        const double diff = a.frame.origin.x - edge;
        // The signed distance is kept, so the shift can go either way; on a tie the earlier cell
        // wins.
        if (!best || std::abs(diff) < std::abs(*best)) best = diff;
    }
    return best;
}

}  // namespace snap

ui::Point HighlightLayout::targetContentOffsetForProposedContentOffset(ui::Point proposed,
                                                                       ui::Point) const {
    if (acceptProposedContentOffset_) return proposed;
    auto* cv = collectionView();
    if (!cv) return proposed;
    const double spacing = minimumInteritemSpacing();
    // The end of the content is in view: stay there.
    if (collectionViewContentSize().width - proposed.x - spacing <= cv->frame().width())
        return proposed;
    // With proposed.x 100 and spacing 10 the edge is 110; a cell at 130 gives 20, so the offset
    // becomes 120 and the cell stands 10 from the left.
    const auto diff = snap::nearestDifference(*this, proposed.x, proposed.x + spacing);
    if (!diff) return proposed;
    return {proposed.x + *diff, proposed.y};
}

}  // namespace tunora
