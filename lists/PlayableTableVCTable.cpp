// How the module presents its items: sections, row counts and kinds, heights, header and
// footer, paging when rows appear, the carousel row and the logo caches.
#include <algorithm>
#include <cmath>
#include <limits>
#include <list>
#include <map>

#include "backend/GeoLocationManager.h"
#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/StringFormat.h"
#include "foundation/UserDefaults.h"
#include "lists/CarouselRow.h"
#include "lists/HighlightLayout.h"
#include "lists/ListsLog.h"
#include "lists/LoadMoreElementsCell.h"
#include "lists/LoadingCarousselCell.h"
#include "lists/LocationCVC.h"
#include "lists/ModuleHeaderView.h"
#include "lists/NoResultsCell.h"
#include "lists/PlayableTableCell.h"
#include "lists/PlayableTableVC.h"
#include "lists/PlayableTableVCShared.h"
#include "lists/ShowMoreElementsCell.h"
#include "lists/StationCarouselCell.h"
#include "lists/StationListCell.h"
#include "lists/StationListHeaderCell.h"
#include "measurement/TNRSponsoredNativeAd.h"
#include "store/FetchedResultsController.h"
#include "store/ManagedObject.h"
#include "toolkit/Formatter.h"
#include "toolkit/IndexedCollectionView.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIImageRadio.h"
#include "toolkit/UIViewRadio.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/Screen.h"
#include "ui/TransitionCoordinator.h"

namespace tunora {

namespace {

using foundation::Value;
using ImagePtr = std::shared_ptr<ui::Image>;

// The smallest positive normal double. For floating-point types min() is not the most negative
// value as it is for integers, so a header given this height is practically flat but its height is
// still above zero.
constexpr double kPlayableTableVCTableSmallestHeight = std::numeric_limits<double>::min();
constexpr double kFooterHeight = 42;
constexpr const char* kDefaultLogo = "default_station_logo_100";

// The process-wide station logos, keyed by kind and subdomain: a podcast and a radio station
// may share a subdomain.
struct StationLogoCache {
    // Most recently used first.
    std::list<std::pair<std::string, ImagePtr>> order;
    // Each value is an iterator into order. List iterators stay valid when nodes are spliced or
    // when other nodes are erased, so a lookup needs no search through the list. Both containers
    // must change together.
    std::map<std::string, decltype(order)::iterator> images;
    // The sum of cost() over the images held; insert, erase and clear keep it in step with the two
    // containers. There is no lock here, and the observers deliver on the main queue, so other
    // callers belong on the main thread too.
    std::size_t bytes = 0;
    foundation::NotificationCenter::ObserverToken token, background;

