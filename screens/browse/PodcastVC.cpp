/*
 * Picks a page each time the podcast tab appears and remembers the selected one when it
 * disappears. The index kept in the controller wins, then the number in user defaults, then a look
 * at the library's favourites and downloads. The choice goes to the jump, while the screen report
 * is either sent at once or held back so that a page about to be left is not counted.
 */
#include "screens/browse/PodcastVC.h"

#include "catalogue/EntityManager.h"
#include "foundation/UserDefaults.h"
#include "screens/browse/BrowseLog.h"
#include "toolkit/PagingSegmentedVC.h"
#include "ui/NavigationController.h"

namespace tunora {
namespace {

void podcastLog(const std::string& line) { browse_log::general().debug("Podcast-Tab: " + line); }

const char* pageName(long index) { return index == 0 ? "My Podcasts" : "Podcast Discover"; }

}  // namespace

PodcastVC::PodcastVC()
    : RadioVC("tnr_label_podcast", {{"MyPodcastVC", "tnr_header_tab_mypodcast"},
                                    {"PodcastDiscoverVC", "tnr_label_discover"}}) {}

void PodcastVC::viewWillAppear(bool animated) {
    // Names the root controller directly, so an override in RadioVC would not run; this class
    // makes its own choice of page.
    ui::ViewController::viewWillAppear(animated);
    applyNavigationBarLook();
    long index = 0;
    bool fromStore = false;
    std::size_t favorites = 0;
    if (podcastInitial_) {
        podcastLog("Current intial segement index is " + std::to_string(*podcastInitial_));
        index = *podcastInitial_;
    } else {
        podcastLog("No current intial segement index");
        const auto saved =
            foundation::UserDefaults::standardUserDefaults().objectForKey(kInitialSegmentKey);
        if (saved.isNumber()) {
            podcastLog("Saved intial segement index is " + std::to_string(saved.integerValue()));
            // Just a stored 1 means discover; a stored 7 or -1 falls back to page 0.
            index = saved.integerValue() == 1 ? 1 : 0;
        } else {
            podcastLog("No saved intial segement index");
            auto& em = EntityManager::sharedInstance();
            favorites = em.podcastFavoritesCount();
            const std::size_t downloads = em.downloadedEpisodesCount();
            podcastLog("User has " + std::to_string(favorites) + " podcast favorites");
            podcastLog("User has " + std::to_string(downloads) + " downloaded episodes");
            // Either kind of content is enough: no favourites and two downloads give page 0, none
            // of either gives page 1.
            index = favorites > 0 || downloads > 0 ? 0 : 1;
            fromStore = true;
        }
    }
    podcastLog(std::string("Used initial Tab is ") + pageName(index));
    chosen_ = index;
    jumpOnNextTurn(static_cast<unsigned long>(index), [this] { podcastInitial_ = 1; });
    // A store-chosen page without favourites is held back only when the jump will switch
    // away from the page selected now; a page that stays selected is told at once.
    const long selected = segmentedVC_ ? segmentedVC_->currentPageIndex() : -1;
    // Without a segmented controller selected is -1, which matches neither page, so a store-made
    // choice without favourites is then held back too.
    if (fromStore && favorites == 0 && index != selected) {
        podcastLog("Avoid screen_view event for fast auto switched favorites");
        return;
    }
    tellSelectedPage();
}

void PodcastVC::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
    // Leaves an index behind, so the next appearance takes the first branch and reads neither the
    // defaults nor the library.
    if (segmentedVC_) podcastInitial_ = segmentedVC_->currentPageIndex();
}

}  // namespace tunora
