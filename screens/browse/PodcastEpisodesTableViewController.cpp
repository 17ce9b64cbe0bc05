/*
 * Shows the episodes of one podcast, newest first, in rows that unfold when tapped, and asks for
 * playback and downloads by posting notifications. The rows come from a results controller over
 * the store, made when the table first asks for its counts. Store changes, and while the page is
 * visible also saves and play status changes, end in reloadTable(), which reads the rows anew and
 * folds them. A button handler gets only the touched view, climbs to its cell and from there finds
 * the index path and the episode.
 */
#include "screens/browse/PodcastEpisodesTableViewController.h"

#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "playback/PlayerNotifications.h"
#include "screens/browse/BrowseLog.h"
#include "screens/browse/PodcastEpisodeTableViewCell.h"
#include "shell/UIViewControllerRadioNavigation.h"
#include "store/ContextChanges.h"
#include "store/FetchedResultsController.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "toolkit/Formatter.h"
#include "toolkit/UIColorRadio.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/AttributedString.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"

namespace tunora {

using foundation::Value;

namespace {

constexpr const char* kBullet = " \u2022 ";

// A missing value or one of another type becomes an empty text, so callers test for empty and not
// for the type.
std::string podcastEpisodesTableViewControllerText(const Value& v) {
    return v.isString() ? v.stringValue() : std::string();
}

// Starts at the view itself and climbs the superviews, so it does not matter how deep in the cell
// the button sits. The result is null when no cell encloses the view.
ui::TableViewCell* enclosingCell(ui::View& view) {
    for (ui::View* v = &view; v; v = v->superview())
        if (auto* cell = dynamic_cast<ui::TableViewCell*>(v)) return cell;
    return nullptr;
}

}  // namespace

PodcastEpisodesTableViewController::PodcastEpisodesTableViewController() = default;

PodcastEpisodesTableViewController::~PodcastEpisodesTableViewController() {
    *alive_ = false;
    auto& center = foundation::NotificationCenter::defaultCenter();
    if (didSaveObserver_) center.removeObserver(didSaveObserver_);
    if (playStatusObserver_) center.removeObserver(playStatusObserver_);
    // The results controller was given this object as its delegate, so the link is cut before the
    // members go.
    if (fetchedResultsController_) fetchedResultsController_->setDelegate(nullptr);
}

store::FetchedResultsController* PodcastEpisodesTableViewController::fetchedResultsController() {
    // The member is set only after a successful fetch. A failed try leaves it empty, so the next
    // call fetches again.
    if (fetchedResultsController_) return fetchedResultsController_.get();
    if (!context_) {
        browse_log::general().error("Episode table without a store context: no episodes");
        return nullptr;
    }
    store::FetchRequest request("PodcastEpisode");
    // playButtonTouched() writes the same condition out again for the player, so both must change
    // together or the player's list would differ from the one shown.
    request.setPredicate(
        store::Predicate::predicateWithFormat("station.subdomain = %@", {Value(subdomain_)}));
    // False means descending, which puts the latest published date in row 0.
    request.setSortDescriptors({store::SortDescriptor("published", false)});
    // A podcast can hold thousands of episodes; rows are read as the table shows them.
    request.setFetchBatchSize(20);
    auto frc = std::make_unique<store::FetchedResultsController>(request, context_);
    frc->setDelegate(this);
    if (auto status = frc->performFetch(); !status.ok()) {
        browse_log::general().error("Unresolved error " + status.error().description() + ", " +
                                    status.error().message);
        frc->setDelegate(nullptr);
        return nullptr;
    }
    fetchedResultsController_ = std::move(frc);
    return fetchedResultsController_.get();
}

PodcastEpisodesTableViewController::ObjectPtr PodcastEpisodesTableViewController::episodeAt(
    const ui::IndexPath& ip) const {
    // This does not create the results controller, so there is no episode before the table has
    // asked for its counts. Negative indexes are refused because the casts below would turn them
    // into huge unsigned ones.
    if (!fetchedResultsController_ || ip.section < 0 || ip.row < 0) return nullptr;
    // By index path only: the rows not shown are not made.
    return fetchedResultsController_->objectAtIndexPath(
        {std::size_t(ip.section), std::size_t(ip.row)});
}

void PodcastEpisodesTableViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    if (auto* nav = navigationController())
        nav->navigationBar().setBackgroundColor(UIColorRadio::grey100FixColor());
    auto& table = tableView();
    // The class must be registered before cellForRowAtIndexPath() dequeues by this identifier.
    table.registerCellClass<PodcastEpisodeTableViewCell>(PodcastEpisodeTableViewCell::kIdentifier);
    // Rows take their height from their content, which lets one grow when it unfolds. The estimate
    // spares the table from measuring rows that are off screen.
    table.setRowHeight(ui::TableViewAutomaticDimension);
    table.setEstimatedRowHeight(PodcastEpisodeTableViewCell::kEstimatedHeight);
    table.setBackgroundColor(UIColorRadio::grey10Color());
    setTitle(foundation::LocalizedString("tnr_label_otherEpisodes"));
}

void PodcastEpisodesTableViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    UIViewControllerRadio::setupNavBarStyle(*this);
    auto& center = foundation::NotificationCenter::defaultCenter();
    // A delivery that runs after this object is gone finds the weak pointer empty and does not
    // touch the dangling this.
    std::weak_ptr<bool> alive = alive_;
    // One registration each while shown: a second appearance does not add another.
    if (!didSaveObserver_)
        didSaveObserver_ = center.addObserver(store::ContextDidSaveNotification, nullptr,
                                              foundation::NotificationCenter::Delivery::MainQueue,
                                              [this, alive](const foundation::Notification&) {
                                                  if (alive.lock()) reloadTable();
                                              });
    if (!playStatusObserver_)
        playStatusObserver_ = center.addObserver(
            "PlayStatusChanged", nullptr, foundation::NotificationCenter::Delivery::MainQueue,
            [this, alive](const foundation::Notification&) {
                if (alive.lock()) reloadTable();
            });
}

void PodcastEpisodesTableViewController::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    auto& center = foundation::NotificationCenter::defaultCenter();
    if (playStatusObserver_) center.removeObserver(playStatusObserver_);
    // The token is emptied as well as removed, since viewWillAppear() registers only when it is
    // empty. A stale one would leave the page without these updates after its return. The results
    // controller's delegate stays connected meanwhile.
    playStatusObserver_ = {};
    if (didSaveObserver_) center.removeObserver(didSaveObserver_);
    didSaveObserver_ = {};
}

void PodcastEpisodesTableViewController::reloadTable() {
    ++reloadCount_;
    // After a reload the index path may name another episode, and cellForRowAtIndexPath() folds
    // the rows, so the remembered selection no longer holds.
    selectedRow_.reset();
    if (isViewLoaded()) tableView().reloadData();
}

void PodcastEpisodesTableViewController::controllerDidChangeContent(
    store::FetchedResultsController&) {
    // Inserted, moved and deleted episodes are not applied one by one; the full reload covers them
    // all, at the price of folding an open row.
    reloadTable();
}

long PodcastEpisodesTableViewController::numberOfSectionsInTableView(ui::TableView&) {
    // The first count runs the fetch and so makes the results controller that episodeAt() relies
    // on. Without a store context, or after a failed fetch, the table is simply empty.
    auto* frc = fetchedResultsController();
    return frc ? static_cast<long>(frc->numberOfSections()) : 0;
}

long PodcastEpisodesTableViewController::numberOfRowsInSection(ui::TableView&, long section) {
    auto* frc = fetchedResultsController();
    if (!frc || section < 0) return 0;
    return static_cast<long>(frc->numberOfObjectsInSection(std::size_t(section)));
}

double PodcastEpisodesTableViewController::heightForRowAtIndexPath(ui::TableView&,
                                                                   const ui::IndexPath&) {
    return ui::TableViewAutomaticDimension;
}

double PodcastEpisodesTableViewController::estimatedHeightForRowAtIndexPath(ui::TableView&,
                                                                            const ui::IndexPath&) {
    return PodcastEpisodeTableViewCell::kEstimatedHeight;
}