    // Estimates the decoded size at four bytes per pixel, whatever the size of the encoded data: a
    // logo of 300 by 300 pixels counts as 360,000 bytes.
    static std::size_t cost(const ImagePtr& image) {
        return std::size_t(image->pixelWidth()) * std::size_t(image->pixelHeight()) * 4;
    }
    ImagePtr find(const std::string& key) {
        auto it = images.find(key);
        if (it == images.end()) return nullptr;
        // A hit moves the node to the front without copying it, so the back of the list is the
        // entry unused for longest, which is the one insert drops first.
        order.splice(order.begin(), order, it->second);
        return it->second->second;
    }
    void insert(const std::string& key, ImagePtr image) {
        // An older image under the same key goes first. Otherwise its bytes would stay counted and
        // its list node would remain with no map entry leading to it.
        erase(key);
        bytes += cost(image);
        order.emplace_front(key, std::move(image));
        images[key] = order.begin();
        // Trims from the least recently used end until the total fits the budget. The size check
        // spares the entry just inserted, so a single image larger than the whole budget is still
        // kept until the next insert.
        while (bytes > PlayableTableVC::kStationLogoCacheBudget && order.size() > 1)
            erase(order.back().first);
    }
    void erase(const std::string& key) {
        auto it = images.find(key);
        if (it == images.end()) return;
        // The cost is taken off while the image is still reachable through the iterator; after the
        // next line it is gone.
        bytes -= cost(it->second->second);
        // The trimming loop in insert passes a key that lives inside this very node, so key must
        // not be read once the node is erased. The map entry is therefore removed through its
        // iterator and not by key.
        order.erase(it->second);
        images.erase(it);
    }
    void clear() {
        images.clear();
        order.clear();
        bytes = 0;
    }
};

StationLogoCache& stationLogos() {
    // Built on first use and never deleted, so the reference handed out stays valid until the
    // process ends. The observers are registered in the same step, hence once per process, and
    // their tokens live in the cache itself.
    static StationLogoCache* cache = [] {
        auto* c = new StationLogoCache;
        // A logo stored anew replaces what was shown: drop both kinds of that subdomain.
        c->token = foundation::NotificationCenter::defaultCenter().addObserver(
            "InageSaved", nullptr, foundation::NotificationCenter::Delivery::MainQueue,
            [](const foundation::Notification& n) {
                const Value subdomain = n.userInfo["subdomain"];
                if (subdomain.isString()) PlayableTableVC::dropStationLogos(subdomain.string());
            });
        // Nothing is drawn while the window is out of sight; the logos decode again on show.
        c->background = foundation::NotificationCenter::defaultCenter().addObserver(
            ui::Application::DidEnterBackgroundNotification, nullptr,
            foundation::NotificationCenter::Delivery::MainQueue,
            [](const foundation::Notification&) { PlayableTableVC::clearStationLogoCache(); });
        return c;
    }();
    return *cache;
}

// The prefix keeps the two kinds apart: subdomain "abc" becomes "podcast:abc" or "radio:abc".
// dropStationLogos builds both keys through this function, so a change of format belongs here
// alone.
std::string logoKey(bool podcast, const std::string& subdomain) {
    return (podcast ? "podcast:" : "radio:") + subdomain;
}

}  // namespace

// --- logo caches ---

ImagePtr PlayableTableVC::defaultLogo() {
    // Looked up once and then shared by every caller. If the named image cannot be found, a plain
    // grey square of 100 by 100 takes its place.
    static ImagePtr image = [] {
        auto named = ui::Image::named(kDefaultLogo);
        return named ? named
                     : UIImageRadio::tnr_imageWithColor(UIColorRadio::grey20Color(), {100, 100});
    }();
    return image;
}

std::size_t PlayableTableVC::stationLogoCacheCount() { return stationLogos().images.size(); }

std::size_t PlayableTableVC::stationLogoCacheBytes() { return stationLogos().bytes; }

// Erases both kinds because the caller passes just a subdomain; a key that is not cached is
// ignored. Images already shown in cells are not touched, the next lookup simply decodes again.
void PlayableTableVC::dropStationLogos(const std::string& subdomain) {
    auto& logos = stationLogos();
    logos.erase(logoKey(false, subdomain));
    logos.erase(logoKey(true, subdomain));
}

void PlayableTableVC::clearStationLogoCache() { stationLogos().clear(); }

// Logo data that does not decode counts as missing.
ImagePtr PlayableTableVC::decodeLogo(const ObjectPtr& object, bool largeFirst) {
    // The two lists hold the same three keys in opposite order. The preferred size is tried first
    // and the others serve as fallbacks, so a station with a single stored size still gets its
    // logo.
    static const char* const small[] = {"logo100x100Data", "logo175x175Data", "logo300x300Data"};
    static const char* const large[] = {"logo300x300Data", "logo175x175Data", "logo100x100Data"};
    for (const char* key : largeFirst ? large : small) {
        const Value data = object->valueForKey(key);
        // An absent, empty or undecodable entry moves on to the next size; null is returned once
        // all three have failed.
        if (!data.isData() || data.data().empty()) continue;
        auto image = ui::Image::decode(data.data(), 2);
        if (image.ok()) return image.value();
    }
    return nullptr;
}

// Looks up the logo of the episode's podcast, reached through its "station" relation, so all
// episodes of one podcast share a single decoded image. This map is separate from the process-wide
// station cache and has no byte budget.
ImagePtr PlayableTableVC::cachedImageForEpisode(const ObjectPtr& episode) {
    if (!podcastLogoCache_) podcastLogoCache_ = std::make_shared<std::map<std::string, ImagePtr>>();
    auto podcast = episode ? episode->objectValueForKey("station") : nullptr;
    const std::string key =
        podcast ? playable_table::text(podcast->valueForKey("subdomain")) : std::string();
    if (auto it = podcastLogoCache_->find(key); it != podcastLogoCache_->end()) return it->second;
    lists_log::general().debug("Cache miss for image for " + key);
    if (auto image = podcast ? decodeLogo(podcast, false) : nullptr) {
        (*podcastLogoCache_)[key] = image;
        return image;
    }
    // The default logo is returned but not stored under the key. The next call therefore looks at
    // the store again and finds a logo that has arrived in the meantime.
    if (podcast) EntityManager::sharedInstance().checkMissingLogosForStation(podcast);
    return defaultLogo();
}

// Tries the shared cache, then the logo data in the store, then asks for missing logos and falls
// back to the default. The collection view and index path are needed just for the delayed reload
// of a carousel and may be left out.
ImagePtr PlayableTableVC::cachedImageForStation(const ObjectPtr& station,
                                                ui::CollectionView* collectionView,
                                                std::optional<ui::IndexPath> ip) {
    if (!station) return defaultLogo();
    const std::string subdomain = playable_table::text(station->valueForKey("subdomain"));
    const std::string key = logoKey(PlayingInfo::isPodcast(station), subdomain);
    auto& logos = stationLogos();
    if (auto cached = logos.find(key)) return cached;
    lists_log::general().debug("Cache miss for station image for " + subdomain);
    // Screens with a scale above 2 and pads start with the 300 pixel data, others with the 100
    // pixel data. The key does not record the size, so whichever was decoded first is served until
    // it is dropped.
    const bool largeFirst = ui::Screen::mainScreen().scale() > 2 || playable_table::isPad();
    if (auto image = decodeLogo(station, largeFirst)) {
        // Stations without a subdomain would all share one key and show each other's logo, so
        // their image is returned without being cached.
        if (!subdomain.empty()) logos.insert(key, image);
        return image;
    }
    // Reached when no stored size decodes. The default logo is not cached, so a later call can
    // still pick up the real one.
    EntityManager::sharedInstance().checkMissingLogosForStation(station);
    if (collectionView && ip && isCarousel_) {
        // Counts the misses per position. The reload asks for the cell again and may end up here
        // again, so the count is what ends the cycle: misses one to four each request a delayed
        // reload, the fifth and later ones do not.
        const int count = ++carouselIndexPathsToReload_[*ip];
        if (count <= 4) {
            lists_log::general().debug("Reloading missing collectionview images");
            // Held weakly and dropped with the module: a carousel that is gone is not kept
            // for a reload nobody sees, and leaves no timer behind.
            std::weak_ptr<ui::CollectionView> cv =
                std::static_pointer_cast<ui::CollectionView>(collectionView->shared_from_this());
            foundation::dispatch::performAfterDelay(this, "reloadMissingCarouselImages", 3, [cv] {
                if (auto view = cv.lock()) view->reloadData();
            });
        }
    }
    return defaultLogo();
}

int PlayableTableVC::carouselReloadsScheduled(const ui::IndexPath& ip) const {
    auto it = carouselIndexPathsToReload_.find(ip);
    // The counter goes on rising after the last reload has been requested, so it is capped: seven
    // misses still report 4. A position that never missed reports 0.
    return it == carouselIndexPathsToReload_.end() ? 0 : std::min(it->second, 4);
}

// --- rows ---

long PlayableTableVC::numberOfAvailableRowsInSection(long section) {
    // A fixed list of elements takes precedence over the fetched results and ignores the section.
    // Without one, a missing controller or a section out of range counts as zero rows.
    // Placeholder, load-more and location cells are not included here.
    if (playableElements_) return static_cast<long>(playableElements_->count());
    auto* frc = fetchedResultsController();
    if (!frc || section < 0 || section >= static_cast<long>(frc->sections().size())) return 0;
    return static_cast<long>(frc->sections()[section].numberOfObjects());
}

PlayableTableVC::ObjectPtr PlayableTableVC::itemAtIndexPath(const ui::IndexPath& ip) {
    if (playableElements_) return playableElements_->at(static_cast<std::size_t>(ip.row));
    auto* frc = fetchedResultsController();
    // A row at or past the loaded count, such as the load-more row, gives null here before the
    // controller is asked for it.
    if (!frc || ip.row >= numberOfAvailableRowsInSection(ip.section)) return nullptr;
    return frc->objectAtIndexPath(
        store::IndexPath{static_cast<std::size_t>(ip.section), static_cast<std::size_t>(ip.row)});
}

long PlayableTableVC::numberOfSectionsInTableView(ui::TableView&) {
    // While loading, one section is reported even if the controller has none yet, because the
    // placeholder rows need a section to sit in.
    if (playableElements_ || showLoadingStateIfNeeded_) return 1;
    auto* frc = fetchedResultsController();
    return frc ? static_cast<long>(frc->sections().size()) : 0;
}

long PlayableTableVC::numberOfRowsInSection(ui::TableView&, long section) {
    // A carousel is a single table row; its items are counted by the collection view methods
    // further down.
    if (isCarousel_) return 1;
    long n = numberOfAvailableRowsInSection(section);
    // The row for the load-more cell is added before the test for zero, so placeholders are chosen
    // only when neither items nor a load-more row exist.
    if (shouldLoadMoreEntries()) ++n;
    if (n == 0 && showLoadingStateIfNeeded_) {
        // List type 22 with no query running gets one row for the no-results message. Otherwise
        // ten loading rows fill the table, as cellForRowAtIndexPath expects.
        if (moduleListType_ == 22 && !searchQueryRunning_) return 1;
        n = 10;
    }
    // The limit applies to the sum, extra row included. With a limit of 3 the ten loading rows
    // become 3, and with 20 items and a limit of 20 the load-more row is cut off.
    return std::min<long>(n, static_cast<long>(fetchLimit_));
}

// The checks run from special rows to ordinary ones and must match numberOfRowsInSection.
// Placeholder and load-more rows have no item behind them, so they are settled before
// itemAtIndexPath is called.
ui::TableViewCell::Ptr PlayableTableVC::cellForRowAtIndexPath(ui::TableView& table,
                                                              const ui::IndexPath& ip) {
    if (isCarousel_) {
        auto row = carouselForIndexPath(ip);
        row->collectionView().reloadData();
        return row;
    }
    const long available = numberOfAvailableRowsInSection(ip.section);
    if (available == 0 && showLoadingStateIfNeeded_) {
        if (moduleListType_ == 22 && !searchQueryRunning_) {
            auto cell = table.dequeueReusableCell(NoResultsCell::kIdentifier, ip);
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            if (auto* none = dynamic_cast<NoResultsCell*>(cell.get())) {
                const std::string term = searchTerm_.value_or("");
                // The message depends on the search segment. Without a segment the content type
                // decides between the podcast and station wording; a segment other than the three
                // known ones leaves the key unset and the label empty.
                std::optional<std::string> key;
                if (searchSegment_) {
                    if (*searchSegment_ == "station") key = "tnr_label_no_station_search_results";
                    if (*searchSegment_ == "podcast") key = "tnr_label_no_podcast_search_results";
                    if (*searchSegment_ == "episode") key = "tnr_label_no_episode_search_results";
                } else {
                    key = moduleContentType_ == 2 ? "tnr_label_no_podcast_search_results_no_term"
                                                  : "tnr_label_no_station_search_results_no_term";
                }
                none->noResultsLabel().setText(
                    key ? playable_table::localizedFormat(*key, {Value(term)}) : std::string());
            }
            return cell;
        }
        return table.dequeueReusableCell("LoadingListCell", ip);
    }
    // Loaded items occupy rows 0 to available - 1, so with 20 items row 20 is the load-more row.
    // It shows a running spinner and takes no touches.
    if (shouldLoadMoreEntries() && ip.row >= available) {
        auto cell = table.dequeueReusableCell(LoadMoreElementsCell::kIdentifier, ip);
        if (auto* more = dynamic_cast<LoadMoreElementsCell*>(cell.get()))
            more->activityIndicator().startAnimating();
        cell->setUserInteractionEnabled(false);
        return cell;
    }
    if (moduleListType_ == 31) return bundesligaCellForIndexPath(ip);
    if (moduleContentType_ == 3) return episodeCellForIndexPath(ip);
    auto item = itemAtIndexPath(ip);
    // Sponsored lists can mix podcasts and stations, so there the kind is decided per item. With
    // content type 2 every remaining row is a podcast row.
    if (moduleContentType_ == 2 ||
        (playable_table::isSponsoredList(moduleListType_) && PlayingInfo::isPodcast(item)))
        return podcastCellForIndexPath(ip);
    auto cell = table.dequeueReusableCell(StationListCell::kIdentifier, ip);
    // An empty fixed list has no item to fill in, so the cell is returned as it was dequeued.
    if (playableElements_ && playableElements_->empty()) return cell;
    if (auto* row = dynamic_cast<StationListCell*>(cell.get())) fillStationCell(*row, item, ip);
    return cell;
}

// --- heights ---

double PlayableTableVC::estimatedHeightForRowAtIndexPath(ui::TableView& table,
                                                         const ui::IndexPath&) {
    // Zero stands for "not known" in both checks: a height measured earlier wins, then the table's
    // own estimate, then automatic sizing.
    if (measuredTableviewCellHeight_ != 0) return measuredTableviewCellHeight_;
    if (table.estimatedRowHeight() != 0) return table.estimatedRowHeight();
    return ui::TableViewAutomaticDimension;
}

double PlayableTableVC::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return isCarousel_ ? carouselHeight() : ui::TableViewAutomaticDimension;
}

