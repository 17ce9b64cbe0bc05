#pragma once
// What a tapped notification, one of its buttons or an in-app message button leads to,
// decided from the payload alone: the handler of an action identifier or of the payload's
// category, the campaign name each handler reports, and the page a "target" / "subtarget"
// pair opens.
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace tunora {

class TNRPushActions {
public:
    enum class Handler {
        ListenToStation,
        ListenToEpisode,
        GoToEpisode,
        GoToStation,
        FavouriteStation,
        GoToPodcast,
        FavouritePodcast,
        ListenToRecentStation,
        ListenToRecentPodcast,
        ListenToRecentEpisode,
        ListenToRecentFavoriteStation,
        ListenToRecentFavoritePodcast,
        GoToRecentFavoriteStation,
        GoToRecentFavoritePodcast,
        GoToPage,
    };

    // The pages a page target opens (the application delegate's routes of the same name).
    enum class Route {
        DiscoverRadio,
        Search,
        Home,
        MyStuffForYou,
        MyStuffStations,
        MyStuffPodcasts,
        MyStuffStationFavorites,
        MyStuffPodcastFavorites,
        MyStuffSongs,
        MyPodcastPlaylist,
        MyLatestEpisodes,
        DiscoverEditorPicks,
        DiscoverTop100,
        DiscoverPodcastTop100,
        DiscoverPodcasts,
        DiscoverPodcastCategory,
        DiscoverPodcastLanguage,
        MyDownloadedEpisodes,
        DiscoverGenre,
        DiscoverTopic,
        DiscoverCountry,
        DiscoverLanguage,
        DiscoverCity,
        DiscoverLocalStations,
        UnknownSubtarget,  // "my_stuff" with a subtarget it does not know: only logged
        Unknown,           // no or an unknown target: only logged
    };

    struct PageTarget {
        Route route = Route::Unknown;
        // The tag system name of the routes that take one ("subtarget").
        std::optional<std::string> argument;
        // "search" with a subtarget: the results page to hand to the search tab.
        std::optional<std::string> searchScope;
    };

    // The handler of a button's action identifier; none for the body's default action and
    // for identifiers no button has.
    static std::optional<Handler> handlerForActionIdentifier(std::string_view identifier);
    // The handler of a category (a tap on the body).
    static std::optional<Handler> handlerForCategory(std::string_view category);
    // The user-action name the handler reports (its button's identifier).
    static const char* userActionName(Handler handler);
    // The sentence the handler logs first.
    static const char* logLine(Handler handler);

    // A payload value that is a non-empty text; anything else counts as absent.
    static std::optional<std::string> payloadText(const foundation::Value& userInfo,
                                                  std::string_view key);
    // A station or podcast subdomain from the payload, lower-cased once: the same value is
    // shown and played.
    static std::optional<std::string> payloadSubdomain(const foundation::Value& userInfo,
                                                       std::string_view key);
    // "aps.category" of the payload.
    static std::optional<std::string> payloadCategory(const foundation::Value& userInfo);

    static PageTarget pageTargetForPayload(const foundation::Value& userInfo);
    // The route's operation name, for logs and tests.
    static const char* routeName(Route route);
};

}  // namespace tunora
