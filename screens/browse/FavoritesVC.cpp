#include "screens/browse/FavoritesVC.h"

#include <algorithm>

#include "foundation/Dispatch.h"
#include "screens/browse/SegmentedSearchTVC.h"
#include "toolkit/PagingSegmentedVC.h"
#include "ui/NavigationController.h"

namespace tunora {

FavoritesVC::FavoritesVC()
    : RadioVC("tnr_menu_myStuff",
              {{"MyRadioVC", "tnr_label_myradio"}, {"MyPodcastVC", "tnr_header_tab_mypodcast"}}) {}

void FavoritesVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    applyNavigationBarLook();
    if (initialSegmentIndex_ && segmentedVC_) {
        // The page asked for when the jump runs (a route may ask again meanwhile).
        std::weak_ptr<const char> alive = alive_;
        foundation::dispatch::mainAsync([this, alive] {
            if (alive.expired() || !initialSegmentIndex_ || !segmentedVC_) return;
            segmentedVC_->jumpToIndex(*initialSegmentIndex_, true);
            initialSegmentIndex_.reset();
        });
    }
    // Only while the tab root shows this page rather than its search results (a container
    // shown on its own has no results to hide it).
    if (auto* root = dynamic_cast<SegmentedSearchTVC*>(parentViewController()))
        if (root->searchResultsContainer() && !root->searchResultsContainer()->isHidden()) return;
    tellSelectedPage();
}

void FavoritesVC::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
    if (segmentedVC_) initialSegmentIndex_ = std::max(0L, segmentedVC_->currentPageIndex());
}

}  // namespace tunora