// Used for the table row and for the item height of the flow layout, so both follow one value. The
// sizes in sizeForItemAtIndexPath are set separately; the regular ones, 205 on a pad and 150
// elsewhere, are each 7 below this height.
double PlayableTableVC::carouselHeight() const { return playable_table::isPad() ? 212 : 157; }

double PlayableTableVC::heightForHeaderInSection(ui::TableView&, long) {
    // "Automatic" is the header cell's own height.
    const double automatic = StationListHeaderCell::kHeight +
                             (moduleListType_ == 5 ? StationListHeaderCell::kSubHeight : 0);
    if (hideHeader_) return kPlayableTableVCTableSmallestHeight;
    // A short version with a list name gets a header unless it is a sponsored list. The next check
    // adds editable lists and types 22 and 31, long or short, and everything else gets the
    // near-zero height.
    if (!isLongVersion_ && !listName_.empty() && !playable_table::isSponsoredList(moduleListType_))
        return automatic;
    if (allowUserEditing_ || moduleListType_ == 22 || moduleListType_ == 31) return automatic;
    return kPlayableTableVCTableSmallestHeight;
}

double PlayableTableVC::heightForFooterInSection(ui::TableView&, long) {
    // With a total of 8 and a limit of 5 the footer takes its 42 points; with a total of 5 nothing
    // is left to show and the height is 0, even though viewForFooterInSection would still supply a
    // view.
    return hasShowMoreFooter_ && totalCount_ > fetchLimit_ ? kFooterHeight : 0;
}

