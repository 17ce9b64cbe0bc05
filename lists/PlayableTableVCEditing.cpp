// Editing the listener's own lists in place: the edit toolbar over the tab bar, marking all
// rows, and deleting the marked ones as fits the list (leave the collection, delete
// downloads after a confirmation, forget recently played items).
#include <algorithm>

#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "lists/ListsLog.h"
#include "lists/PlayableTableVC.h"
#include "lists/PlayableTableVCShared.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "store/FetchedResultsController.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/ManagedObjectID.h"
#include "toolkit/AppFeedback.h"
#include "toolkit/EditToolbarView.h"
#include "ui/AlertController.h"
#include "ui/Button.h"
#include "ui/LayoutAnchor.h"
#include "ui/LayoutConstraint.h"
#include "ui/PopupBar.h"
#include "ui/PopupBarController.h"
#include "ui/TabBar.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace tunora {

namespace {

using foundation::Value;
// Shared by the slide in and the slide out, so the toolbar moves at one pace both ways.
constexpr double kSlide = 0.2;

}  // namespace

// Without a toolbar this gives 0, the same value as a toolbar parked below the window's bottom
// edge.
double PlayableTableVC::editingTopConstraint() const {
    return editingTopConstraint_ ? editingTopConstraint_->constant() : 0;
}

// Moves the toolbar by its top constraint, measured from the window's bottom: 0 hides it just
// below the edge, and a negative value lifts it into view. Laying out at once lets the new
// position take effect inside the animation block that calls this. Before setup and after teardown
// there is no constraint, and the call does nothing.
void PlayableTableVC::placeEditingToolbar(double top) {
    if (!editingTopConstraint_) return;
    editingTopConstraint_->setConstant(top);
    if (auto* window = editingToolbar_ ? editingToolbar_->window() : nullptr)
        window->layoutIfNeeded();
}

// Builds the toolbar on the key window, not on the list's own view, so that it can cover the tab
// bar. With no key window the members stay null, which setEditingMode checks for.
void PlayableTableVC::setupEditingToolbar() {
    auto* window = ui::Window::keyWindow();
    if (!window) return;
    auto tabs = TNRAppDelegate::sharedInstance().tabBarController();
    // The toolbar stands 2 higher than the tab bar it covers; with the fallback of 49 that makes
    // 51.
    const double h = (tabs ? tabs->tabBar().frame().height() : 49) + 2;
    editingToolbar_ = std::make_shared<EditToolbarView>(
        ui::Rect{0, window->bounds().height(), window->bounds().width(), h});
    // The constraints below place the view; constraints derived from its frame would conflict with
    // them.
    editingToolbar_->setTranslatesAutoresizingMaskIntoConstraints(false);
    window->addSubview(editingToolbar_);
    // Kept in a member because its constant is what the slides change; the other three constraints
    // stay fixed.
    editingTopConstraint_ =
        editingToolbar_->topAnchor().constraintEqualToAnchor(window->bottomAnchor(), 0);
    window->addConstraints({
        editingToolbar_->widthAnchor().constraintEqualToAnchor(window->widthAnchor()),
        editingToolbar_->leftAnchor().constraintEqualToAnchor(window->leftAnchor()),
        editingToolbar_->heightAnchor().constraintEqualToConstant(h),
        editingTopConstraint_,
    });
    // Settles the hidden position before any slide starts, so the animation has a starting point,
    // and gives setEditingMode a real frame height to read.
    window->layoutIfNeeded();
    // The button handlers capture a bare this, so they check this token first and do nothing once
    // it has expired.
    std::weak_ptr<const char> alive = lifetime_;
    if (auto mark = editingToolbar_->markAllBtn())
        mark->addTarget(this, ui::ControlEventTouchUpInside, [this, alive](ui::Control&, unsigned) {
            if (!alive.expired()) handleMarkAll();
        });
    if (auto del = editingToolbar_->deleteBtn()) {
        del->addTarget(this, ui::ControlEventTouchUpInside, [this, alive](ui::Control&, unsigned) {
            if (!alive.expired()) handleDeleteMarkedElements();
        });
        // setEditingMode calls updateEditingBars before the toolbar exists, so the button has to
        // start out disabled here.
        del->setEnabled(false);
    }
    editingToolbar_->layoutIfNeeded();
}

