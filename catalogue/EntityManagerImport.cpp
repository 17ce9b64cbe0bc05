// Reads the mirrored favourites, recents and play state back into the store: after the
// store was rebuilt, when another device changed them, and from legacy files.
#include <string>
#include <vector>

#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "catalogue/CatalogueLog.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/StringFormat.h"
#include "foundation/UserDefaults.h"
#include "playback/Player.h"
#include "shell/TNRAppDelegate.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"

namespace tunora {

using foundation::Value;

namespace {

using catalogue_log::fmt;
using catalogue_log::modelLog;

// The checked value of a mirrored key; an absent or malformed one reads as empty.
Value checkedArray(foundation::UserDefaults& defaults, const char* key) {
    // The key is passed twice, first to tell the check which mirrored value it is judging and then
    // to read the raw value that it judges.
    Value value = EntityManager::checkedMirrorValue(key, defaults.objectForKey(key));
    // Callers loop over arrayValue() or test empty() without asking for the type first, so
    // anything that is not an array has to become an empty one here.
    return value.isArray() ? value : Value(foundation::Array{});
}

// Gives one string per entry, in the stored order and with duplicates kept. It calls string()
// without a type test, so it relies on the array having passed through checkedArray.
std::vector<std::string> stringsOf(const Value& array) {
    std::vector<std::string> out;
    for (const auto& item : array.arrayValue()) out.push_back(item.string());
    return out;
}

}  // namespace

// The import clears this flag as its last step, so further calls do nothing until the flag is set
// again.
void EntityManager::importFavoritesFromUserDefaultsIfNecessary() {
    if (foundation::UserDefaults::standardUserDefaults().boolForKey("NeedToImportFavorites")) {
        modelLog().debug("Importing favorites from user defaults");
        importFavoritesFromUserDefaults();
    } else {
        modelLog().debug("No need to import favorites from user defaults");
    }
}

// Skips the flag test: a caller that knows the mirror has changed gets the import at once.
void EntityManager::importFavoritesFromUserDefaults() {
    importFavoritesFromDefaults(foundation::UserDefaults::standardUserDefaults());
}

// Without shared defaults there is nothing to read and the call ends quietly. Otherwise the shared
// defaults are both the source of the lists and the place where the import writes its flags.
void EntityManager::importFavoritesFromUserSharedDefaults() {
    if (auto shared = TNRAppDelegate::sharedInstance().sharedDefaults())
        importFavoritesFromDefaults(*shared);
}

// Reads the four lists first, then resolves each entry to an object on the main context's queue,
// saves, and only then updates the flags and tells observers.
void EntityManager::importFavoritesFromDefaults(foundation::UserDefaults& defaults) {
    auto main = mainContext();
    // Returning before any flag is written leaves NeedToImportFavorites as it was, so a later call
    // can still do the import once the store is there.
    if (!main || !main->persistentStoreCoordinator()) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@",
                             {"importFavoritesFromDefaults:"}));
        return;
    }
    const Value radios = checkedArray(defaults, "RadioFavoriteSubdomains");
    const Value podcasts = checkedArray(defaults, "PodcastFavoriteSubdomains");
    const Value episodes = checkedArray(defaults, "EpisodesUserPlaylistIds");
    const Value push = checkedArray(defaults, "PodcastPushSubdomains");
    modelLog().debug(fmt("Importing favoriteRadioSubdomains %@", {radios}));
    modelLog().debug(fmt("Importing favoritePodcastSubdomains %@", {podcasts}));
    modelLog().debug(fmt("Importing episodeUserPlaylistIds %@", {episodes}));
    modelLog().debug(fmt("Importing podcastPushSubdomains %@", {push}));

    // The block below fills these through references. That works because performAndWait does not
    // return before the block has run. Each one turns true as soon as its list has an entry, so an
    // empty list leaves its flag false.
    bool radiosImported = false, podcastsImported = false, episodesImported = false,
         pushImported = false;
    main->performAndWait([&] {
        // Each of these collections may come back null, which is why every loop tests it before
        // adding.
        auto favoriteRadios = favoriteStations();
        auto favoritePods = favoritePodcasts();
        auto playlist = episodesInUserPlaylist();
        // Appending keeps the stored order and leaves present items where they are.
        for (const auto& subdomain : stringsOf(radios)) {
            auto station = stationWithSubdomain(subdomain, main, true, true, kTypeRadio);
            if (station && favoriteRadios) favoriteRadios->addObject(station);
            radiosImported = true;
        }
        for (const auto& subdomain : stringsOf(podcasts)) {
            auto podcast = stationWithSubdomain(subdomain, main, true, true, kTypePodcast);
            if (podcast && favoritePods) favoritePods->addObject(podcast);
            podcastsImported = true;
        }
        for (const auto& id : stringsOf(episodes)) {
            auto episode = episodeForId(id, true, true, false, main);
            if (episode && playlist) playlist->addObject(episode);
            episodesImported = true;
        }
        // Push subscriptions have no collection of their own: they are an attribute on the
        // podcast, so nothing is appended here.
        for (const auto& subdomain : stringsOf(push)) {
            if (auto podcast = stationWithSubdomain(subdomain, main, true, true, kTypePodcast))
                podcast->setValueForKey("pushNewEpisodes", Value(true));
            // Leaves a mark in the defaults that the subscriptions still have to be sent; this
            // method sends nothing itself.
            defaults.setBool(true, "TNRNeedToSendPodcastNewEpisodeSubscriptions");
            pushImported = true;
        }
    });
    // The save comes before the bookkeeping. In the mask that follows, radios are 1, podcasts 2,
    // episodes 4 and push 8, so importing radios and episodes adds 1 | 4 = 5. Bits set earlier
    // stay set.
    saveContext();
    // What was imported counts as held: emptied later, it is the listener's removal.
    collectionsHeld_ |= (radiosImported ? 1u : 0u) | (podcastsImported ? 2u : 0u) |
                        (episodesImported ? 4u : 0u) | (pushImported ? 8u : 0u);

    // Only a list that brought entries clears its first-favourite flag; an empty list leaves it
    // alone.
    if (radiosImported) defaults.setBool(false, "TNRIsFirstRadioFavorite");
    if (podcastsImported) defaults.setBool(false, "TNRIsFirstPodcastFavorite");
    if (episodesImported) defaults.setBool(false, "TNRIsFirstEpisodeFavorite");
    if (pushImported) enqueueNotificationCoalescedOnName("TNRSubscriptionsUpdatedNotification");
    // Cleared even when all four lists were empty, so an empty mirror also counts as imported and
    // is not read again at the next check.
    defaults.setBool(false, "NeedToImportFavorites");
    notifyAboutBookmarksUpdate();
}

