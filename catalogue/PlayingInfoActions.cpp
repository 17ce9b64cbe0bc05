// What a listener does to a station, podcast or episode from a row or a detail screen:
// favourites, the episode playlist, the new-episode push subscription, and the bodies of the
// row actions that clear downloads or hide played items.
#include "backend/RadioRestAPI.h"
#include "catalogue/CatalogueLog.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Dispatch.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "shell/TNRAppDelegate.h"
#include "store/EntityDescription.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/ManagedObjectID.h"
#include "store/MutableOrderedSet.h"

namespace tunora::PlayingInfo {
namespace {

using catalogue_log::fmt;
using foundation::Value;

// Seconds before toggleBookmark shows its toast. The episode playlist toast does not use it and
// appears at once.
constexpr double kToastDelay = 0.1;
// These two keys hold the subdomain of the favourite added last, one for podcasts and one for
// stations. Each new addition overwrites the value, and removing a favourite leaves it as it was.
constexpr const char* kRecentFavoritePodcastKey = "recentFavoritePodcastSubdomain";
constexpr const char* kRecentFavoriteStationKey = "recentFavoriteStationSubdomain";
constexpr const char* kNeedToSendSubscriptionsKey = "TNRNeedToSendPodcastNewEpisodeSubscriptions";
constexpr unsigned long kToastStation = 0, kToastPodcast = 1, kToastPlaylist = 2;

const foundation::Logger& pushLog() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}

// Asks the entity description first, so a key the entity does not declare gives empty text instead
// of reaching valueForKey. A value that is not a string also reads as empty.
std::string playingInfoActionsText(const store::ManagedObject& object, std::string_view key) {
    if (!object.entity().attributeNamed(key)) return {};
    const Value v = object.valueForKey(key);
    return v.isString() ? v.string() : std::string();
}

// Tests whether the entity declares the attribute, not whether a value is set: an attribute
// holding null still counts.
bool has(const store::ManagedObject& object, std::string_view key) {
    return object.entity().attributeNamed(key) != nullptr;
}

// Runs the block inside a blocking perform on the object's (main) context.
void performOn(const ObjectPtr& object, const std::function<void()>& block) {
    // An object without a context has no queue to run on, so the block is called directly. Both
    // paths finish before returning, which is why callers may capture locals by reference.
    if (auto* context = object->managedObjectContext())
        context->performAndWait(block);
    else
        block();
}

// A finished download loses its audio; one still loading is cancelled by the client.
void clearDownload(const ObjectPtr& episode, bool manuallyDeleted) {
    // A running download is only handed to the client by its object ID. The return skips the
    // resets below, so its fields are not touched here.
    if (episode->valueForKey("downloading").boolValue()) {
        RadioRestAPI::sharedInstance().cancelEpisodeDownloadForObjectIDString(
            episode->objectID().URIRepresentation());
        return;
    }
    episode->setValueForKey("downloadProgress", Value(0));
    episode->setValueForKey("downloaded", Value(false));
    episode->setValueForKey("downloadedDate", nullptr);
    episode->setValueForKey("downloading", Value(false));
    episode->setValueForKey("data", nullptr);
    // The flag is only ever raised: passing false keeps whatever value the episode already had.
    if (manuallyDeleted) episode->setValueForKey("manuallyDeleted", Value(true));
}

// Turns the optional list into an array for the REST call; a station without families gives an
// empty array.
foundation::Array familiesArray(const ObjectPtr& station) {
    foundation::Array out;
    if (auto names = families(station))
        for (auto& n : *names) out.emplace_back(std::move(n));
    return out;
}

}  // namespace

// Flips the favourite state of a station or podcast, both of which are "Station" rows that
// isPodcast tells apart. The list is changed first, then observers are notified, the context is
// saved, and the favourites are written to user defaults and the cloud last, so that copy reflects
// the finished change.
void toggleBookmark(const ObjectPtr& object) {
    if (!object || object->entityName() != "Station") return;
    auto& delegate = TNRAppDelegate::sharedInstance();
    auto& em = EntityManager::sharedInstance();
    delegate.hapticSuccess();
    const bool podcast = isPodcast(object);
    auto list = podcast ? em.favoritePodcasts() : em.favoriteStations();
    if (!list) {
        catalogue_log::modelLog().error("No user to keep favourites");
        return;
    }
    // Read before the list changes, because the analytics, the toast and the tracking below all
    // depend on which way the toggle goes.
    const bool wasFavorite = list->containsObject(object);
    const bool added = !wasFavorite;
    const std::string subdomain = playingInfoActionsText(*object, "subdomain");
    TNRAnalyticsHelper::sharedInstance().logBookmarkForStationId(subdomain, podcast, added);
    const bool playlist = podcast && isPodcastPlaylist(object);
    if (wasFavorite) {
        // Podcast playlists carry no new-episode subscription, so only ordinary podcasts are
        // unsubscribed here and subscribed in the branch below.
        if (podcast && !playlist) removeNewEpisodePushSubscription(object);
        list->removeObject(object);
    } else {
        // The newest favourite goes to the front: adding C to [A, B] gives [C, A, B].
        list->insertObject(object, 0);
        foundation::UserDefaults::standardUserDefaults().setObject(
            Value(subdomain), podcast ? kRecentFavoritePodcastKey : kRecentFavoriteStationKey);
        if (podcast && !playlist) {
            addNewEpisodePushSubscription(object);
            RadioRestAPI::sharedInstance().fetchMissingPodcastEpisodesForStationSubdomain(
                subdomain);
        }
    }
    // The block runs after this function has returned, so it copies the two flags and fetches the
    // delegate again instead of holding references to locals.
    foundation::dispatch::mainAfter(kToastDelay, [podcast, added] {
        TNRAppDelegate::sharedInstance().showToastFeedbackForAction(
            podcast ? kToastPodcast : kToastStation, added);
    });
    em.notifyAboutBookmarksUpdate();
    delegate.saveContext();
    // A removal reports the changed number of favourites, while an addition reports an event
    // carrying the station's play info.
    if (!added) {
        if (podcast)
            delegate.trackPushProviderCustomFieldNumberOfPodcastFavorites();
        else
            delegate.trackPushProviderCustomFieldNumberOfFavorites();
    } else {
        const Value station = playInfo(object)["station"];
        if (podcast) {
            delegate.trackPushProviderCustomEventAddPodcastToFavorites(station);
        } else {
            RadioRestAPI::sharedInstance().fetchPodcastsForRadio(subdomain, familiesArray(object));
            delegate.trackPushProviderCustomEventAddStationToFavorites(station);
        }
    }
    em.saveFavoritesToUserDefaultsAndCloud();
}

