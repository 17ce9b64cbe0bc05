#include "screens/browse/MyFavoritePodcastsVC.h"

#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "lists/PlayableTableVC.h"
#include "screens/browse/ActionModuleViewController.h"
#include "shell/TNRAppDelegate.h"
#include "ui/Image.h"

namespace tunora {

MyFavoritePodcastsVC::MyFavoritePodcastsVC()
    : FavoriteListVC("FavoritePodcasts", "DiscoverPodcasts") {}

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
        module.setInitialScrollToRow(initialScrollToRow());
        if (auto set = store.favoritePodcasts()) module.setPlayableElements(PlayableElements(*set));
    }
}

void MyFavoritePodcastsVC::configureAction(ui::ViewController& module) {
    auto* action = dynamic_cast<ActionModuleViewController*>(&module);
    if (!action) return;
    const auto discover =
        ActionModuleViewController::action(*this, &MyFavoritePodcastsVC::handleDiscoverPodcasts);
    const auto search =
        ActionModuleViewController::action(*this, &MyFavoritePodcastsVC::handleSearchPodcasts);
    const bool playlist = isUserPlaylist_;
    action->setupWithIconImg(
        ui::Image::named(playlist ? "playlist-action" : "action_modul_icon_fav"),
        foundation::LocalizedString(playlist
                                        ? "tnr_label_actionmodul_podcast_playlist_empty_title"
                                        : "tnr_label_actionmodul_podcast_favorites_empty_title"),
        foundation::LocalizedString(playlist
                                        ? "tnr_label_actionmodul_podcast_playlist_empty_details"
                                        : "tnr_label_actionmodul_podcast_favorites_empty_details"),
        foundation::LocalizedString("tnr_label_discover"), discover.first, discover.second,
        foundation::LocalizedString("tnr_label_search_podcasts"), search.first, search.second);
}

std::vector<std::string> MyFavoritePodcastsVC::observedNotifications() const {
    // Playlist mode: the playlist changes without the favourites' announcement.
    if (isUserPlaylist_) return {kFavoritesUpdated, kPlaylistUpdated};
    return {kFavoritesUpdated};
}

void MyFavoritePodcastsVC::handleDiscoverPodcasts() {
    TNRAppDelegate::sharedInstance().showDiscoverPodcasts();
}

void MyFavoritePodcastsVC::handleSearchPodcasts() { TNRAppDelegate::sharedInstance().showSearch(); }

}  // namespace tunora