// Joins date, duration and description with bullets, leaves out a date or duration that is missing
// or unreadable, and reports how many bytes precede the description. If the date reads "Today" and
// the duration "45 min", prefixLength is 5 + 5 + 6 + 5 = 21, as a bullet with its two spaces takes
// 5 bytes in UTF-8.
PodcastEpisodesTableViewController::Details PodcastEpisodesTableViewController::detailsForEpisode(
    const ObjectPtr& episode) {
    Details out;
    if (!episode) return out;
    std::string d;
    const Value published = episode->valueForKey("published");
    if (published.isDate()) {
        d = Formatter::dayNameRelative(published.date());
    } else {
        browse_log::general().debug(
            "Episode without a published date: " +
            podcastEpisodesTableViewControllerText(episode->valueForKey("id")));
    }
    const std::string duration =
        podcastEpisodesTableViewControllerText(episode->valueForKey("duration"));
    if (!duration.empty()) {
        const std::string formatted = Formatter::durationsForDurationString(duration);
        if (formatted.empty())
            browse_log::general().debug("Unreadable episode duration '" + duration + "'");
        else
            d = d.empty() ? formatted : d + kBullet + formatted;
    }
    const std::string description =
        podcastEpisodesTableViewControllerText(episode->valueForKey("contentDescription"));
    // With neither date nor duration there is nothing to set apart, so no bullet leads the
    // description and prefixLength keeps its initial value.
    if (d.empty()) {
        out.text = description;
        return out;
    }
    out.text = d + kBullet;
    out.prefixLength = out.text.size();
    out.text += description;
    return out;
}

ui::TableViewCell::Ptr PodcastEpisodesTableViewController::cellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<PodcastEpisodeTableViewCell>(
        table.dequeueReusableCell(PodcastEpisodeTableViewCell::kIdentifier, ip));
    // The table needs a cell for each row it asks about, so a plain one stands in when the
    // dequeued cell has another type.
    if (!cell) return std::make_shared<ui::TableViewCell>();
    auto episode = episodeAt(ip);
    if (!episode) return cell;
    cell->setExpanded(false);
    cell->titleLabel().setText(
        podcastEpisodesTableViewControllerText(episode->valueForKey("title")));
    const auto details = detailsForEpisode(episode);
    ui::TextAttributes rest;
    rest.foregroundColor = UIColorRadio::grey50Color();
    // The whole text starts in one grey, then the part before the description is recoloured so
    // that date and duration stand out.
    ui::AttributedString attributed(details.text, rest);
    if (details.prefixLength > 0) {
        ui::TextAttributes dark;
        dark.foregroundColor = UIColorRadio::grey80Color();
        attributed.addAttributes(dark, 0, details.prefixLength);
    }
    cell->detailsLabel().setAttributedText(attributed);
    cell->moreLabel().setText(foundation::LocalizedString("tnr_label_more"));
    configurePlayButton(*cell, episode->valueForKey("streamPlayingStatus").integerValue());
    // A reused cell still carries the handlers of its last use; without the removal one tap would
    // run the handler several times. The handler does not capture the index path, which would go
    // stale when rows move.
    cell->playButton().removeTarget(this, ui::ControlEventAllEvents);
    cell->playButton().addTarget(
        this, ui::ControlEventTouchUpInside,
        [this](ui::Control& sender, unsigned) { playButtonTouched(sender); });
    cell->downloadButton().removeTarget(this, ui::ControlEventAllEvents);
    cell->downloadButton().addTarget(
        this, ui::ControlEventTouchUpInside,
        [this](ui::Control& sender, unsigned) { downloadButtonTouched(sender); });
    return cell;
}

void PodcastEpisodesTableViewController::configurePlayButton(PodcastEpisodeTableViewCell& cell,
                                                             long long status) {
    // Stopping comes first for every status, so only status 1 ends with the indicator running and
    // a reused cell does not keep spinning.
    cell.activityIndicator().stopAnimating();
    auto& button = cell.playButton();
    switch (status) {
        case 1:
            button.setImage(ui::Image::named("list_loading"));
            // Clears the pressed image that an earlier status may have left on the button.
            button.setImage(nullptr, ui::ControlStateHighlighted);
            cell.activityIndicator().startAnimating();
            break;
        case 2:
            button.setImage(ui::Image::named("list_pause"));
            button.setImage(ui::Image::named("list_pause_pressed"), ui::ControlStateHighlighted);
            break;
        case 4:
            button.setImage(ui::Image::named("x_button"));
            button.setImage(nullptr, ui::ControlStateHighlighted);
            break;
        case 0:
        case 3:
            button.setImage(ui::Image::named("list_play"));
            button.setImage(ui::Image::named("list_play_pressed"), ui::ControlStateHighlighted);
            break;
        default:
            browse_log::general().debug("Not defined stream play status icon.");
    }
}

