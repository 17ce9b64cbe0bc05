#include "screens/browse/MyFavoriteStationsVC.h"

#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "lists/PlayableTableVC.h"
#include "shell/TNRAppDelegate.h"

namespace tunora {

MyFavoriteStationsVC::MyFavoriteStationsVC()
    : LibraryListVC("FavoriteStations", "DiscoverStations") {}

MyFavoriteStationsVC::~MyFavoriteStationsVC() { stopObserving(); }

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
    module.setInitialScrollToRow(initialScrollToRow_);
    if (auto set = EntityManager::sharedInstance().favoriteStations())
        module.setPlayableElements(PlayableElements(*set));
}

void MyFavoriteStationsVC::configureAction(ui::ViewController&) {}

void MyFavoriteStationsVC::startObserving() {
    stopObserving();
    favUpdateObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
        "TNRFavoritesUpdatedNotification", nullptr,
        foundation::NotificationCenter::Delivery::MainQueue,
        [this](const foundation::Notification&) { updateModuleVisibiltyAnimated(true); });
}

void MyFavoriteStationsVC::stopObserving() {
    if (!favUpdateObserver_) return;
    foundation::NotificationCenter::defaultCenter().removeObserver(favUpdateObserver_);
    favUpdateObserver_ = {};
}

void MyFavoriteStationsVC::handleDiscoverRadio() {
    TNRAppDelegate::sharedInstance().showDiscoverRadio();
}

void MyFavoriteStationsVC::handleSearchStations() { TNRAppDelegate::sharedInstance().showSearch(); }

}  // namespace tunora