// --- header ---

std::optional<std::string> PlayableTableVC::titleForHeaderInSection(ui::TableView&, long section) {
    return headerTitle(section);
}

// The order of the checks sets the precedence: hidden header, selection count, totals of an
// editable list, search totals, match day, then the plain list name. A result of nullopt means no
// title, while an empty string is a title without text; the header cell shows both as blank.
std::optional<std::string> PlayableTableVC::headerTitle(long section) {
    if (hideHeader_) return std::nullopt;
    const auto t = moduleListType_;
    if (allowUserEditing_ && tableView().isEditing())
        return playable_table::localizedFormat(
            "tnr_label_count_selected",
            {Value(static_cast<long long>(tableView().indexPathsForSelectedRows().size()))});
    if (allowUserEditing_) {
        // Counts section 0 whatever section was asked for, and counts just the loaded items. One
        // item takes the singular text, while zero takes the plural one.
        const long k = numberOfAvailableRowsInSection(0);
        const char* one = nullptr;
        const char* many = nullptr;
        if (t == 6 || t == 7 || t == 13 || t == 18) {
            one = "tnr_episode_total";
            many = "tnr_episodes_total";
        } else if (t == 4 || t == 5) {
            one = "tnr_label_count_podcast";
            many = "tnr_label_count_podcasts";
        } else if (t == 3) {
            one = "tnr_label_count_station";
            many = "tnr_label_count_stations";
        }
        // Editable lists of the remaining types have no counting text and keep their plain name.
        if (!one) return listName_;
        return k == 1 ? playable_table::localizedFormat(one, {Value(1)})
                      : playable_table::localizedFormat(many, {Value(static_cast<long long>(k))});
    }
    if (isLongVersion_ && t == 22) {
        const std::string segment = searchSegment_.value_or("");
        std::pair<const char*, const char*> keys{nullptr, nullptr};
        // Search results are counted by totalCount_ and not by the loaded rows, because paging may
        // have brought in only part of them. Any other segment gives an empty title.
        if (segment == "station") keys = {"tnr_label_count_station", "tnr_label_count_stations"};
        if (segment == "podcast") keys = {"tnr_label_count_podcast", "tnr_label_count_podcasts"};
        if (segment == "episode") keys = {"tnr_episode_total", "tnr_episodes_total"};
        if (!keys.first) return std::string();
        const std::string format = playable_table::localized(
            playable_table::localized(totalCount_ == 1 ? keys.first : keys.second));
        return foundation::stringWithFormat(format, {Value(static_cast<long long>(totalCount_))});
    }
    if (isLongVersion_ && systemName_ && *systemName_ == "Bundesliga") {
        // The first match of the section supplies the play day and date for the whole section. A
        // missing day or date becomes empty text, and a section without a first item gets an empty
        // title.
        auto first = itemAtIndexPath({section, 0});
        if (!first) return std::string();
        const Value day = first->valueForKey("matchPlayDay");
        const Value start = first->valueForKey("matchStartDate");
        const std::string dayText = day.isNil() ? std::string() : day.description();
        const std::string date =
            start.isDate() ? Formatter::weekdayWithDayMonthYear(start.date()) : std::string();
        return playable_table::localizedFormat("n-th match day | date of match",
                                               {Value(dayText), Value(date)});
    }
    if (isLongVersion_) return std::nullopt;
    return listName_;
}

