/*
 * Serves the grid's tile count from the tag list and, on a tap, logs the module and pushes the
 * tapped tag's category page.
 */
#include "screens/browse/TilleModuleSubcategoriesVC.h"

#include <algorithm>

#include "measurement/TNRAnalyticsHelper.h"
#include "screens/browse/PodcastCategoryVC.h"
#include "ui/NavigationController.h"
#include "ui/Storyboard.h"

namespace tunora {

long TilleModuleSubcategoriesVC::numberOfItemsInSection(ui::CollectionView&, long) {
    const long available = tagList().isArray() ? static_cast<long>(tagList().count()) : 0;
    // With three tiles to a row, ten categories give min(10, 9) = 9 items; a tag list that is no
    // array gives none.
    return std::min(available, 3 * itemCountPerRowForCurrentViewSize());
}

void TilleModuleSubcategoriesVC::didSelectItemAtIndexPath(ui::CollectionView&,
                                                          const ui::IndexPath& ip) {
    TNRAnalyticsHelper::sharedInstance().logActionForModuleSystemName(systemName());
    if (!tagList().isArray() || ip.row < 0 || ip.row >= static_cast<long>(tagList().count()))
        return;
    auto board = ui::Storyboard::storyboardWithName(PodcastCategoryVC::kStoryboard);
    auto page = std::dynamic_pointer_cast<PodcastCategoryVC>(
        board ? board->instantiateViewControllerWithIdentifier(PodcastCategoryVC::kScene)
              : nullptr);
    auto* nav = navigationController();
    if (!page || !nav) return;
    // The category goes in before the push, so the page has it when it comes on screen.
    page->setCategoryDict(tagList()[static_cast<std::size_t>(ip.row)]);
    nav->pushViewController(page, true);
}

}  // namespace tunora
