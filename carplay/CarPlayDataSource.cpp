/*
 * Presents the catalogue as a tree of three tabs, addressed by index paths. A path is first mapped
 * to a menu id, and the id decides which list is read from the store and which content item is
 * built; nothing of the tree itself is cached. Items handed out for radios, podcasts and episodes
 * are kept in maps by identifier, so that notifications and a repeating timer can update them in
 * place. Loading the root path switches on these observers and requests the lists; until then the
 * items show what the store held when they were built.
 */
#include "carplay/CarPlayDataSource.h"

#include <algorithm>

#include "backend/GeoLocationManager.h"
#include "backend/RadioRestAPI.h"
#include "backend/TNRDownloadType.h"
#include "carplay/CarPlayContentDelegate.h"
#include "carplay/CarPlayEpisodeOrder.h"
#include "carplay/CarPlayLog.h"
#include "carplay/CarPlayLogos.h"
#include "carplay/CarPlayNotifications.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "store/ManagedObject.h"
#include "toolkit/Formatter.h"
#include "ui/Image.h"

namespace tunora {

using foundation::LocalizedString;
using foundation::Value;
namespace N = CarPlayNotification;

namespace {

constexpr double kNowPlayingInterval = 30;
constexpr double kNowPlayingTolerance = 2;

// A null object reads as empty text, so callers can pass the result of a failed lookup.
std::string carPlayDataSourceText(const store::ManagedObjectPtr& o, const char* key) {
    return o ? o->valueForKey(key).stringValue() : std::string();
}

// A set that is absent becomes an empty list, so a missing list and an empty one look the same to
// the menu.
CarPlayDataSource::Objects carPlayDataSourceObjects(
    const std::optional<store::MutableOrderedSet>& set) {
    return set ? set->array() : CarPlayDataSource::Objects{};
}

// Appends the stored city to the localized title, separated by a space. With no city, or an empty
// one, the title stands alone without a trailing space. The city is read on every call, so calling
// again after a location change gives the new title.
std::string withCity(const char* key) {
    std::string title = LocalizedString(key);
    if (auto city = foundation::UserDefaults::standardUserDefaults().stringForKey("LocalCity");
        city && !city->empty())
        title += " " + *city;
    return title;
}

}  // namespace

// The table is indexed by the menu id, so its order must follow the ids and it needs an entry for
// each one up to RadioItem. Ids outside that range give the first entry.
const char* CarPlayDataSource::menuItemName(int id) {
    static const char* const names[] = {"unknown item",
                                        "HomeTab",
                                        "RadioTab",
                                        "PodcastTab",
                                        "HomeContinueEpisode",
                                        "HomeRecentRadios",
                                        "HomeDownloads",
                                        "HomeYourPodcasts",
                                        "HomePodcastFavorites",
                                        "HomeNewEpisodes",
                                        "HomeRecentEpisodes",
                                        "HomeRadioFavorites",
                                        "HomeYourPlaylist",
                                        "RadioLocalRadios",
                                        "RadioHighlightsX",
                                        "RadioTop100Radios",
                                        "RadioAdFreeRadios",
                                        "PodcastLocalPodcasts",
                                        "PodcastTrendingPodcasts",
                                        "PodcastTop100Podcasts",
                                        "EpisodeItem",
                                        "PodcastItem",
                                        "RadioItem"};
    return id >= 0 && id <= RadioItem ? names[id] : names[0];
}

CarPlayDataSource::CarPlayDataSource() = default;

// The observer blocks and the timer hold only weak pointers, so one that still runs during or
// after destruction finds no object to work on.
CarPlayDataSource::~CarPlayDataSource() {
    for (const auto& t : observers_)
        foundation::NotificationCenter::defaultCenter().removeObserver(t);
    if (timer_) timer_->invalidate();
}

// The static pair is created once and lives until the process ends; a second call hands the same
// objects to the manager again. The delegate shares this data source, so a chosen path is resolved
// by the same code that displayed it. The source must be owned by a shared_ptr, because the
// observers and the timer take weak_from_this.
void CarPlayDataSource::install() {
    static const auto source = std::make_shared<CarPlayDataSource>();
    static const auto delegate = std::make_shared<CarPlayContentDelegate>(source);
    auto& manager = car::PlayableContentManager::sharedManager();
    manager.setDataSource(source);
    manager.setDelegate(delegate);
}

std::size_t CarPlayDataSource::highlightCount() const {
    auto lists = EntityManager::sharedInstance().stationListsWithDynamicGroupName("highlights");
    return lists ? lists->size() : 0;
}

// Derives the id from the tab, the row and the depth of the path. Only the menu rows are checked
// against their ranges; the position inside a list is not, so {0,2,99} is an EpisodeItem even with
// three downloads, and callers must compare the last index with the list. For example, {0,4,1} is
// a RadioItem among the favourite stations and {2,1,5} a PodcastItem among the trending podcasts.
int CarPlayDataSource::menuItemIdForIndexPath(const Path& p) const {
    if (p.empty() || p[0] > 2) return UnknownItem;
    const std::size_t tab = p[0];
    // Relies on the ids of the three tabs being consecutive and in tab order.
    if (p.size() == 1) return HomeTab + int(tab);
    const std::size_t r = p[1];
    if (tab == 0) {
        static const int rows[] = {HomeContinueEpisode, HomeRecentRadios,   HomeDownloads,
                                   HomeYourPodcasts,    HomeRadioFavorites, HomeYourPlaylist};
        if (r > 5) return UnknownItem;
        if (p.size() == 2) return rows[r];
        if (p.size() == 3) {
            switch (r) {
                case 1:
                case 4:
                    return RadioItem;
                case 2:
                case 5:
                    return EpisodeItem;
                case 3:
                    // The three sub-lists have consecutive ids: {0,3,0} is HomePodcastFavorites,
                    // {0,3,1} HomeNewEpisodes and {0,3,2} HomeRecentEpisodes.
                    return p[2] <= 2 ? HomePodcastFavorites + int(p[2]) : UnknownItem;
                default:
                    return UnknownItem;
            }
        }
        if (r != 3) return UnknownItem;
        // Below the favourites come podcasts, below the other two sub-lists episodes directly.
        if (p.size() == 4) return p[2] == 0 ? PodcastItem : p[2] <= 2 ? EpisodeItem : UnknownItem;
        // Only a favourite podcast opens a fifth level: {0,3,0,1,4} is the fifth episode of the
        // second favourite.
        if (p.size() == 5 && p[2] == 0) return EpisodeItem;
        return UnknownItem;
    }
    if (tab == 1) {
        // Two fixed rows come before the highlight lists and one after them. With two highlight
        // lists d is 5: row 0 is local radios, row 1 ad-free radios, rows 2 and 3 the highlights,
        // and row 4 the top 100. The count is read anew on each call, so the last row moves when
        // the number of lists changes.
        const std::size_t d = highlightCount() + 3;
        if (r >= d) return UnknownItem;
        if (p.size() == 2) {
            if (r == 0) return RadioLocalRadios;
            if (r == 1) return RadioAdFreeRadios;
            if (r == d - 1) return RadioTop100Radios;
            return RadioHighlightsX;
        }
        return p.size() == 3 ? RadioItem : UnknownItem;
    }
    if (r > 2) return UnknownItem;
    // Needs the ids of local, trending and top 100 podcasts to be consecutive and in row order.
    if (p.size() == 2) return PodcastLocalPodcasts + int(r);
    if (p.size() == 3) return PodcastItem;
    if (p.size() == 4) return EpisodeItem;
    return UnknownItem;
}

// Reads the elements for a path from the store on every call, so two calls can differ if the store
// changed in between. Station and podcast lists carry elements only; a name, and in some cases a
// predicate and sort order, is set for episode lists, where playback needs the surrounding list.
// Ids that are no list give an empty result.
CarPlayDataSource::PathList CarPlayDataSource::listAtIndexPath(const Path& p) const {
    auto& em = EntityManager::sharedInstance();
    PathList l;
    switch (menuItemIdForIndexPath(p)) {
        case HomeRecentRadios:
            l.elements = em.listRecentlyPlayedRadios();
            break;
        case HomeDownloads:
            l.elements = em.listDownloadedEpisodes();
            l.name = LocalizedString("tnr_label_your_downloaded_episodes");
            l.predicate = PlayingInfo::listPredicate("downloaded = %@", Value::array({true}));
            l.sortDescriptors =
                Value::array({PlayingInfo::sortDescriptor("downloadedDate", false)});
            break;
        case HomePodcastFavorites:
            l.elements = carPlayDataSourceObjects(em.favoritePodcasts());
            break;
        case HomeNewEpisodes:
            l.elements = em.listLatestEpisodesCount(20);
            l.name = LocalizedString("tnr_label_new_episodes_of_faved_podcasts");
            break;
        case HomeRecentEpisodes:
            l.elements = em.listRecentlyPlayedEpisodes();
            l.name = LocalizedString("tnr_episodes_recentlyListened");
            break;
        case HomeRadioFavorites:
            l.elements = carPlayDataSourceObjects(em.favoriteStations());
            break;
        case HomeYourPlaylist:
            l.elements = carPlayDataSourceObjects(em.episodesInUserPlaylist());
            l.name = LocalizedString("Your Podcast Playlist");
            break;
        case RadioLocalRadios:
            l.elements = em.listLocalRadios();
            break;
        case RadioAdFreeRadios:
            l.elements = carPlayDataSourceObjects(em.stationSetForSystemName("AdfreeRadios"));
            break;
        case RadioHighlightsX: {
            auto lists = em.stationListsWithDynamicGroupName("highlights");
            // The row is tested before the subtraction because the indexes are unsigned: row 1
            // would otherwise wrap to a huge number. Row 2 is the first highlight list.
            if (lists && p[1] >= 2 && p[1] - 2 < lists->size())
                l.elements = (*lists)[p[1] - 2]->objectsValueForKey("stations");
            break;
        }
        case RadioTop100Radios:
            l.elements = carPlayDataSourceObjects(em.listStationTop100());
            break;
        case PodcastLocalPodcasts:
            l.elements = carPlayDataSourceObjects(em.listLocalPodcasts());
            break;
        case PodcastTrendingPodcasts:
            l.elements = carPlayDataSourceObjects(em.listTrendingPodcasts());
            break;
        case PodcastTop100Podcasts:
            l.elements = carPlayDataSourceObjects(em.listPodcastTop100());
            break;
        case PodcastItem: {
            // A podcast's episodes: of a favourite podcast as its own list, else newest first.
            Path parent(p.begin(), p.end() - 1);
            // The podcast is found by calling this method for the list above it: for {0,3,0,4}
            // that is {0,3,0}, and element 4 is the podcast. The recursion ends after one step,
            // because the parent of a PodcastItem is a list of podcasts. An index past the end
            // leaves the result empty.
            auto podcasts = listAtIndexPath(parent).elements;
            if (p.back() >= podcasts.size()) break;
            const auto& podcast = podcasts[p.back()];
            // Newest "published" first, then by title; undated last.
            l.elements =
                CarPlayEpisodeOrder::newestFirst(podcast, CarPlayEpisodeOrder::Ties::ByTitle);
            // Only podcasts under the home tab get here with a name, predicate and sort order. The
            // two descriptors repeat the order of the elements above, "published" descending and
            // then title ascending, and have to change together with it.
            if (p[0] == 0) {
                l.name = carPlayDataSourceText(podcast, "name");
                l.predicate = PlayingInfo::listPredicate(
                    "station.subdomain = %@",
                    Value::array({carPlayDataSourceText(podcast, "subdomain")}));
                l.sortDescriptors = Value::array({PlayingInfo::sortDescriptor("published", false),
                                                  PlayingInfo::sortDescriptor("title", true)});
            }
            break;
        }
        default:
            break;
    }
    // Null entries are dropped here so that callers can use the elements without a check. This
    // shifts positions, [A, null, B] becoming [A, B]; counting and item lookup both go through
    // this method and therefore agree on the index.
    l.elements.erase(std::remove(l.elements.begin(), l.elements.end(), nullptr), l.elements.end());
    return l;
}

// Replaces the previously remembered list instead of adding to it. contentItemForIdentifier
// searches these elements, so it finds only what was in the list visited last.
void CarPlayDataSource::remember(const PathList& list) {
    playableElements_ = list.elements;
    listName_ = list.name;
    listPredicate_ = list.predicate;
    listSort_ = list.sortDescriptors;
}

// The menu levels have fixed counts or, for the radio tab, one that depends on the highlights. For
// a real list the elements are fetched, counted and remembered, so asking for a count also changes
// what contentItemForIdentifier can find. A podcast falls under the default case and counts its
// episodes.
std::size_t CarPlayDataSource::numberOfChildItemsAtIndexPath(const Path& p) {
    if (p.empty()) return 3;
    switch (const int id = menuItemIdForIndexPath(p)) {
        case HomeTab:
            return 6;
        case RadioTab:
            // The same sum as in menuItemIdForIndexPath; if the two differed, rows would be
            // missing or resolve to UnknownItem.
            return highlightCount() + 3;
        case PodcastTab:
        case HomeYourPodcasts:
            return 3;
        case UnknownItem:
        case HomeContinueEpisode:  // a leaf, never a list
        case EpisodeItem:
        case RadioItem:
            (void)id;
            return 0;
        default: {
            auto list = listAtIndexPath(p);
            remember(list);
            return list.elements.size();
        }
    }
}

// The index is not checked, so the tab must be 0 to 2. contentItemAtIndexPath ensures this by
// excluding UnknownItem first.
std::string CarPlayDataSource::tabTitle(std::size_t tab) const {
    static const char* const keys[] = {"tnr_menu_myStuff", "tnr_label_radio", "tnr_label_podcast"};
    return LocalizedString(keys[tab]);
}

// A list row has no identifier, so the delegate gets empty text for it and finds nothing to play.
car::ContentItem::Ptr CarPlayDataSource::listItem(std::string title) {
    auto item = car::ContentItem::create(std::nullopt);
    item->setTitle(std::move(title));
    item->setContainer(true);
    return item;
}

// Works in three steps: a tab, then a menu row chosen by its id, then a child looked up in its
// parent list. Whatever cannot be resolved ends in the error item, so the result is an item and
// not null. Building a child also remembers its list, registers the item for updates and starts
// requests for fresh data.
car::ContentItem::Ptr CarPlayDataSource::contentItemAtIndexPath(const Path& p) {
    const int id = menuItemIdForIndexPath(p);
    // UnknownItem is ruled out first, which keeps p[0] within the three images and titles.
    if (p.size() == 1 && id != UnknownItem) {
        static const char* const images[] = {"cv_tab_heart", "RadioTab", "Podcast"};
        auto item = car::ContentItem::create(std::to_string(p[0]));
        item->setTitle(tabTitle(p[0]));
        item->setSubtitle(tabTitle(p[0]));
        item->setArtwork(ui::Image::named(images[p[0]]));
        item->setContainer(true);
        return item;
    }
    switch (id) {
        case HomeContinueEpisode: {
            auto last = EntityManager::sharedInstance().listRecentlyPlayedEpisodesWithLimit(1);
            // This item is not entered in episodes_, so handlePlaybackProgressUpdate does not
            // reach it; its progress is that of the moment it was built.
            if (!last.empty() && last[0]) return episodeContentItem(last[0]);
            // Nothing played yet: a row that names the place, neither playable nor registered.
            auto item = car::ContentItem::create(std::nullopt);
            item->setTitle(LocalizedString("tnr_continue_listening"));
            return item;
        }
        case HomeRecentRadios:
            return listItem(LocalizedString("tnr_label_recentlyListened_stations"));
        case HomeDownloads:
            return listItem(LocalizedString("tnr_label_my_downloads"));
        case HomeYourPodcasts:
            return listItem(LocalizedString("tnr_header_tab_mypodcast"));
        case HomePodcastFavorites:
            return listItem(LocalizedString("tnr_label_my_favorites_table_entry"));
        case HomeNewEpisodes:
            return listItem(LocalizedString("tnr_label_new_episodes_of_faved_podcasts"));
        case HomeRecentEpisodes:
            return listItem(LocalizedString("tnr_episodes_recentlyListened"));
        case HomeRadioFavorites:
            return listItem(LocalizedString("tnr_label_your_stations"));
        case HomeYourPlaylist:
            return listItem(LocalizedString("Your Podcast Playlist"));
        case RadioLocalRadios:
            // Kept so that the LocationUpdateSaved observer can rename the row when the city
            // changes.
            return localRadiosListItem_ = listItem(withCity("tnr_label_localStations"));
        case RadioAdFreeRadios:
            // The title comes from the stored "AdfreeRadios" dictionary and not from the localized
            // strings.
            return adFreeRadiosListItem_ =
                       listItem(foundation::UserDefaults::standardUserDefaults()
                                    .dictionaryForKey("AdfreeRadios")["headline"]
                                    .stringValue());
        case RadioHighlightsX: {
            auto lists =
                EntityManager::sharedInstance().stationListsWithDynamicGroupName("highlights");
            // A RadioHighlightsX id implies a row of at least 2, so the subtraction cannot wrap
            // here. The lists are read again after the id was determined, hence the second check;
            // if the list has gone, the title is empty.
            return listItem(lists && p[1] - 2 < lists->size()
                                ? carPlayDataSourceText((*lists)[p[1] - 2], "name")
                                : std::string());
        }
        case RadioTop100Radios:
        case PodcastTop100Podcasts:
            return listItem(RadioRestAPI::sharedInstance().bundleSpecificTop100Name());
        case PodcastLocalPodcasts:
            // Kept for the LocalPodcastsUpdate observer, which sets the title anew with the
            // current city.
            return localPodcastsListItem_ =
                       listItem(withCity("tnr_label_podcasts_of_local_stations"));
        case PodcastTrendingPodcasts:
            return listItem(LocalizedString("tnr_label_trending_podcasts"));
        default:
            break;
    }
    // A child of a list: resolved from its own parent path.
    if (id == RadioItem || id == PodcastItem || id == EpisodeItem) {
        Path parent(p.begin(), p.end() - 1);
        auto list = listAtIndexPath(parent);
        // Lets contentItemForIdentifier find this item and its siblings afterwards.
        remember(list);
        if (p.back() < list.elements.size()) {
            const auto& object = list.elements[p.back()];
            // The element's type must fit the id derived from the path. One that does not fit is
            // not converted but falls through to the error item.
            if (id == EpisodeItem && PlayingInfo::isEpisode(object)) {
                auto item = episodeContentItem(object);
                // A later item for the same episode takes this place in the map, and the earlier
                // one no longer receives progress updates.
                episodes_[*item->identifier()] = item;
                return item;
            }
            if (id != EpisodeItem && object->entityName() == "Station") {
                const bool podcast = id == PodcastItem;
                auto item = stationContentItemForPosition(object, podcast);
                // The favourite stations are not followed.
                const bool favourites = p.size() == 3 && p[0] == 0 && p[1] == 4;
                // Membership in radios_ has two effects: the item is updated by notifications, and
                // its subdomain is part of the timer's now-playing request. The path {0,4,x} is
                // left out of both.
                if (!favourites) (podcast ? podcasts_ : radios_)[*item->identifier()] = item;
                return item;
            }
        }
    }
    // The delegate knows the identifier "error" and does not look it up as a subdomain.
    auto error = car::ContentItem::create(std::string("error"));
    error->setTitle("…");
    return error;
}

// An episode shows the logo of its station and considers only the 100x100 size; a station tries
// three sizes, smallest first. The first size with stored data decides the result, and the shared
// default logo stands in when that data is no image or nothing is stored.
std::shared_ptr<ui::Image> CarPlayDataSource::artworkForPlayableMO(const ObjectPtr& object) {
    ObjectPtr station =
        PlayingInfo::isEpisode(object) ? object->objectValueForKey("station") : object;
    const std::vector<const char*> keys =
        PlayingInfo::isEpisode(object)
            ? std::vector<const char*>{"logo100x100Data"}
            : std::vector<const char*>{"logo100x100Data", "logo175x175Data", "logo300x300Data"};
    bool anyStored = false;
    if (station)
        for (const char* key : keys) {
            auto value = station->valueForKey(key);
            // A size that is absent or empty does not count as stored, and the next larger one is
            // tried.
            if (!value.isData() || value.data().empty()) continue;
            anyStored = true;
            if (auto image = CarPlayLogos::decoded(value)) return image;
            break;  // data that is no image: the fallback
        }
    // Missing logos are requested only for a station with no stored data at all. Data that could
    // not be decoded does not trigger a request, so a broken logo is not asked for again each time
    // its row is built.
    if (station && !anyStored && !PlayingInfo::isEpisode(object))
        EntityManager::sharedInstance().checkMissingLogosForStation(station);
    // One default image is shared by all items. If loading it failed, the pointer is still null
    // and the next call tries again.
    static std::shared_ptr<ui::Image> fallback;
    if (!fallback) fallback = ui::Image::named("default_station_logo_100");
    return fallback;
}

// A playlist brings its own description; the text for other podcasts is composed by PlayingInfo.
std::string CarPlayDataSource::podcastSubtitle(const ObjectPtr& podcast) {
    if (podcast->valueForKey("isPlaylist").boolValue())
        return carPlayDataSourceText(podcast, "descriptionText");
    return PlayingInfo::podcastDescriptionText(podcast);
}

// Builds the row from what the store holds now and requests newer data for it. A podcast becomes a
// container that opens its episodes, a radio a playable stream with the current song as subtitle.
// Each call sends its requests again, even for a station that was just displayed.
car::ContentItem::Ptr CarPlayDataSource::stationContentItemForPosition(const ObjectPtr& station,
                                                                       bool isPodcast) {
    const std::string subdomain = carPlayDataSourceText(station, "subdomain");
    auto item = car::ContentItem::create(subdomain);
    item->setArtwork(artworkForPlayableMO(station));
    item->setTitle(carPlayDataSourceText(station, "name"));
    auto& api = RadioRestAPI::sharedInstance();
    if (isPodcast) {
        item->setSubtitle(podcastSubtitle(station));
        item->setContainer(true);
        CarPlayLog::log().debug("fetch episodes for " + subdomain);
        api.fetchPodcastEpisodesForPodcast(subdomain, 0, 20, true);
    } else {
        item->setSubtitle(carPlayDataSourceText(station, "nowPlaying"));
        item->setPlayable(true);
        item->setStreamingContent(true);
        CarPlayLog::log().debug("fetch nowplaying for " + subdomain);
        api.fetchNowPlayingForStationSubdomains({subdomain});
    }
    // An empty name suggests that the store knows little more than the subdomain, so the station
    // itself is requested as well. The type is 1 for a podcast and 0 for a radio, as in the
    // lookups of updateContentForSubdomain.
    if (carPlayDataSourceText(station, "name").empty())
        api.fetchStationForSubdomain(subdomain, isPodcast ? 1 : 0);
    return item;
}

// Fills the row from the stored episode and then requests the episode again by its id. The caller
// decides whether to register the item: children of a list are entered in episodes_, the
// continue-listening row is not.
car::ContentItem::Ptr CarPlayDataSource::episodeContentItem(const ObjectPtr& episode) {
    const std::string id = carPlayDataSourceText(episode, "id");
    auto item = car::ContentItem::create(id);
    item->setArtwork(artworkForPlayableMO(episode));
    item->setTitle(carPlayDataSourceText(episode, "title"));
    item->setSubtitle(PlayingInfo::subtitleForEpisodeMO(episode));
    item->setPlayable(true);
    // A downloaded episode plays from the device and is therefore not marked as streaming.
    item->setStreamingContent(!episode->valueForKey("downloaded").boolValue());
    item->setPlaybackProgress(PlayingInfo::playbackProgress(episode));
    RadioRestAPI::sharedInstance().fetchEpisodeForId(id);
    return item;
}

// Starts the requests that belong to a path and calls the completion straight afterwards, without
// looking at their outcome. The root requests all backend lists at once. Paths whose lists come
// from the store alone, such as the downloads or the recent radios, request nothing.
void CarPlayDataSource::beginLoadingChildItemsAtIndexPath(const Path& p,
                                                          car::ContentCompletion completion) {
    const int id = p.empty() ? UnknownItem : menuItemIdForIndexPath(p);
    CarPlayLog::log().debug("beginLoadingChildItemsAtIndexPath " + std::to_string(p.size()) + " " +
                            menuItemName(id));
    auto& api = RadioRestAPI::sharedInstance();
    if (p.empty()) {
        // The observers are registered before the requests go out, so that a result saved quickly
        // is not missed.
        activateObservers();
        fetchAllLists();
    } else {
        switch (id) {
            case HomeNewEpisodes:
                api.fetchEpisodesOfFavoritePodcasts();
                break;
            case RadioLocalRadios:
                api.fetchLocalStations();
                break;
            case RadioHighlightsX:
                api.fetchRecommendedStationListsForStationType(0);
                break;
            case RadioTop100Radios:
                api.fetchStationListForSystemName("STATIONS_TOP", 0, 100,
                                                  DownloadType::RadioTop100);
                break;
            case PodcastLocalPodcasts:
                api.fetchPodcastsOfLocalStations();
                break;
            case PodcastTrendingPodcasts:
                api.fetchPodcastsTrending();
                break;
            case PodcastTop100Podcasts:
                api.fetchPodcastTop100();
                break;
            default:
                break;
        }
    }
    if (completion) completion(std::nullopt);
}

// Sends the same requests, with the same arguments, as the single cases in
// beginLoadingChildItemsAtIndexPath. A change to one of them, such as the limit of 100 stations,
// belongs in both places.
void CarPlayDataSource::fetchAllLists() {
    CarPlayLog::log().debug("fetch all lists");
    // The requests of ids 9, 13, 14, 15, 17, 18 and 19, in this order.
    auto& api = RadioRestAPI::sharedInstance();
    api.fetchEpisodesOfFavoritePodcasts();
    api.fetchLocalStations();
    api.fetchRecommendedStationListsForStationType(0);
    api.fetchStationListForSystemName("STATIONS_TOP", 0, 100, DownloadType::RadioTop100);
    api.fetchPodcastsOfLocalStations();
    api.fetchPodcastsTrending();
    api.fetchPodcastTop100();
}

// Searches the elements of the last remembered list, stations by subdomain and episodes by id, and
// stops at the first match. If nothing matches, the completion gets a null item and no error. The
// items made here are not registered for updates and send no requests of their own, except that a
// station without any logo may have its logos requested.
void CarPlayDataSource::contentItemForIdentifier(
    const std::string& identifier,
    std::function<void(car::ContentItem::Ptr, std::optional<foundation::Error>)> completion) {
    car::ContentItem::Ptr found;
    for (const auto& object : playableElements_) {
        if (object->entityName() == "Station" &&
            carPlayDataSourceText(object, "subdomain") == identifier) {
            found = car::ContentItem::create(identifier);
            found->setArtwork(artworkForPlayableMO(object));
            found->setTitle(carPlayDataSourceText(object, "name"));
            found->setSubtitle(carPlayDataSourceText(object, "nowPlaying"));
            found->setPlayable(true);
            found->setStreamingContent(true);
            break;
        }
        if (PlayingInfo::isEpisode(object) && carPlayDataSourceText(object, "id") == identifier) {
            found = car::ContentItem::create(identifier);
            found->setArtwork(artworkForPlayableMO(object));
            found->setTitle(carPlayDataSourceText(object, "title"));
            found->setSubtitle(PlayingInfo::subtitleForEpisodeMO(object));
            found->setPlayable(true);
            found->setStreamingContent(!object->valueForKey("downloaded").boolValue());
            break;
        }
    }
    if (completion) completion(found, std::nullopt);
}

// May be called repeatedly, as happens with each load of the root: both the registration and the
// timer replace their predecessors instead of adding to them.
void CarPlayDataSource::activateObservers() {
    registerNotifications();
    restartNowPlayingTimer();
    foundation::dispatch::mainAsync(
        [] { GeoLocationManager::sharedInstance().startLocationUpdates(); });
}

// Ends the updates but keeps the registered items, so a later activateObservers continues to
// update the same rows.
void CarPlayDataSource::deactiveObservers() {
    unregisterNotifications();
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void CarPlayDataSource::unregisterNotifications() {
    for (const auto& t : observers_)
        foundation::NotificationCenter::defaultCenter().removeObserver(t);
    // Emptied so that a removed token is not removed a second time by the next call or by the
    // destructor.
    observers_.clear();
}

// Connects saved data with the rows already handed out. Any earlier registration is removed first;
// otherwise loading the root twice would run each handler twice.
void CarPlayDataSource::registerNotifications() {
    unregisterNotifications();
    auto& center = foundation::NotificationCenter::defaultCenter();
    using D = foundation::NotificationCenter::Delivery;
    // The notification center keeps the blocks. A strong pointer in them would keep this object
    // alive and its destructor, which removes them, would not run.
    std::weak_ptr<CarPlayDataSource> weak = weak_from_this();
    // Wraps each block so that it runs only while the object exists, and holds a strong reference
    // for the duration of the call.
    auto on = [&](const char* name, D delivery, auto block) {
        observers_.push_back(center.addObserver(name, nullptr, delivery,
                                                [weak, block](const foundation::Notification& n) {
                                                    if (auto self = weak.lock()) block(*self, n);
                                                }));
    };
    auto ids = [](const Value& v) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < v.count(); ++i) out.push_back(v[i].stringValue());
        return out;
    };
    on(N::StationsSaved, D::MainQueue,
       [ids](CarPlayDataSource& self, const foundation::Notification& n) {
           auto updated = ids(n.userInfo["stationIds"]);
           std::string joined;
           for (const auto& id : updated) joined += (joined.empty() ? "" : ", ") + id;
           CarPlayLog::log().debug("updatedIds " + joined);
           for (const auto& id : updated) self.updateContentForSubdomain(id);
       });
    on(N::InageSaved, D::MainQueue, [](CarPlayDataSource& self, const foundation::Notification& n) {
        self.updateContentForSubdomain(n.userInfo["subdomain"].stringValue());
    });
    // This handler runs on the thread that posted the notification. It only copies the ids there
    // and moves the rest to the main queue, since radios_ and the main context are used from
    // there. The object may be gone by the time the queued block runs, so the weak pointer is
    // locked again.
    on(N::NowPlayingSaved, D::PostingThread,
       [ids, weak](CarPlayDataSource&, const foundation::Notification& n) {
           CarPlayLog::log().debug("nowPlaying");
           auto updated = ids(n.userInfo["stationIds"]);
           foundation::dispatch::mainAsync([weak, updated] {
               auto self = weak.lock();
               if (!self) return;
               for (const auto& id : updated) {
                   auto it = self->radios_.find(id);
                   // Ids without a registered row are passed over before the store is asked, so
                   // songs of radios that were not displayed cost no lookup.
                   if (it == self->radios_.end()) continue;
                   auto& em = EntityManager::sharedInstance();
                   auto radio = em.stationWithSubdomain(id, em.mainContext(), 0);
                   if (!radio) continue;
                   const auto title = carPlayDataSourceText(radio, "nowPlaying");
                   CarPlayLog::log().debug("Updating nowPlaying for " + id + " with " + title);
                   it->second->setSubtitle(title);
               }
           });
       });
    on(N::PlaybackPositionUpdate, D::MainQueue,
       [](CarPlayDataSource& self, const foundation::Notification&) {
           self.handlePlaybackProgressUpdate();
       });
    // A new location makes both local lists outdated, so both are requested again. The row titles
    // wait for the separate notifications handled below.
    on(N::LocationUpdate, D::MainQueue, [](CarPlayDataSource&, const foundation::Notification&) {
        RadioRestAPI::sharedInstance().fetchLocalStations();
        RadioRestAPI::sharedInstance().fetchPodcastsOfLocalStations();
    });
    on(N::LocationUpdateSaved, D::MainQueue,
       [](CarPlayDataSource& self, const foundation::Notification&) {
           // Null until the row has been built once; a row built later reads the current city
           // anyway.
           if (self.localRadiosListItem_)
               self.localRadiosListItem_->setTitle(withCity("tnr_label_localStations"));
       });
    on(N::LocalPodcastsUpdate, D::MainQueue,
       [](CarPlayDataSource& self, const foundation::Notification&) {
           if (self.localPodcastsListItem_)
               self.localPodcastsListItem_->setTitle(
                   withCity("tnr_label_podcasts_of_local_stations"));
       });
}