bool PlayableTableVC::shouldShowSearchFilterButton() const {
    // Of the search segments, only podcasts and episodes have filters, and only in the long
    // version.
    return isLongVersion_ && searchSegment_ &&
           (*searchSegment_ == "podcast" || *searchSegment_ == "episode");
}

// Supplies the header view and reconfigures it on each call, so title, counts and buttons follow
// the current state even when the cell itself is reused.
ui::View::Ptr PlayableTableVC::viewForHeaderInSection(ui::TableView& table, long section) {
    if (hideHeader_) return nullptr;
    const auto t = moduleListType_;
    if (!((!isLongVersion_ && !listName_.empty()) || allowUserEditing_ || t == 22 || t == 31))
        return nullptr;
    // One header cell is kept and reused. Type 31 takes a new cell on each call, since its
    // sections can carry different titles and one view cannot stand in several places; headerCell_
    // then refers to the latest one.
    if (t == 31 || !headerCell_) {
        auto cell = table.dequeueReusableCell(t == 5 ? StationListHeaderCell::kIdentifierWithSub
                                                     : StationListHeaderCell::kIdentifier);
        headerCell_ = std::dynamic_pointer_cast<StationListHeaderCell>(cell);
        if (headerCell_) {
            // The handler captures a raw this, and the table or the cell may outlive the module.
            // The weak reference to lifetime_ expires with the module, so a late tap does nothing
            // instead of reaching a destroyed object.
            std::weak_ptr<const char> alive = lifetime_;
            headerCell_->setTapHandler([this, alive] {
                if (!alive.expired()) handleHeaderTap();
            });
        }
    }
    configureHeaderCellForSection(section);
    return headerCell_;
}

// Since the header cell is reused, whatever one configuration changes must be set again by the
// next. The show-all label is made visible first for that reason, before a branch may hide it.
void PlayableTableVC::configureHeaderCellForSection(long section) {
    if (!headerCell_) return;
    auto* header = headerCell_->headerView();
    const auto t = moduleListType_;
    headerCell_->setEditing(false);
    const auto title = headerTitle(section);
    std::string name = title.value_or("");
    // Types 11 and 19 append the saved city to the title, so a list named "Local" with the city
    // "Berlin" reads "Local Berlin". Without a saved city the title stays as it is.
    if ((t == 11 || t == 19))
        if (auto city = foundation::UserDefaults::standardUserDefaults().stringForKey("LocalCity");
            city && !city->empty())
            name += " " + *city;
    header->nameLabel()->setText(name);
    // The title image appears for type 27 alone, and the label's leading constraint is switched
    // the opposite way, so the name starts at the edge when there is no image.
    header->titleImage()->setHidden(t != 27);
    header->setNameLabelLeadingConstraintActive(t != 27);
    if (t == 27) {
        if (auto bubble = ui::Image::named("cv_tab_bubble"))
            header->titleImage()->setImage(
                bubble->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate));
        header->titleImage()->setTintColor(UIColorRadio::radioGreenColor());
    }
    header->setBottomInsetConstraint(isCarousel_ ? 10 : 4);
    auto* showAll = header->showAllLabel();
    // Collects whether the header reacts to taps. Later blocks may overrule earlier ones, and the
    // result is applied once at the end.
    bool touches = true;
    showAll->setHidden(false);
    // The first matching branch wins, so the order carries meaning. Editing comes before
    // everything else, and a short search list is caught by the second branch, which leaves the
    // later test for type 22 to the long version.
    if (allowUserEditing_) {
        showAll->setText(playable_table::localized(tableView().isEditing() ? "tnr_label_done"
                                                                           : "tnr_label_edit"));
    } else if (t == 22 && !isLongVersion_) {
        showAll->setText(
            hideSearchCountInTitle_
                ? playable_table::localized("tnr_label_showAll")
                : playable_table::localizedFormat("show all %d found items",
                                                  {Value(static_cast<long long>(totalCount_))}));
    } else if (t == 29) {
        const auto invalid =
            foundation::UserDefaults::standardUserDefaults().objectForKey("TNRInvalidCount");
        showAll->setText(playable_table::localizedFormat(
            "Total  %d (invalid %@)",
            {Value(static_cast<long long>(totalCount_)),
             Value(invalid.isNil() ? std::string("0") : invalid.description())}));
    } else if (headerShowAllStr_) {
        showAll->setText(*headerShowAllStr_);
    } else if (hasShowMoreFooter_ || t == 2 || t == 22) {
        showAll->setHidden(true);
        touches = false;
    } else if (t == 31) {
        header->contentView()->setBackgroundColor(UIColorRadio::grey0Color());
        header->nameLabel()->setTextColor(UIColorRadio::grey80Color());
        showAll->setHidden(true);
        touches = false;
    } else {
        showAll->setText(playable_table::localized("tnr_label_showAll"));
    }
    header->setNeedsLayout();  // the name takes what the show-all text leaves
    // Read after the branches above because type 31 changes the content view's background; the
    // labels then take the new colour and not the old one.
    const auto background = header->contentView()->backgroundColor();
    showAll->setBackgroundColor(background);
    header->nameLabel()->setBackgroundColor(background);
    if (auto* sub = headerCell_->subHeaderLabel(); sub && t == 5)
        sub->setText(playable_table::localized("tnr_auto_download"));
    // The sort button is shown but takes no touches itself. The whole header cell stays tappable
    // instead, even if a branch above had turned touches off.
    if (t == 24) {
        header->sortButton()->setHidden(false);
        header->sortButton()->setUserInteractionEnabled(false);
        touches = true;
    }
    if (!shouldShowSearchFilterButton()) {
        header->hideFilterButton();
    } else {
        auto* filter = header->filterButton();
        filter->setHidden(false);
        auto& d = foundation::UserDefaults::standardUserDefaults();
        // Each selected language counts as one filter and a chosen time row adds one more: three
        // languages and a time row make 4. With no filter set the button reads as zero in the
        // plural and takes the grey look.
        long long count = 0;
        if (const auto* languages = d.objectForKey("SelectedSearchFilterLanguages").ifArray())
            count += static_cast<long long>(languages->size());
        if (!d.objectForKey("SelectedSearchFilterTimeRow").isNil()) count += 1;
        // One filter reads in the singular.
        filter->setTitle(playable_table::localizedFormat(count == 1 ? "%d filter" : "%d filters",
                                                         {Value(count)}));
        auto* layer = filter->layer().get();
        if (count > 0) {
            layer->setBorderWidth(1);
            layer->setBorderColor(UIColorRadio::radioGreenColor());
            filter->setBackgroundImage(
                UIImageRadio::tnr_imageWithColor(UIColorRadio::radioGreenColor(), {10, 10}));
            filter->setTintColor(ui::Color::white());
            filter->setTitleColor(ui::Color::white());
        } else {
            layer->setBorderWidth(0);
            layer->setBorderColor(UIColorRadio::grey20Color());
            filter->setBackgroundImage(
                UIImageRadio::tnr_imageWithColor(UIColorRadio::grey20Color(), {10, 10}));
            filter->setTintColor(UIColorRadio::grey80Color());
            filter->setTitleColor(UIColorRadio::grey80Color());
        }
        layer->setCornerRadius(14);
        filter->setClipsToBounds(true);
        // The filter button takes the place of the show-all label. As with the sort button,
        // touches go to the header cell and not to the button.
        showAll->setHidden(true);
        filter->setUserInteractionEnabled(false);
        touches = true;
    }
    headerCell_->setUserInteractionEnabled(touches);
    header->setNeedsLayout();
}