void EntityManager::importPlayStateFromUserDefaults() {
    importPlayStateFromDefaults(foundation::UserDefaults::standardUserDefaults());
}

void EntityManager::importPlayStateFromUserSharedDefaults() {
    if (auto shared = TNRAppDelegate::sharedInstance().sharedDefaults())
        importPlayStateFromDefaults(*shared);
}

// Restores the active station and episode first and the recent lists after them, all in one block
// on the main context, then saves and lets the player reload its configuration.
void EntityManager::importPlayStateFromDefaults(foundation::UserDefaults& defaults) {
    auto main = mainContext();
    if (!main || !main->persistentStoreCoordinator()) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@",
                             {"importPlayStateFromDefaults:"}));
        return;
    }
    const Value recentRadios = checkedArray(defaults, "recentStationsSubdomains");
    const Value recentEpisodes = checkedArray(defaults, "recentEpisodesMetaData");
    // The single values are not forced into a type as the lists are. Each is tested for a string
    // or for null where it is used, so an absent one is simply skipped.
    const Value activeSubdomain =
        checkedMirrorValue("PlayerActiveSubdomain", defaults.objectForKey("PlayerActiveSubdomain"));
    const Value activeEpisode =
        checkedMirrorValue("PlayerActiveEpisodeId", defaults.objectForKey("PlayerActiveEpisodeId"));
    const Value position =
        checkedMirrorValue("PlayerActiveEpisodePlayPosition",
                           defaults.objectForKey("PlayerActiveEpisodePlayPosition"));

    // episodeIds gets one id per entry, while parentIds takes only non-empty strings, so the two
    // vectors can differ in length and must not be matched by index.
    std::vector<std::string> episodeIds;
    std::vector<std::string> parentIds;
    for (const auto& item : recentEpisodes.arrayValue()) {
        episodeIds.push_back(item["id"].string());
        if (item["parentId"].isString() && !item["parentId"].string().empty())
            parentIds.push_back(item["parentId"].string());
    }
    foundation::Array idValues(episodeIds.begin(), episodeIds.end());
    modelLog().debug(fmt("Importing recentRadioSubdomains %@", {recentRadios}));
    modelLog().debug(fmt("Importing recentEpisodesIds %@", {Value(idValues)}));
    modelLog().debug(fmt("Importing activeRadioSubdomain %@", {activeSubdomain}));
    modelLog().debug(fmt("Importing activeEpisodeId %@", {activeEpisode}));
    modelLog().debug(fmt("Importing activeEpisodePlayPosition %@", {position}));

    // Taken once, so that all the dates written below are measured from the same instant.
    const auto now = foundation::Clock::current().now();
    main->performAndWait([&] {
        // A station that is also in the recent list gets its date written again below, from its
        // place in that list.
        if (activeSubdomain.isString()) {
            if (auto station =
                    stationWithSubdomain(activeSubdomain.string(), main, true, true, kTypeRadio))
                station->setValueForKey("lastPlayed", Value(now));
        }
        if (activeEpisode.isString()) {
            if (auto episode = episodeForId(activeEpisode.string(), true, true, false, main)) {
                // Without a mirrored position the stored one is kept instead of being overwritten
                // with null.
                if (!position.isNull()) episode->setValueForKey("lastPlayedPosition", position);
                episode->setValueForKey("lastPlayed", Value(now));
            }
        }
        if (!recentRadios.empty()) {
            const auto subdomains = stringsOf(recentRadios);
            // Asked before the loop below looks the same stations up, so the answer describes the
            // store as this loop finds it.
            auto missing = filterForNotExistingStations(subdomains, main, kTypeRadio);
            if (missing && !missing->empty()) {
                foundation::Array names(missing->begin(), missing->end());
                modelLog().debug(
                    fmt("iCloud: Requesting missing recent radios %@", {Value(names)}));
                RadioRestAPI::sharedInstance().fetchStationsForSubdomains(*missing, kTypeRadio);
            }
            // Earlier entries are more recent: each gets a distinct, later date than the
            // next one, whatever the clock's resolution.
            for (std::size_t i = 0; i < subdomains.size(); ++i) {
                // Entry 0 gets now itself and entry 3 gets now minus 0.003 seconds, so sorting by
                // lastPlayed, newest first, gives back the mirrored order.
                if (auto station =
                        stationWithSubdomain(subdomains[i], main, true, false, kTypeRadio))
                    station->setValueForKey(
                        "lastPlayed", Value(now.dateByAddingTimeInterval(-0.001 * double(i))));
            }
        }
        if (!recentEpisodes.empty()) {
            auto missingEpisodes = filterForNotExistingEpisodes(episodeIds, main);
            if (missingEpisodes && !missingEpisodes->empty()) {
                foundation::Array names(missingEpisodes->begin(), missingEpisodes->end());
                modelLog().debug(
                    fmt("iCloud: Requesting missing recent episodes %@", {Value(names)}));
                RadioRestAPI::sharedInstance().fetchEpisodesForIds(*missingEpisodes);
            }
            // The podcasts of the episodes are requested separately, since an episode can be
            // present while its podcast is not, and the link made below needs the podcast.
            auto missingParents = filterForNotExistingStations(parentIds, main, kTypePodcast);
            if (missingParents && !missingParents->empty()) {
                foundation::Array names(missingParents->begin(), missingParents->end());
                modelLog().debug(
                    fmt("iCloud: Requesting missing recent episodes parents %@", {Value(names)}));
                RadioRestAPI::sharedInstance().fetchStationsForSubdomains(*missingParents,
                                                                          kTypePodcast);
            }
            for (const auto& item : recentEpisodes.arrayValue()) {
                auto episode = episodeForId(item["id"].string(), true, false, false, main);
                if (!episode) continue;
                // Only keys the entry carries are written, so a shorter entry leaves the other
                // stored attributes as they are.
                for (const char* key : {"lastPlayed", "lastPlayedPosition", "contentDescription",
                                        "duration", "streamURL", "title", "parentId", "published"})
                    if (item.contains(key)) episode->setValueForKey(key, item[key]);
                // Unlike the keys above, this one is written without a contains test, so the
                // stored value is replaced for each episode found.
                episode->setValueForKey("hiddenInRecent",
                                        Value(item["hiddenInRecent"].boolValue()));
                // The parentId above is only text; this sets the relation to the podcast object.
                // When no podcast is found the existing relation stays.
                if (item["parentId"].isString())
                    if (auto podcast = stationWithSubdomain(item["parentId"].string(), main, true,
                                                            false, kTypePodcast))
                        episode->setValueForKey("station", podcast);
            }
        }
    });
    // Saved before the player call is queued, so the restored configuration can build on the dates
    // and positions imported here.
    saveContext();
    // The player belongs to the main thread.
    foundation::dispatch::mainAsync([] { Player::sharedInstance().restoreConfig(); });
}

}  // namespace tunora