// The old timer is invalidated first, so at most one is running. The new one repeats every 30 and
// may be late by up to 2, and its block holds a weak pointer so that the timer does not keep the
// object alive.
void CarPlayDataSource::restartNowPlayingTimer() {
    if (timer_) timer_->invalidate();
    std::weak_ptr<CarPlayDataSource> weak = weak_from_this();
    timer_ = foundation::Timer::scheduledTimer(foundation::RunLoop::main(), kNowPlayingInterval,
                                               true, [weak](foundation::Timer&) {
                                                   if (auto self = weak.lock())
                                                       self->nowPlayingTimerAction();
                                               });
    timer_->setTolerance(kNowPlayingTolerance);
    // Fired at once, so rows that are already registered do not wait a full interval for their
    // current song.
    timer_->fire();
}

// Combines all registered radios into a single request. With no radio registered it sends nothing,
// because there is no row that could show the answer.
void CarPlayDataSource::nowPlayingTimerAction() {
    std::vector<std::string> ids;
    for (const auto& [id, item] : radios_) ids.push_back(id);
    if (ids.empty()) {
        CarPlayLog::log().debug("No radios to request nowPlaying for");
        return;
    }
    CarPlayLog::log().debug("Requesting nowPlaying for radios");
    RadioRestAPI::sharedInstance().fetchNowPlayingForStationSubdomains(ids);
}