// Works like toggleBookmark but for a single episode list: new entries go to the front, and the
// context is saved before observers are notified.
void toggleEpisodeUserPlaylist(const ObjectPtr& episode) {
    if (!isEpisode(episode)) return;
    auto& delegate = TNRAppDelegate::sharedInstance();
    auto& em = EntityManager::sharedInstance();
    delegate.hapticSuccess();
    auto playlist = em.episodesInUserPlaylist();
    if (!playlist) {
        catalogue_log::modelLog().error("No user to keep the episode playlist");
        return;
    }
    const bool added = !playlist->containsObject(episode);
    TNRAnalyticsHelper::sharedInstance().logUserPlaylistForEpisodeId(
        playingInfoActionsText(*episode, "id"), added);
    if (added)
        playlist->insertObject(episode, 0);
    else
        playlist->removeObject(episode);
    delegate.showToastFeedbackForAction(kToastPlaylist, added);
    delegate.saveContext();
    em.notifyAboutUserPlaylistUpdate();
    em.saveFavoritesToUserDefaultsAndCloud();
}

// Common path for subscribing and unsubscribing. Objects that are not podcasts, podcast playlists
// and entities without the attribute are ignored silently.
void setNewEpisodePushSubscriptionEnabled(const ObjectPtr& object, bool enabled,
                                          bool sendSubscriptions) {
    if (!object || object->entityName() != "Station" || !isPodcast(object) ||
        isPodcastPlaylist(object) || !has(*object, "pushNewEpisodes"))
        return;
    // An unchanged state stops here, so repeating a call neither marks the subscriptions as
    // pending nor logs or sends anything.
    if (object->valueForKey("pushNewEpisodes").boolValue() == enabled) {
        pushLog().debug(fmt("Push: Subscription status %@ is unchanged", {enabled ? "YES" : "NO"}));
        return;
    }
    performOn(object, [&] { object->setValueForKey("pushNewEpisodes", Value(enabled)); });
    const std::string subdomain = playingInfoActionsText(*object, "subdomain");
    pushLog().debug(
        fmt("Push: %@Subscribing to push notifications for %@", {enabled ? "" : "Un-", subdomain}));
    // Set before sendSubscriptions is tested, so a caller that passes false still leaves the
    // change marked as waiting to be sent.
    foundation::UserDefaults::standardUserDefaults().setBool(true, kNeedToSendSubscriptionsKey);
    TNRAnalyticsHelper::sharedInstance().logSubscribePushForStationId(subdomain, true, enabled);
    if (!sendSubscriptions) return;
    RadioRestAPI::sharedInstance().sendPodcastSubscriptions();
    EntityManager::sharedInstance().saveFavoritesToUserDefaultsAndCloud();
}

void addNewEpisodePushSubscription(const ObjectPtr& object) {
    setNewEpisodePushSubscriptionEnabled(object, true);
}

void removeNewEpisodePushSubscription(const ObjectPtr& object) {
    setNewEpisodePushSubscriptionEnabled(object, false);
}

void removeFromRecentStations(const ObjectPtr& station) {
    // Clears the play date only; the station row stays, and saving is left to the caller.
    if (!station || !has(*station, "lastPlayed")) return;
    station->setValueForKey("lastPlayed", nullptr);
}

// Passes false to clearDownload, so clearing a whole podcast does not mark its episodes as deleted
// by hand. Episodes with nothing loaded or loading are skipped.
void deletePodcastDownloads(const ObjectPtr& podcast) {
    if (!podcast || podcast->entityName() != "Station") return;
    for (const auto& episode : podcast->objectsValueForKey("podcastEpisodes"))
        if (episode->valueForKey("downloaded").boolValue() ||
            episode->valueForKey("downloading").boolValue())
            clearDownload(episode, false);
}

// Unlike deletePodcastDownloads, this is aimed at one episode, so a finished download is also
// marked as manuallyDeleted.
void deleteEpisodeDownload(const ObjectPtr& episode) {
    if (!isEpisode(episode)) return;
    TNRAnalyticsHelper::sharedInstance().logDownloadForEpisodeId(
        playingInfoActionsText(*episode, "id"), false);
    clearDownload(episode, true);
}

void hideEpisodeInRecent(const ObjectPtr& episode) {
    if (!isEpisode(episode)) return;
    performOn(episode, [&] { episode->setValueForKey("hiddenInRecent", Value(true)); });
}

}  // namespace tunora::PlayingInfo
