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

void MyDownloadedPodcastsVC::configureAction(ui::ViewController& module) {
    auto* action = dynamic_cast<ActionModuleViewController*>(&module);
    if (!action) return;
    const auto discover =
        ActionModuleViewController::action(*this, &MyDownloadedPodcastsVC::handleDiscoverPodcasts);
    const auto search =
        ActionModuleViewController::action(*this, &MyDownloadedPodcastsVC::handleSearchPodcasts);
    action->setupWithIconImg(
        ui::Image::named("action_modul_icon_download"),
        foundation::LocalizedString("tnr_label_actionmodul_download_podcasts_title"),
        foundation::LocalizedString("tnr_label_actionmodul_discover_podcasts_details"),
        foundation::LocalizedString("tnr_label_discover"), discover.first, discover.second,
        foundation::LocalizedString("tnr_label_search_podcasts"), search.first, search.second);
}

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