// --- footer ---

ui::View::Ptr PlayableTableVC::viewForFooterInSection(ui::TableView& table, long) {
    if (!hasShowMoreFooter_) return nullptr;
    auto cell = std::dynamic_pointer_cast<ShowMoreElementsCell>(
        table.dequeueReusableCell(ShowMoreElementsCell::kIdentifier));
    if (!cell) return nullptr;
    // Both numbers are widened to a signed type before subtracting, so a total below the limit
    // gives a negative number and no wrapped one. A total of 8 with a limit of 5 announces 3 more;
    // exactly 1 selects the singular text.
    const long long rest =
        static_cast<long long>(totalCount_) - static_cast<long long>(fetchLimit_);
    const bool episodes = moduleContentType_ == 3;
    const char* key = rest == 1 ? (episodes ? "tnr_episodes_1more" : "tnr_favorites_1more")
                                : (episodes ? "tnr_episodes_more" : "tnr_favorites_more");
    cell->showMoreLabel().setText(playable_table::localizedFormat(key, {Value(rest)}));
    // The same guard as in the header: the tap handler runs only while the module still exists.
    std::weak_ptr<const char> alive = lifetime_;
    cell->setTapHandler([this, alive] {
        if (!alive.expired()) handleFooterTap();
    });
    return cell;
}

// --- rows appearing ---

void PlayableTableVC::willDisplayCell(ui::TableView&, ui::TableViewCell& cell,
                                      const ui::IndexPath& ip) {
    // Handles ad impressions, sponsored colours and paging, all of which need a real item.
    // Carousels, the load-more row and placeholder rows are therefore turned away first.
    if (isCarousel_) return;
    const long available = numberOfAvailableRowsInSection(ip.section);
    const bool loadMore = shouldLoadMoreEntries();
    if (loadMore && ip.row >= available) return;
    if (playableElements_ && playableElements_->empty()) return;
    if (available == 0) return;
    auto& api = RadioRestAPI::sharedInstance();
    auto item = itemAtIndexPath(ip);
    // The same ad a tap on the row reports to: both discover pages list their sponsored
    // entries as stations, so the tab tells their ads apart.
    if (playable_table::isSponsoredList(moduleListType_) &&
        (!isPartOfSegmentedController_ || activated_))
        recordSponsordImpression();
    // Rows of content type 1 report to the editor tip ad when their item is sponsored. In
    // sponsored lists the title also takes the item's own text colour, if sponsoredColor yields
    // one.
    if (moduleContentType_ == 1 && item) {
        if (PlayingInfo::isSponsored(item))
            if (auto* tip = dynamic_cast<TNRSponsoredNativeAd*>(api.nativeAdEditorTip().get()))
                tip->rowDidAppear();
        if (playable_table::isSponsoredList(moduleListType_))
            if (auto color = sponsoredColor(item->valueForKey("sponsoredTextColor"), "text"))
                if (auto* row = dynamic_cast<PlayableTableCell*>(&cell))
                    row->titleLabel().setTextColor(*color);
    }
    // Fires when the last loaded row appears, provided there are at least two. With 20 items row
    // 19 asks for offset 20; if it reappears while still 20 are loaded, the stored offset matches
    // and nothing is sent. Once 40 are loaded, row 39 asks for offset 40.
    if (loadMore && ip.row >= 1 && ip.row == available - 1 && available != currentPageOffset_) {
        // Stored before the request goes out, so the same row appearing again in the meantime
        // cannot start a second request for that page.
        currentPageOffset_ = available;
        const auto offset = static_cast<unsigned>(available);
        if (moduleListType_ == 24) {
            // The podcast is taken from the first loaded episode, as the list holds episodes. Mind
            // the argument order: this call takes the offset before the page size, while the
            // station calls below take the page size first.
            auto first = itemAtIndexPath({0, 0});
            auto podcast = first ? first->objectValueForKey("station") : nullptr;
            if (podcast)
                api.fetchPodcastEpisodesForPodcast(
                    playable_table::text(podcast->valueForKey("subdomain")), offset,
                    static_cast<unsigned>(currentPageSize_));
        } else if (moduleListType_ == 25) {
            api.fetchSimilarStationsForStation(radioSubdomain_.value_or(""),
                                               static_cast<unsigned>(currentPageSize_), offset);
        } else if (moduleListType_ == 26) {
            api.fetchFamilyStationsForStation(radioSubdomain_.value_or(""),
                                              static_cast<unsigned>(currentPageSize_), offset);
        } else if (systemName_) {
            // This request uses a fixed page size of 20 and not currentPageSize_.
            api.searchStationsForSystemTag(*systemName_, tagType_.value_or(""),
                                           tagIsPodcast_ ? 1u : 0u, 20, offset);
            handleSearchUpdate();
        } else {
            doSearchForTerm(searchTerm_.value_or(""), searchSegment_.value_or(""), available);
        }
    }
}