// Brings the header and the delete button in line with the current selection: one marked row is
// enough to enable deleting. Call it after changing the selection in code, as handleMarkAll and
// deselectAll do.
void PlayableTableVC::updateEditingBars() {
    if (headerCell_) configureHeaderCellForSection(0);
    if (editingToolbar_)
        if (auto del = editingToolbar_->deleteBtn())
            del->setEnabled(!tableView().indexPathsForSelectedRows().empty());
}

// Enters or leaves edit mode. The table's own state is switched first, because the completion
// handlers below read isEditing() to learn whether the mode has changed again since they were
// queued.
void PlayableTableVC::setEditingMode(bool editing) {
    auto& table = tableView();
    auto tabs = TNRAppDelegate::sharedInstance().tabBarController();
    std::weak_ptr<const char> alive = lifetime_;
    table.setEditing(editing, true);
    if (!editing) allItemsSelected_ = false;
    updateEditingBars();
    table.reloadData();
    if (editing) {
        // A toolbar still sliding out from the last session is reused; its completion then finds
        // the table editing and leaves it in place.
        if (!editingToolbar_) setupEditingToolbar();
        if (!editingToolbar_) return;
        const double h = editingToolbar_->frame().height();
        if (auto* window = editingToolbar_->window()) window->layoutIfNeeded();
        // With a height of 51 the top goes to -51, so the toolbar fills the lowest 51 of the
        // window.
        ui::View::animate(kSlide, [this, h] { placeEditingToolbar(-h); });
        if (tabs && !tabs->popupBarController().popupBar().isHidden()) {
            std::weak_ptr<TabBarController> weakTabs = tabs;
            tabs->popupBarController().dismissPopupBar(true, [this, alive, weakTabs] {
                // Editing ended while the bar went: it comes back.
                if (alive.expired() || tableView().isEditing()) return;
                if (auto t = weakTabs.lock()) t->showStickyPlayerAnimated(true);
            });
        }
        return;
    }
    ui::View::animate(
        kSlide, [this] { placeEditingToolbar(0); },
        [this, alive](bool) {
            // Teardown waits for the end of the slide and is dropped if editing has started again,
            // as the toolbar is then in use.
            if (alive.expired() || tableView().isEditing()) return;
            if (editingToolbar_) editingToolbar_->removeFromSuperview();
            editingToolbar_.reset();
            editingTopConstraint_.reset();
            // Observers hear of the change only after the slide; going back into edit mode before
            // that skips this post too.
            if (moduleListType_ == 14)
                foundation::NotificationCenter::defaultCenter().post("LastPlayedUpdate", this);
        });
    // Covers a bar that is already hidden. If it is still on its way out, the dismissal's
    // completion above brings it back instead.
    if (tabs && tabs->popupBarController().popupBar().isHidden())
        tabs->showStickyPlayerAnimated(true);
}

// Each press flips the flag and applies it to the whole of section 0: from false, a list of three
// rows gets rows 0 to 2 selected, and the next press clears them.
void PlayableTableVC::handleMarkAll() {
    lists_log::general().debug("handleMarkAll");
    shouldMarkAll_ = !shouldMarkAll_;
    auto& table = tableView();
    const long rows = table.numberOfRowsInSection(0);
    for (long row = 0; row < rows; ++row) {
        if (shouldMarkAll_)
            table.selectRowAtIndexPath(ui::IndexPath{0, row}, false,
                                       ui::TableViewScrollPosition::None);
        else
            table.deselectRowAtIndexPath({0, row}, false);
    }
    allItemsSelected_ = shouldMarkAll_;
    updateEditingBars();
}

void PlayableTableVC::deselectAll() {
    auto& table = tableView();
    for (long row = 0; row < table.numberOfRowsInSection(0); ++row)
        table.deselectRowAtIndexPath({0, row}, false);
    // If this stayed true, removeMarkedRecentEpisodes would take its bulk path although no row is
    // marked.
    allItemsSelected_ = false;
    updateEditingBars();
}

