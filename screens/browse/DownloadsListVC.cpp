/*
 * Supplies the action module's texts and handlers and refreshes the module's visibility when a
 * download completes or is deleted. The two handlers pass the user on to the app delegate, and the
 * observers live from startObserving to stopObserving.
 */
#include "screens/browse/DownloadsListVC.h"

#include "foundation/Bundle.h"
#include "screens/browse/ActionModuleViewController.h"
#include "shell/TNRAppDelegate.h"
#include "ui/Image.h"

namespace tunora {

// The observer blocks hold a bare pointer to this list, so they must be gone before it is. The
// qualified call names this class's version, the one a destructor would reach in any case.
DownloadsListVC::~DownloadsListVC() { DownloadsListVC::stopObserving(); }

void DownloadsListVC::configureAction(ui::ViewController& module) {
    auto* action = dynamic_cast<ActionModuleViewController*>(&module);
    // A module of another class is left as it is.
    if (!action) return;
    const auto discover =
        ActionModuleViewController::action(*this, &DownloadsListVC::handleDiscoverPodcasts);
    const auto search =
        ActionModuleViewController::action(*this, &DownloadsListVC::handleSearchPodcasts);
    action->setupWithIconImg(
        ui::Image::named("action_modul_icon_download"),
        foundation::LocalizedString("tnr_label_actionmodul_download_podcasts_title"),
        foundation::LocalizedString("tnr_label_actionmodul_discover_podcasts_details"),
        foundation::LocalizedString("tnr_label_discover"), discover.first, discover.second,
        foundation::LocalizedString("tnr_label_search_podcasts"), search.first, search.second);
}

void DownloadsListVC::startObserving() {
    // Makes a repeated start harmless: the old tokens go first, so observerCount stays at 2
    // instead of growing to 4.
    stopObserving();
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (const char* name : {"EpisodeDownloadCompleted", "EpisodeDownloadDeleted"})
        vcObserver_.push_back(center.addObserver(
            name, nullptr, foundation::NotificationCenter::Delivery::MainQueue,
            [this](const foundation::Notification&) { updateModuleVisibiltyAnimated(true); }));
}

void DownloadsListVC::stopObserving() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.removeObserver(this);
    // Observers added with a block are identified by their tokens, so each one is removed by its
    // own.
    for (const auto& token : vcObserver_) center.removeObserver(token);
    vcObserver_.clear();
}

void DownloadsListVC::handleDiscoverPodcasts() {
    TNRAppDelegate::sharedInstance().showDiscoverPodcasts();
}

void DownloadsListVC::handleSearchPodcasts() {
    TNRAppDelegate::sharedInstance().showSearchPodcasts();
}

}  // namespace tunora
