#include "screens/browse/MyFavoritePodcastsVC.h"

#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "lists/PlayableTableVC.h"
#include "shell/TNRAppDelegate.h"

namespace tunora {

MyFavoritePodcastsVC::MyFavoritePodcastsVC()
    : LibraryListVC("FavoritePodcasts", "DiscoverPodcasts") {}

MyFavoritePodcastsVC::~MyFavoritePodcastsVC() { stopObserving(); }

std::string MyFavoritePodcastsVC::screenTitle() const {
    return foundation::LocalizedString(isUserPlaylist_ ? "Your Podcast Playlist"
                                                       : "tnr_label_my_favorites_table_entry");
}

std::size_t MyFavoritePodcastsVC::numberOfElements() {
    auto& store = EntityManager::sharedInstance();
    auto set = isUserPlaylist_ ? store.episodesInUserPlaylist() : store.favoritePodcasts();
    return set ? set->count() : 0;
}

void MyFavoritePodcastsVC::configureList(PlayableTableVC& module) {
    auto& store = EntityManager::sharedInstance();
    module.setIsCarousel(false);
    module.setFetchLimit(1000);
    module.setIsLongVersion(true);
    module.setNeedsNowPlaying(false);
    module.setAllowUserEditing(true);
    if (isUserPlaylist_) {
        module.setModuleContentType(3);
        module.setModuleListType(7);
        module.setListName(foundation::LocalizedString("Your Podcast Playlist"));
        if (auto set = store.episodesInUserPlaylist())
            module.setPlayableElements(PlayableElements(*set));
    } else {
        module.setModuleContentType(2);
        module.setModuleListType(4);
        module.setInitialScrollToRow(initialScrollToRow_);
        if (auto set = store.favoritePodcasts()) module.setPlayableElements(PlayableElements(*set));
    }
}

void MyFavoritePodcastsVC::configureAction(ui::ViewController&) {}

void MyFavoritePodcastsVC::startObserving() {
    stopObserving();
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto update = [this](const foundation::Notification&) { updateModuleVisibiltyAnimated(true); };
    favUpdateObserver_ =
        center.addObserver("TNRFavoritesUpdatedNotification", nullptr,
                           foundation::NotificationCenter::Delivery::MainQueue, update);
    if (isUserPlaylist_)
        playlistUpdateObserver_ =
            center.addObserver("TNRUserPlaylistUpdatedNotification", nullptr,
                               foundation::NotificationCenter::Delivery::MainQueue, update);
}

void MyFavoritePodcastsVC::stopObserving() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (auto* token : {&favUpdateObserver_, &playlistUpdateObserver_}) {
        if (*token) center.removeObserver(*token);
        *token = {};
    }
}

void MyFavoritePodcastsVC::handleDiscoverPodcasts() {
    TNRAppDelegate::sharedInstance().showDiscoverPodcasts();
}

void MyFavoritePodcastsVC::handleSearchPodcasts() { TNRAppDelegate::sharedInstance().showSearch(); }

}  // namespace tunora