void CarPlayDataSource::updateContentForSubdomain(const std::string& subdomain) {
    auto& em = EntityManager::sharedInstance();
    // Only looked up: a notification about a podcast or an unknown subdomain must neither add
    // an empty radio to the store nor ask the backend for it.
    if (auto radio = em.stationWithSubdomain(subdomain, em.mainContext(), 0)) {
        // A radio found in the store ends the search here, whether or not it has a registered row;
        // only a subdomain without a radio is looked up as a podcast.
        auto it = radios_.find(subdomain);
        if (it == radios_.end()) return;
        CarPlayLog::log().debug("Updating radio " + subdomain);
        it->second->setArtwork(artworkForPlayableMO(radio));
        it->second->setTitle(carPlayDataSourceText(radio, "name"));
        it->second->setSubtitle(carPlayDataSourceText(radio, "nowPlaying"));
        return;
    }
    auto podcast = em.stationWithSubdomain(subdomain, em.mainContext(), 1);
    auto it = podcasts_.find(subdomain);
    // Both are needed: the stored podcast supplies the new values and the registered row receives
    // them. The iterator must not be used before this check.
    if (!podcast || it == podcasts_.end()) return;
    CarPlayLog::log().debug("Updating podcast " + subdomain);
    it->second->setArtwork(artworkForPlayableMO(podcast));
    it->second->setTitle(carPlayDataSourceText(podcast, "name"));
    it->second->setSubtitle(podcastSubtitle(podcast));
}

// Refreshes every registered episode, not just the one being played, because the notification's
// content is not evaluated. Title and artwork stay as they are; only the subtitle and the progress
// depend on the playback position.
void CarPlayDataSource::handlePlaybackProgressUpdate() {
    for (const auto& [id, item] : episodes_) {
        auto episode = EntityManager::sharedInstance().episodeForId(
            id, false, false, false, EntityManager::sharedInstance().mainContext());
        // An episode that is no longer in the store keeps its last displayed values.
        if (!episode) continue;
        const auto subtitle = PlayingInfo::subtitleForEpisodeMO(episode);
        CarPlayLog::log().debug("Updating play position for " + id + " with " + subtitle);
        item->setSubtitle(subtitle);
        item->setPlaybackProgress(PlayingInfo::playbackProgress(episode));
    }
}

}  // namespace tunora