// --- editing and swipes ---

bool PlayableTableVC::canMoveRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return moduleListType_ == 3 || moduleListType_ == 4 || moduleListType_ == 7;
}

void PlayableTableVC::didDeselectRowAtIndexPath(ui::TableView& table, const ui::IndexPath&) {
    // Outside editing mode a deselection says nothing about which rows are marked for deletion, so
    // the state is left alone.
    if (!table.isEditing()) return;
    // Not every row is marked any more: a delete must not take the unmarked one along.
    allItemsSelected_ = false;
    updateEditingBars();
}

void PlayableTableVC::willBeginEditingRowAtIndexPath(ui::TableView& table,
                                                     const ui::IndexPath& ip) {
    swipeToDeleteActive_ = true;
    if (auto* row = dynamic_cast<PlayableTableCell*>(table.cellForRowAtIndexPath(ip).get()))
        row->setIsSwiping(true);
}

void PlayableTableVC::didEndEditingRowAtIndexPath(ui::TableView& table,
                                                  const std::optional<ui::IndexPath>& ip) {
    // Cleared before updateGUI is called below, so the update runs with the swipe already over.
    swipeToDeleteActive_ = false;
    // The index path can be absent, and the row may have no visible cell any more; in both cases
    // there is no swiping state to reset.
    if (ip)
        if (auto* row = dynamic_cast<PlayableTableCell*>(table.cellForRowAtIndexPath(*ip).get()))
            row->setIsSwiping(false);
    // Catches up on an update the table skipped earlier, as noted in tableDidSkipReload_.
    if (tableDidSkipReload_) updateGUI();
    allItemsSelected_ = false;
    if (moduleListType_ == 14)
        foundation::NotificationCenter::defaultCenter().post("LastPlayedUpdate", this);
}

// --- appearance ---

void PlayableTableVC::traitCollectionDidChange(const ui::TraitCollection& previous) {
    ui::TableViewController::traitCollectionDidChange(previous);
    const auto style = traitCollection().userInterfaceStyle;
    // Colours are assigned when cells and headers are filled, so a change between light and dark
    // needs a reload. Other trait changes do not cause one.
    if (style != previous.userInterfaceStyle) tableView().reloadData();
    lastStyle_ = style;
}

void PlayableTableVC::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& c) {
    ui::TableViewController::viewWillTransitionToSize(size, c);
    // In this mode insetForSectionAtIndex works out the side insets from the view's width, so a
    // new size calls for an update. It runs alongside the transition, guarded by lifetime_ in case
    // the module is gone by then.
    if (!acceptProposed_) return;
    std::weak_ptr<const char> alive = lifetime_;
    c.animateAlongsideTransition([this, alive] {
        if (!alive.expired()) updateGUI();
    });
}

// --- carousel ---

std::shared_ptr<CarouselRow> PlayableTableVC::carouselForIndexPath(const ui::IndexPath&) {
    // Reuses a registered row if the table hands one out and otherwise builds it here. The row may
    // come from an earlier use, so data source, delegate and layout are set each time.
    auto row = std::dynamic_pointer_cast<CarouselRow>(
        tableView().dequeueReusableCell(CarouselRow::kIdentifier));
    if (!row)
        row = std::make_shared<CarouselRow>(ui::TableViewCellStyle::Default,
                                            CarouselRow::kIdentifier);
    if (carouselShouldUpdateOnPlayChanges_) row->updateOnPlayChanges();
    auto& cv = row->collectionView();
    cv.setBackgroundColor(UIColorRadio::grey0Color());
    // The module serves as data source and delegate of the inner collection view as well, so the
    // table and the carousel draw on the same items.
    cv.setDataSource(this);
    cv.setCollectionDelegate(this);
    auto& layout = row->layout();
    layout.setItemSize({playable_table::isPad() ? 155.0 : 100.0, carouselHeight()});
    layout.setMinimumInteritemSpacing(12);
    layout.setMinimumLineSpacing(12);
    layout.setSectionInset({0, 12, 0, 12});
    if (acceptProposed_) {
        layout.setAcceptProposedContentOffset(true);
        // Starts centred on the second item so that a neighbour lies on either side, which takes
        // at least three items. The count includes placeholders and the location cell.
        if (numberOfItemsInSection(cv, 0) > 2)
            cv.scrollToItemAtIndexPath(
                {0, 1}, ui::CollectionViewScrollPosition::CenteredHorizontally, false);
    }
    layout.invalidateLayout();
    row->setAccessibilityTraits(ui::AccessibilityTraitSummaryElement |
                                ui::AccessibilityTraitStaticText);
    row->setAccessibilityLabel(playable_table::localized("Station Carousel"));
    return row;
}