// Picks the deletion by list type. Types 5 and 6 only open a confirmation here, types 13 and 14
// clear the play date, and 3, 4 and 7 share the code after the switch. Other types do nothing and
// stay in edit mode.
void PlayableTableVC::handleDeleteMarkedElements() {
    lists_log::general().debug("handleDeleteMarkedElements");
    auto& analytics = TNRAnalyticsHelper::sharedInstance();
    auto& em = EntityManager::sharedInstance();
    switch (moduleListType_) {
        case 14:
            removeMarkedRecentRadios();
            return;
        case 5:
            confirmDeleteForMarkedPodcasts();
            return;
        case 6:
            confirmDeleteForMarkedEpisodes();
            return;
        case 13:
            removeMarkedRecentEpisodes();
            return;
        case 3:
        case 4:
        case 7:
            break;
        default:
            return;
    }
    if (!playableElements_) return;
    // Collected first and removed together: with rows 1 and 3 marked, removing row 1 at once would
    // turn row 3 into row 2, and the next index path would name the wrong element.
    std::vector<ObjectPtr> marked;
    for (const auto& ip : tableView().indexPathsForSelectedRows()) {
        auto element = playableElements_->at(static_cast<std::size_t>(ip.row));
        if (!element) continue;
        // The subscriptions go to the backend once, after the loop.
        if (moduleListType_ == 4)
            PlayingInfo::setNewEpisodePushSubscriptionEnabled(element, false, false);
        if (moduleListType_ == 7)
            analytics.logUserPlaylistForEpisodeId(playable_table::text(element->valueForKey("id")),
                                                  false);
        else
            analytics.logBookmarkForStationId(
                playable_table::text(element->valueForKey("subdomain")), moduleListType_ == 4,
                false);
        marked.push_back(element);
    }
    // Comes before the notifications, so that whoever reacts to them finds the list already
    // shortened.
    playableElements_->removeObjects(marked);
    if (moduleListType_ == 7) {
        em.notifyAboutUserPlaylistUpdate();
        updatePlayInfoAfterListChange();
    } else {
        em.notifyAboutBookmarksUpdate();
    }
    if (moduleListType_ == 4) {
        // Recorded before the send, so the pending need is already stored when the request starts.
        foundation::UserDefaults::standardUserDefaults().setBool(
            true, "TNRNeedToSendPodcastNewEpisodeSubscriptions");
        RadioRestAPI::sharedInstance().sendPodcastSubscriptions();
    }
    // Comes last because the loop above needs the selection, which leaving edit mode and reloading
    // the table discard.
    setEditingMode(false);
}

// Takes episodes out of the recent list by emptying lastPlayed; the episodes themselves stay. With
// everything marked, one changeEntity call replaces the walk over the rows.
void PlayableTableVC::removeMarkedRecentEpisodes() {
    auto& em = EntityManager::sharedInstance();
    if (allItemsSelected_) {
        em.changeEntity("PodcastEpisode", "lastPlayed", Value(), Value(), em.mainContext());
    } else if (auto* frc = fetchedResultsController()) {
        for (const auto& ip : tableView().indexPathsForSelectedRows())
            if (auto e = frc->objectAtIndexPath(
                    {static_cast<std::size_t>(ip.section), static_cast<std::size_t>(ip.row)}))
                e->setValueForKey("lastPlayed", nullptr);
    }
    setEditingMode(false);
    TNRAppDelegate::sharedInstance().saveContext();
}

void PlayableTableVC::removeMarkedRecentRadios() {
    if (auto* frc = fetchedResultsController())
        for (const auto& ip : tableView().indexPathsForSelectedRows())
            if (auto s = frc->objectAtIndexPath(
                    {static_cast<std::size_t>(ip.section), static_cast<std::size_t>(ip.row)}))
                s->setValueForKey("lastPlayed", nullptr);
    // The marked rows have been read by now, so the selection may go.
    setEditingMode(false);
    playable_table::saveMainContext("Saving after editing failed");
}