void PodcastEpisodesTableViewController::setRowExpanded(const ui::IndexPath& ip,
                                                        std::optional<bool> expanded) {
    // Only a row on screen has a cell to change. The expanded flag lives in the cell alone, so a
    // row that is scrolled away comes back folded.
    auto cell = std::dynamic_pointer_cast<PodcastEpisodeTableViewCell>(
        tableView().cellForRowAtIndexPath(ip));
    if (!cell) return;
    // No value means toggle.
    cell->setExpanded(expanded.value_or(!cell->isExpanded()));
    cell->invalidateIntrinsicContentSize();
    // The empty update makes the table ask for the row heights again. A reload would pass through
    // cellForRowAtIndexPath() and fold the row at once.
    tableView().beginUpdates();
    tableView().endUpdates();
}

void PodcastEpisodesTableViewController::didSelectRowAtIndexPath(ui::TableView&,
                                                                 const ui::IndexPath& ip) {
    const bool again = selectedRow_ && *selectedRow_ == ip;
    selectedRow_ = ip;
    // The first tap on a row opens it and further taps toggle it: three taps on row 3 open, fold
    // and open it. The toggle starts from the cell's own state, so a row that was folded by
    // scrolling away opens again on the next tap.
    setRowExpanded(ip, again ? std::nullopt : std::optional<bool>(true));
}

void PodcastEpisodesTableViewController::didDeselectRowAtIndexPath(ui::TableView&,
                                                                   const ui::IndexPath& ip) {
    // The row is forgotten only if it is still the remembered one, so a selection already moved to
    // another row survives.
    if (selectedRow_ && *selectedRow_ == ip) selectedRow_.reset();
    setRowExpanded(ip, false);
}

PodcastEpisodesTableViewController::ObjectPtr
PodcastEpisodesTableViewController::episodeMOForButton(ui::View& button) {
    auto* cell = enclosingCell(button);
    if (!cell || !isViewLoaded()) return nullptr;
    // The index path is looked up at the moment of the touch, and there is none if the table no
    // longer shows the cell.
    auto ip = tableView().indexPathForCell(cell);
    if (!ip) return nullptr;
    auto episode = episodeAt(*ip);
    if (!episode) return nullptr;
    std::string podcast;
    if (auto station = episode->objectValueForKey("station"))
        podcast = podcastEpisodesTableViewControllerText(station->valueForKey("name"));
    browse_log::general().debug(
        "Touched station '" + podcast + "' and episode " + std::to_string(ip->row) + ": '" +
        podcastEpisodesTableViewControllerText(episode->valueForKey("title")) + "'");
    return episode;
}

void PodcastEpisodesTableViewController::playButtonTouched(ui::View& sender) {
    auto episode = episodeMOForButton(sender);
    if (!episode || !fetchedResultsController_) return;
    const auto& request = fetchedResultsController_->fetchRequest();
    // The sort order is copied from the request behind the table, so the list handed to the player
    // runs in the order shown on screen.
    Value sort = Value::array();
    for (const auto& d : request.sortDescriptors())
        sort.append(PlayingInfo::sortDescriptor(d.key(), d.ascending()));
    const auto info = PlayingInfo::playInfoForEpisodeListName(
        episode, title(),
        PlayingInfo::listPredicate("station.subdomain = %@", Value::array({Value(subdomain_)})),
        sort, nullptr, false);
    const long long status = episode->valueForKey("streamPlayingStatus").integerValue();
    // Status 1 and 2, which configurePlayButton() shows as loading and pause, ask for a pause, so
    // a tap can also stop an episode that is still loading. Any other status asks for playback.
    foundation::NotificationCenter::defaultCenter().post(
        status == 1 || status == 2 ? PlayRequest::PauseNotification : PlayRequest::PlayNotification,
        this, info);
}

void PodcastEpisodesTableViewController::downloadButtonTouched(ui::View& sender) {
    auto episode = episodeMOForButton(sender);
    if (!episode) return;
    // A second download of the same episode is refused here, before anything is logged to
    // analytics or posted.
    if (episode->valueForKey("downloaded").boolValue()) {
        browse_log::general().debug(
            "Episode is already downloaded " +
            podcastEpisodesTableViewControllerText(episode->valueForKey("title")));
        return;
    }
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    hub.setUsedModule(*this);
    // This records that a download was asked for; its outcome is not known at this point.
    hub.logDownloadForEpisodeId(podcastEpisodesTableViewControllerText(episode->valueForKey("id")),
                                true);
    // The work is left to whoever observes this notification, and the episode travels in the info.
    foundation::NotificationCenter::defaultCenter().post("TNRStartDownloadNotification", this,
                                                         PlayingInfo::playInfoForEpisode(episode));
}

}  // namespace tunora
