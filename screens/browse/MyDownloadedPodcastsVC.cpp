#include "screens/browse/MyDownloadedPodcastsVC.h"

#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "lists/PlayableTableVC.h"
#include "screens/browse/ActionModuleViewController.h"
#include "shell/TNRAppDelegate.h"
#include "store/Predicate.h"
#include "store/SortDescriptor.h"
#include "ui/Image.h"

namespace tunora {

using foundation::Value;
using store::Predicate;

MyDownloadedPodcastsVC::MyDownloadedPodcastsVC()
    : DownloadsListVC("DownloadedPodcasts", "DiscoverPodcasts") {}

MyDownloadedPodcastsVC::~MyDownloadedPodcastsVC() = default;

std::string MyDownloadedPodcastsVC::screenTitle() const {
    return foundation::LocalizedString("tnr_label_my_downloads");
}

Predicate MyDownloadedPodcastsVC::downloadedPodcastsPredicate() {
    return Predicate::predicateWithFormat(
        "isPodcastStation = %@ AND ((ANY podcastEpisodes.downloaded == YES) OR "
        "(ANY podcastEpisodes.downloading == YES))",
        {Value(true)});
}

std::size_t MyDownloadedPodcastsVC::numberOfElements() {
    return EntityManager::sharedInstance().fetchElementCountForEntity(
        "Station", Predicate::predicateWithFormat(
                       "isPodcastStation = YES AND ((ANY podcastEpisodes.downloaded == YES) OR "
                       "(ANY podcastEpisodes.downloading == YES))"));
}

void MyDownloadedPodcastsVC::configureList(PlayableTableVC& module) {
    module.setIsCarousel(false);
    module.setFetchLimit(1000);
    module.setIsLongVersion(true);
    module.setNeedsNowPlaying(false);
    module.setAllowUserEditing(true);
    module.setModuleContentType(2);
    module.setModuleListType(5);
    module.setFetchEntityName(std::string("Station"));
    module.setFetchPredicate(downloadedPodcastsPredicate());
    module.setSortDescriptors({store::SortDescriptor("name", true)});
}

}  // namespace tunora