// Asks first and deletes in the alert's action, so it returns before anything is removed. The flag
// tells whether the marked rows are podcasts, whose episodes are then looked up, or episodes.
// Cancelling leaves edit mode and the marks as they are.
void PlayableTableVC::confirmDeleteForMarked(bool podcasts) {
    // The marked objects are kept by ID: a download that starts or ends while the alert is
    // open rebuilds the rows, and the marked index paths then name other rows or none.
    std::vector<store::ManagedObjectID> marked;
    auto* frc = fetchedResultsController();
    for (const auto& ip : tableView().indexPathsForSelectedRows()) {
        ObjectPtr object;
        // The controller is asked only for positions it holds. If section 0 has 4 objects, row 4
        // goes to itemAtIndexPath instead, as does every row when there is no controller.
        if (frc && ip.section < static_cast<long>(frc->sections().size()) &&
            ip.row < static_cast<long>(frc->sections()[ip.section].numberOfObjects()))
            object = frc->objectAtIndexPath(
                {static_cast<std::size_t>(ip.section), static_cast<std::size_t>(ip.row)});
        else
            object = itemAtIndexPath(ip);
        if (object) marked.push_back(object->objectID());
    }
    if (marked.empty()) return;
    const bool one = marked.size() == 1;
    const char* message =
        podcasts ? (one ? "tnr_label_alert_delete_all_podcast_episodes"
                        : "tnr_label_alert_delete_all_podcasts_episodes")
                 : (one ? "tnr_label_alert_delete_episode" : "tnr_label_alert_delete_episodes");
    auto alert = ui::AlertController::create(playable_table::localized("remove download?"),
                                             playable_table::localized(message),
                                             ui::AlertControllerStyle::Alert);
    // Needs the list to be owned by a shared_ptr already.
    auto self = std::static_pointer_cast<PlayableTableVC>(shared_from_this());
    std::weak_ptr<PlayableTableVC> weak = self;
    // The action holds the list strongly through sender, so the pointer given to the notification
    // is still valid if the list has left the screen meanwhile.
    alert->addAction(ui::AlertAction::create(
        playable_table::localized("remove download"), ui::AlertActionStyle::Destructive,
        [weak, sender = self, marked, podcasts](ui::AlertAction&) {
            // The IDs were copied into the action, so edit mode can end before the deletion, and
            // it ends even when there is no context.
            if (auto module = weak.lock()) module->setEditingMode(false);
            auto context = EntityManager::sharedInstance().mainContext();
            if (!context) return;
            std::vector<ObjectPtr> episodes;
            for (const auto& id : marked) {
                auto found = context->existingObjectWithID(id);
                // An object that vanished while the alert was open is skipped, and the rest are
                // still deleted.
                if (!found.ok() || !found.value()) {
                    lists_log::general().debug("A marked download is gone");
                    continue;
                }
                auto object = found.value();
                if (!podcasts) {
                    episodes.push_back(object);
                    continue;
                }
                // Of ten episodes with two downloaded and one downloading, three are taken; the
                // other seven keep their fields untouched.
                for (const auto& e : object->objectsValueForKey("podcastEpisodes"))
                    if (e->valueForKey("downloaded").boolValue() ||
                        e->valueForKey("downloading").boolValue())
                        episodes.push_back(e);
            }
            for (const auto& e : episodes) {
                // A running download is only cancelled here, by its ID string; the resets below,
                // manuallyDeleted included, are for episodes that are not downloading.
                if (e->valueForKey("downloading").boolValue()) {
                    RadioRestAPI::sharedInstance().cancelEpisodeDownloadForObjectIDString(
                        e->objectID().URIRepresentation());
                    continue;
                }
                // These fields describe one state and change together, so no episode is left
                // marked as downloaded without its data.
                e->setValueForKey("downloadProgress", Value(0.0));
                e->setValueForKey("downloaded", Value(false));
                e->setValueForKey("downloadedDate", nullptr);
                e->setValueForKey("downloading", Value(false));
                e->setValueForKey("data", nullptr);
                // Set only when the episode itself was marked; deleting through its podcast leaves
                // the flag as it was.
                if (!podcasts) e->setValueForKey("manuallyDeleted", Value(true));
            }
            // One save covers the whole batch and precedes the notification, so observers are told
            // after the save has been tried.
            TNRAppDelegate::sharedInstance().saveContext();
            foundation::NotificationCenter::defaultCenter().post("EpisodeDownloadDeleted",
                                                                 sender.get());
        }));
    alert->addAction(ui::AlertAction::create(playable_table::localized("tnr_btn_cancel"),
                                             ui::AlertActionStyle::Cancel));
    AppFeedback::sharedInstance().presentAlertController(alert);
}

void PlayableTableVC::confirmDeleteForMarkedPodcasts() { confirmDeleteForMarked(true); }
void PlayableTableVC::confirmDeleteForMarkedEpisodes() { confirmDeleteForMarked(false); }

}  // namespace tunora
