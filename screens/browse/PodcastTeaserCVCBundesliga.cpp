// The football variant's match cards and their taps.
#include "screens/browse/PodcastTeaserCVC.h"
#include "ui/CollectionView.h"

namespace tunora {

// The match card's content comes with the football card cell; until then the row shows
// an empty card of the carousel's size.
ui::CollectionViewCell::Ptr PodcastTeaserCVC::bundesligaMatchCellForItemAtIndexPath(
    ui::CollectionView& cv, const ui::IndexPath& ip) {
    return cv.dequeueReusableCell("BundesligaTeaserCell", ip);
}

void PodcastTeaserCVC::bundesligaDidSelectItemAtIndexPath(const ui::IndexPath&) {}

}  // namespace tunora
