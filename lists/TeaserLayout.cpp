/*
 * Shifts a proposed resting offset horizontally by the difference the snap helper finds.
 */
#include "lists/TeaserLayout.h"

#include "foundation/Log.h"
#include "lists/ListsLog.h"
#include "lists/SnapTarget.h"

namespace tunora {

ui::Point TeaserLayout::targetContentOffsetForProposedContentOffset(ui::Point proposed,
                                                                    ui::Point) const {
    const auto diff = snap::nearestDifference(*this, proposed.x, proposed.x);
    // With no difference to apply, the proposal stands. Otherwise a proposed x of 250 with a
    // difference of -10 rests at 240, and y is kept.
    if (!diff) return proposed;
    const double result = proposed.x + *diff;
    lists_log::general().debug("offset: " + std::to_string(proposed.x) + " + " +
                               std::to_string(*diff) + " = " + std::to_string(result));
    return {result, proposed.y};
}

}  // namespace tunora
