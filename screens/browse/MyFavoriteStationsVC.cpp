/*
 * Supplies the station side of a favourites list whose shared behaviour comes from FavoriteListVC.
 * The element count and the rows handed to the list module both come from the favourites set in
 * EntityManager, read afresh on each call, so nothing is cached here. The invitation module gets
 * two buttons that lead back to this object's handlers, and those pass navigation on to
 * TNRAppDelegate.
 */
#include "screens/browse/MyFavoriteStationsVC.h"

#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "lists/PlayableTableVC.h"
#include "screens/browse/ActionModuleViewController.h"
#include "shell/TNRAppDelegate.h"
#include "ui/Image.h"

namespace tunora {

MyFavoriteStationsVC::MyFavoriteStationsVC()
    : FavoriteListVC("FavoriteStations", "DiscoverStations") {}

std::string MyFavoriteStationsVC::screenTitle() const {
    return foundation::LocalizedString("tnr_label_my_favorites");
}

std::size_t MyFavoriteStationsVC::numberOfElements() {
    auto set = EntityManager::sharedInstance().favoriteStations();
    return set ? set->count() : 0;
}

void MyFavoriteStationsVC::configureList(PlayableTableVC& module) {
    module.setIsCarousel(false);
    module.setListName(foundation::LocalizedString("tnr_label_my_favorites"));
    module.setFetchLimit(1000);
    module.setIsLongVersion(true);
    module.setNeedsNowPlaying(true);
    module.setAllowUserEditing(true);
    module.setModuleContentType(1);
    module.setModuleListType(3);
    module.setInitialScrollToRow(initialScrollToRow());
    // Without a favourites set the module gets no elements at all, matching the zero that
    // numberOfElements returns in that case.
    if (auto set = EntityManager::sharedInstance().favoriteStations())
        module.setPlayableElements(PlayableElements(*set));
}

void MyFavoriteStationsVC::configureAction(ui::ViewController& module) {
    auto* action = dynamic_cast<ActionModuleViewController*>(&module);
    // A module of another type is left as it is, and nothing is reported.
    if (!action) return;
    const auto discover =
        ActionModuleViewController::action(*this, &MyFavoriteStationsVC::handleDiscoverRadio);
    const auto search =
        ActionModuleViewController::action(*this, &MyFavoriteStationsVC::handleSearchStations);
    action->setupWithIconImg(
        ui::Image::named("action_modul_icon_fav"),
        foundation::LocalizedString("tnr_label_actionmodul_discover_radio_details"),
        foundation::LocalizedString("tnr_label_actionmodul_discover_radio_copy"),
        foundation::LocalizedString("tnr_label_discover"), discover.first, discover.second,
        foundation::LocalizedString("tnr_label_search_stations"), search.first, search.second);
}

void MyFavoriteStationsVC::handleDiscoverRadio() {
    TNRAppDelegate::sharedInstance().showDiscoverRadio();
}

void MyFavoriteStationsVC::handleSearchStations() { TNRAppDelegate::sharedInstance().showSearch(); }

}  // namespace tunora
