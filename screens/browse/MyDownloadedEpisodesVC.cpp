#include "screens/browse/MyDownloadedEpisodesVC.h"

#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "lists/PlayableTableVC.h"
#include "screens/browse/ActionModuleViewController.h"
#include "screens/browse/BrowseLog.h"
#include "shell/TNRAppDelegate.h"
#include "store/ManagedObject.h"
#include "store/Predicate.h"
#include "store/SortDescriptor.h"
#include "ui/Image.h"

namespace tunora {

using foundation::Value;
using store::Predicate;

MyDownloadedEpisodesVC::MyDownloadedEpisodesVC()
    : DownloadsListVC("DownloadedEpisodes", "DiscoverPodcasts") {}

MyDownloadedEpisodesVC::~MyDownloadedEpisodesVC() = default;

void MyDownloadedEpisodesVC::setPodcastMO(ObjectPtr podcast) {
    podcastMO_ = std::move(podcast);
    podcastSubdomain_.reset();
    if (!podcastMO_) return;
    const Value subdomain =
        podcastMO_->isDeleted() ? Value() : podcastMO_->valueForKey("subdomain");
    // A podcast that is gone (or has no name in the store) has no downloads to list.
    podcastSubdomain_ = subdomain.isString() ? subdomain.stringValue() : std::string();
    if (podcastSubdomain_->empty())
        browse_log::general().error("Downloaded episodes of a podcast no longer in the store");
}

std::string MyDownloadedEpisodesVC::screenTitle() const {
    return foundation::LocalizedString("tnr_label_my_downloads");
}

Predicate MyDownloadedEpisodesVC::downloadedEpisodesPredicate() const {
    if (podcastSubdomain_)
        return Predicate::predicateWithFormat(
            "(downloaded = %@ OR downloading = %@) AND station.subdomain = %@",
            {Value(true), Value(true), Value(*podcastSubdomain_)});
    return Predicate::predicateWithFormat("downloaded = %@ OR downloading = %@",
                                          {Value(true), Value(true)});
}

std::size_t MyDownloadedEpisodesVC::numberOfElements() {
    return EntityManager::sharedInstance().fetchElementCountForEntity(
        "PodcastEpisode", downloadedEpisodesPredicate());
}

void MyDownloadedEpisodesVC::configureList(PlayableTableVC& module) {
    module.setIsCarousel(false);
    module.setFetchLimit(1000);
    module.setIsLongVersion(true);
    module.setNeedsNowPlaying(false);
    module.setAllowUserEditing(true);
    module.setModuleContentType(3);
    module.setFetchEntityName(std::string("PodcastEpisode"));
    module.setModuleListType(6);
    module.setFetchPredicate(downloadedEpisodesPredicate());
    module.setSortDescriptors({store::SortDescriptor("downloadedDate", false)});
}

}  // namespace tunora