long PlayableTableVC::numberOfSectionsInCollectionView(ui::CollectionView&) {
    return numberOfSectionsInTableView(tableView());
}

namespace {
// The location cell belongs to type 11 and is offered until the user has been asked for
// permission. This is checked on every call, so the cell disappears with the first reload after
// the question.
bool locationCellShown(long long listType) {
    return listType == 11 && !GeoLocationManager::sharedInstance().askedForLocationAuthorisation();
}
}  // namespace

long PlayableTableVC::numberOfItemsInSection(ui::CollectionView&, long section) {
    const long available = numberOfAvailableRowsInSection(section);
    // While loading, the carousel is filled with placeholders up to the fetch limit, and the
    // location cell is left out.
    if (available == 0 && showLoadingStateIfNeeded_) return static_cast<long>(fetchLimit_);
    long n = std::min<long>(static_cast<long>(fetchLimit_), available);
    // Added after the limit is applied, so it never pushes out a station: with a limit of 10 and
    // 25 available items the carousel has 11 cells.
    if (locationCellShown(moduleListType_)) ++n;
    return n;
}

ui::CollectionViewCell::Ptr PlayableTableVC::cellForItemAtIndexPath(ui::CollectionView& cv,
                                                                    const ui::IndexPath& ip) {
    if (numberOfAvailableRowsInSection(ip.section) == 0 && showLoadingStateIfNeeded_)
        return cv.dequeueReusableCell(LoadingCarousselCell::kIdentifier, ip);
    long index = ip.item();
    if (locationCellShown(moduleListType_)) {
        if (index == 0) return cv.dequeueReusableCell(LocationCVC::kIdentifier, ip);
        // The location cell occupies item 0 and shifts the stations by one, so item 1 shows row 0.
        // This must use the same condition as numberOfItemsInSection, or the last item would point
        // past the loaded rows.
        --index;
    }
    auto cell = cv.dequeueReusableCell(StationCarouselCell::kIdentifier, ip);
    auto* station = dynamic_cast<StationCarouselCell*>(cell.get());
    if (!station) return cell;
    auto item = itemAtIndexPath({ip.section, index});
    const std::string name = item ? playable_table::text(item->valueForKey("name")) : std::string();
    station->station().setText(name);
    station->station().setBackgroundColor(cv.backgroundColor());
    auto& image = station->stationImage();
    // Passes the position in the carousel and not the shifted index, so missing logos are counted
    // per visible cell.
    image.setImage(cachedImageForStation(item, &cv, ip));
    image.setBackgroundColor(cv.backgroundColor());
    image.layer()->setCornerRadius(4);
    // The image clips to its rounded corners, while the cell further down does not clip, which
    // leaves room for a shadow outside the image.
    image.setClipsToBounds(true);
    UIViewRadio::addStationShadow(image);
    cell->setClipsToBounds(false);
    cell->setAccessibilityTraits(ui::AccessibilityTraitButton |
                                 ui::AccessibilityTraitStartsMediaSession);
    // A missing item counts as status 0, ready to play. The status is used as an index into the
    // table below, so a new status needs both a text there and a wider range check.
    const long long status = item ? item->valueForKey("streamPlayingStatus").integerValue() : 0;
    static const char* const statusTexts[] = {"station is ready to play", "station is loading",
                                              "playing", "play error", "station is blacklisted"};
    if (status >= 0 && status <= 4)
        cell->setAccessibilityValue(playable_table::localized(statusTexts[status]));
    else
        lists_log::general().debug("Not defined stream play status icon.");
    cell->setAccessibilityLabel(playable_table::localized("play station") + " " + name);
    image.setAccessibilityLabel(playable_table::localized("tnr_label_stationDetails") + " " + name);
    image.setAccessibilityTraits(ui::AccessibilityTraitButton);
    return cell;
}

ui::Size PlayableTableVC::sizeForItemAtIndexPath(ui::CollectionView&, ui::CollectionViewFlowLayout&,
                                                 const ui::IndexPath&) {
    // The fixed 100 by 150 applies on pads as well in this mode, and insetForSectionAtIndex relies
    // on that width of 100.
    if (acceptProposed_) return {100, 150};
    return playable_table::isPad() ? ui::Size{155, 205} : ui::Size{100, 150};
}

ui::EdgeInsets PlayableTableVC::insetForSectionAtIndex(ui::CollectionView& cv,
                                                       ui::CollectionViewFlowLayout&, long) {
    if (!acceptProposed_) return {0, 12, 0, 12};
    // Centres the items by splitting the unused width between both sides. Three items take 3 * 100
    // + 2 * 12 = 324, so a view 375 wide leaves 25.5 on each side. The 100 and 12 must match the
    // item width and the spacing set in carouselForIndexPath.
    const long n = numberOfItemsInSection(cv, 0);
    // Without this check an empty carousel would count minus one gap.
    const long gaps = n < 2 ? 0 : n - 1;
    const double side = (view()->bounds().width() - (n * 100.0 + gaps * 12.0)) / 2;
    return {0, side, 0, side};
}

}  // namespace tunora
