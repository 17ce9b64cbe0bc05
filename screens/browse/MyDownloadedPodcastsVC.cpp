#include "screens/browse/MyDownloadedPodcastsVC.h"

#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "lists/PlayableTableVC.h"
#include "shell/TNRAppDelegate.h"
#include "store/Predicate.h"
#include "store/SortDescriptor.h"

namespace tunora {

using foundation::Value;
using store::Predicate;

MyDownloadedPodcastsVC::MyDownloadedPodcastsVC()
    : LibraryListVC("DownloadedPodcasts", "DiscoverPodcasts") {}

MyDownloadedPodcastsVC::~MyDownloadedPodcastsVC() { stopObserving(); }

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

void MyDownloadedPodcastsVC::configureAction(ui::ViewController&) {}

void MyDownloadedPodcastsVC::startObserving() {
    stopObserving();
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (const char* name : {"EpisodeDownloadCompleted", "EpisodeDownloadDeleted"})
        vcObserver_.push_back(center.addObserver(
            name, nullptr, foundation::NotificationCenter::Delivery::MainQueue,
            [this](const foundation::Notification&) { updateModuleVisibiltyAnimated(true); }));
}

void MyDownloadedPodcastsVC::stopObserving() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.removeObserver(this);
    for (const auto& token : vcObserver_) center.removeObserver(token);
    vcObserver_.clear();
}

void MyDownloadedPodcastsVC::handleDiscoverPodcasts() {
    TNRAppDelegate::sharedInstance().showDiscoverPodcasts();
}

void MyDownloadedPodcastsVC::handleSearchPodcasts() {
    TNRAppDelegate::sharedInstance().showSearchPodcasts();
}

}  // namespace tunora
