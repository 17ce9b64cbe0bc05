/*
 * Turns notification payloads and button identifiers into enum values, and those values back into
 * names, by searching constant tables. A tap on a button enters through its action identifier and
 * a tap on the body through the payload's category; both end in the same handler set, from which
 * the reported name and log sentence are read. Page targets take a separate path: the payload's
 * two texts are read first, then matched against fixed names and two route tables. Nothing here
 * navigates, logs or keeps state, so the calls need no order.
 */
#include "measurement/TNRPushActions.h"

#include "shell/TNRLinkRules.h"

#include <array>
#include <utility>

#include "foundation/StringUtils.h"

namespace tunora {

using Handler = TNRPushActions::Handler;
using Route = TNRPushActions::Route;

namespace {

// Ties a handler to its two texts. Both pointers refer to string literals, so they stay valid for
// the whole run and are never freed.
struct HandlerInfo {
    Handler handler;
    const char* action;  // also the user-action name
    const char* log;
};

// Searched in both directions: by action text for an incoming button, by handler for names and log
// lines. Keep the declared size equal to the number of rows: a surplus slot would hold null
// pointers, and comparing an identifier with a null text is undefined behaviour. Identifiers need
// not resemble the enum names, as GoToStation with "SHOW_STATION_ACTION" shows, so look them up
// instead of building them.
constexpr std::array<HandlerInfo, 15> kHandlers = {{
    {Handler::ListenToStation, "LISTEN_TO_STATION_ACTION", "User selected listen to station."},
    {Handler::ListenToEpisode, "LISTEN_TO_EPISODE_ACTION", "User selected listen to episode."},
    {Handler::GoToEpisode, "GO_TO_EPISODE_ACTION", "User selected go to episode."},
    {Handler::ListenToRecentPodcast, "LISTEN_TO_RECENT_PODCAST_ACTION",
     "User selected listen to recent podcast."},
    {Handler::ListenToRecentEpisode, "LISTEN_TO_RECENT_EPISODE_ACTION",
     "User selected listen to recent episode."},
    {Handler::ListenToRecentStation, "LISTEN_TO_RECENT_STATION_ACTION",
     "User selected listen to recent station."},
    {Handler::ListenToRecentFavoriteStation, "LISTEN_TO_RECENT_FAVORITE_STATION_ACTION",
     "User selected listen to recent favorite station."},
    {Handler::ListenToRecentFavoritePodcast, "LISTEN_TO_RECENT_FAVORITE_PODCAST_ACTION",
     "User selected listen to recent favorite podcast."},
    {Handler::GoToStation, "SHOW_STATION_ACTION", "User selected show station."},
    {Handler::GoToPodcast, "SHOW_PODCAST_ACTION", "User selected show podcast."},
    {Handler::FavouriteStation, "FAVOURITE_STATION_ACTION",
     "User selected favourite this station."},
    {Handler::FavouritePodcast, "FAVOURITE_PODCAST_ACTION",
     "User selected favourite this podcast."},
    {Handler::GoToPage, "GO_TO_PAGE_ACTION", "User selected go to page."},
    {Handler::GoToRecentFavoriteStation, "GO_TO_RECENT_FAVORITE_STATION_ACTION",
     "User selected go to recent favorite station."},
    {Handler::GoToRecentFavoritePodcast, "GO_TO_RECENT_FAVORITE_PODCAST_ACTION",
     "User selected go to recent podcast station."},
}};

// The two favourite handlers have no row, so they are reached from an action identifier but not
// from a category. The size must match the row count here too, because the look-up compares
// against each name pointer.
constexpr std::array<std::pair<const char*, Handler>, 13> kCategories = {{
    {"LISTEN_TO_RECENT_STATION_CATEGORY", Handler::ListenToRecentStation},
    {"LISTEN_TO_RECENT_PODCAST_CATEGORY", Handler::ListenToRecentPodcast},
    {"LISTEN_TO_RECENT_EPISODE_CATEGORY", Handler::ListenToRecentEpisode},
    {"LISTEN_TO_STATION_CATEGORY", Handler::ListenToStation},
    {"LISTEN_TO_EPISODE_CATEGORY", Handler::ListenToEpisode},
    {"GO_TO_EPISODE_CATEGORY", Handler::GoToEpisode},
    {"LISTEN_TO_RECENT_FAVORITE_STATION_CATEGORY", Handler::ListenToRecentFavoriteStation},
    {"LISTEN_TO_RECENT_FAVORITE_PODCAST_CATEGORY", Handler::ListenToRecentFavoritePodcast},
    {"GO_TO_PAGE_CATEGORY", Handler::GoToPage},
    {"GO_TO_RECENT_FAVORITE_STATION_CATEGORY", Handler::GoToRecentFavoriteStation},
    {"GO_TO_RECENT_FAVORITE_PODCAST_CATEGORY", Handler::GoToRecentFavoritePodcast},
    {"GO_TO_STATION_CATEGORY", Handler::GoToStation},
    {"GO_TO_PODCAST_CATEGORY", Handler::GoToPodcast},
}};

// Returns a reference into the constant table, so callers may keep the pointers they take from it.
const HandlerInfo& info(Handler handler) {
    for (const auto& h : kHandlers)
        if (h.handler == handler) return h;
    // Satisfies the compiler's need for a return value. A handler added to the enum without a
    // table row would end here and silently report the last row's name and sentence.
    return kHandlers.back();  // every handler is in the table
}

// Targets whose page takes the subtarget as its tag system name, and the plain ones.
constexpr std::array<std::pair<const char*, Route>, 15> kTargets = {{
    {"discover", Route::DiscoverRadio},
    {"home", Route::Home},
    {"editor_picks", Route::DiscoverEditorPicks},
    {"top_100", Route::DiscoverTop100},
    {"top_100_podcast", Route::DiscoverPodcastTop100},
    {"podcasts", Route::DiscoverPodcasts},
    {"podcast_discover", Route::DiscoverPodcasts},
    {"podcast_category", Route::DiscoverPodcastCategory},
    {"podcast_language", Route::DiscoverPodcastLanguage},
    {"podcast_downloads", Route::MyDownloadedEpisodes},
    {"genre", Route::DiscoverGenre},
    {"topic", Route::DiscoverTopic},
    {"country", Route::DiscoverCountry},
    {"language", Route::DiscoverLanguage},
    {"city", Route::DiscoverCity},
}};

// Second-level names, consulted only when the target is "my_stuff". The same word can mean another
// page at the top level: "podcasts" alone opens DiscoverPodcasts, while "my_stuff" with "podcasts"
// opens MyStuffPodcasts.
constexpr std::array<std::pair<const char*, Route>, 8> kMyStuff = {{
    {"forYou", Route::MyStuffForYou},
    {"stations", Route::MyStuffStations},
    {"podcasts", Route::MyStuffPodcasts},
    {"station_favorites", Route::MyStuffStationFavorites},
    {"podcast_favorites", Route::MyStuffPodcastFavorites},
    {"songs", Route::MyStuffSongs},
    {"podcast_playlist", Route::MyPodcastPlaylist},
    {"newest_podcast_episodes", Route::MyLatestEpisodes},
}};

// Decides whether pageTargetForPayload keeps the subtarget. A new route that needs one must be
// listed here as well as in the target table, otherwise the default branch drops its argument
// without notice.
bool takesArgument(Route route) {
    switch (route) {
        case Route::DiscoverPodcastCategory:
        case Route::DiscoverPodcastLanguage:
        case Route::DiscoverGenre:
        case Route::DiscoverTopic:
        case Route::DiscoverCountry:
        case Route::DiscoverLanguage:
        case Route::DiscoverCity:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Exact, case-sensitive comparison over the table; "LISTEN_TO_STATION_ACTION" gives
// ListenToStation, while a lower-case spelling gives nullopt.
std::optional<Handler> TNRPushActions::handlerForActionIdentifier(std::string_view identifier) {
    for (const auto& h : kHandlers)
        if (identifier == h.action) return h.handler;
    return std::nullopt;
}

std::optional<Handler> TNRPushActions::handlerForCategory(std::string_view category) {
    for (const auto& [name, handler] : kCategories)
        if (category == name) return handler;
    return std::nullopt;
}

const char* TNRPushActions::userActionName(Handler handler) { return info(handler).action; }

const char* TNRPushActions::logLine(Handler handler) { return info(handler).log; }

// Common gate for reading payload texts. The dictionary check comes before the indexing, so a
// payload of another type ends as nullopt, and an empty text is treated like a missing one.
// Callers can therefore use a returned text without testing it for emptiness.
std::optional<std::string> TNRPushActions::payloadText(const foundation::Value& userInfo,
                                                       std::string_view key) {
    if (!userInfo.isDictionary()) return std::nullopt;
    const auto text = userInfo[key].ifString();
    if (!text || text->empty()) return std::nullopt;
    return *text;
}

// Lower-cases before validating, so the id rules judge the very text that is returned. Absent,
// empty and rejected values all come back as nullopt, and the caller cannot tell them apart.
std::optional<std::string> TNRPushActions::payloadSubdomain(const foundation::Value& userInfo,
                                                            std::string_view key) {
    auto text = payloadText(userInfo, key);
    if (!text) return std::nullopt;
    // The id rules of links hold for payloads too: a malformed value reaches no look-up.
    return TNRLinkRules::validId(foundation::StringUtils::lowercase(*text));
}

// Only the outer value is checked here, since payloadText repeats the dictionary check for "aps".
// A payload whose "aps" is a plain text therefore yields nullopt.
std::optional<std::string> TNRPushActions::payloadCategory(const foundation::Value& userInfo) {
    if (!userInfo.isDictionary()) return std::nullopt;
    return payloadText(userInfo["aps"], "category");
}

// Special targets are tested first, because they treat the subtarget differently from the table
// routes. Without a target the default Unknown route is returned, even if a subtarget is present.
// For example, "genre" with "rock" gives DiscoverGenre with argument "rock", "home" with "rock"
// gives Home without an argument, and "search" with "rock" puts the text in searchScope and leaves
// argument empty.
TNRPushActions::PageTarget TNRPushActions::pageTargetForPayload(const foundation::Value& userInfo) {
    PageTarget page;
    const auto target = payloadText(userInfo, "target");
    const auto subtarget = payloadText(userInfo, "subtarget");
    if (!target) return page;
    if (*target == "search") {
        page.route = Route::Search;
        page.searchScope = subtarget;
        return page;
    }
    if (*target == "local_stations") {
        page.route = Route::DiscoverLocalStations;
        return page;
    }
    if (*target == "my_stuff") {
        // Starts from the failure result and lets a match overwrite it. "my_stuff" with "songs"
        // ends as MyStuffSongs; with "abc" it stays UnknownSubtarget and keeps "abc" as the
        // argument, so the caller can still name the text that did not match. A missing subtarget
        // also stays UnknownSubtarget, with no argument.
        page.route = Route::UnknownSubtarget;
        page.argument = subtarget;
        if (subtarget)
            for (const auto& [name, route] : kMyStuff)
                if (*subtarget == name) page.route = route;
        // Once a page has matched, the subtarget has done its work of choosing it and must not
        // travel on as a tag system name.
        if (page.route != Route::UnknownSubtarget) page.argument.reset();
        return page;
    }
    for (const auto& [name, route] : kTargets)
        if (*target == name) {
            page.route = route;
            // The argument may still be empty here: "genre" without a subtarget selects
            // DiscoverGenre all the same, so callers must check it before use.
            if (takesArgument(route)) page.argument = subtarget;
            return page;
        }
    return page;
}

// Hands out string literals, so the result may be stored without copying.
const char* TNRPushActions::routeName(Route route) {
    switch (route) {
        case Route::DiscoverRadio:
            return "showDiscoverRadio";
        case Route::Search:
            return "showSearch";
        case Route::Home:
            return "showHome";
        case Route::MyStuffForYou:
            return "showMyStuffForYou";
        case Route::MyStuffStations:
            return "showMyStuffStations";
        case Route::MyStuffPodcasts:
            return "showMyStuffPodcasts";
        case Route::MyStuffStationFavorites:
            return "showMyStuffStationFavorites";
        case Route::MyStuffPodcastFavorites:
            return "showMyStuffPodcastFavorites";
        case Route::MyStuffSongs:
            return "showMyStuffSongs";
        case Route::MyPodcastPlaylist:
            return "showMyPodcastPlaylist";
        case Route::MyLatestEpisodes:
            return "showMyLatestEpisodes";
        case Route::DiscoverEditorPicks:
            return "showDiscoverEditorPicks";
        case Route::DiscoverTop100:
            return "showDiscoverTop100";
        case Route::DiscoverPodcastTop100:
            return "showDiscoverPodcastTop100";
        case Route::DiscoverPodcasts:
            return "showDiscoverPodcasts";
        case Route::DiscoverPodcastCategory:
            return "showDiscoverPodcastCategory";
        case Route::DiscoverPodcastLanguage:
            return "showDiscoverPodcastLanguage";
        case Route::MyDownloadedEpisodes:
            return "showMyDownloadedEpisodes";
        case Route::DiscoverGenre:
            return "showDiscoverGenre";
        case Route::DiscoverTopic:
            return "showDiscoverTopic";
        case Route::DiscoverCountry:
            return "showDiscoverCountry";
        case Route::DiscoverLanguage:
            return "showDiscoverLanguage";
        case Route::DiscoverCity:
            return "showDiscoverCity";
        case Route::UnknownSubtarget:
            return "unknown subtarget";
        case Route::Unknown:
            return "unknown target";
    }
    return "unknown target";
}

}  // namespace tunora
