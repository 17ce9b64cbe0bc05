// Named station lists (top lists, podcast playlists, football matches, ad-free radios), local
// stations, now-playing titles and the small list answers kept in user defaults.
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <utility>

#include "backend/RadioRestAPI.h"
#include "catalogue/CatalogueLog.h"
#include "catalogue/EntityManager.h"
#include "catalogue/SaveDone.h"
#include "foundation/Clock.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "foundation/StringFormat.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "store/ContextChanges.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "toolkit/Formatter.h"
#include "toolkit/NSDataRadio.h"
#include "ui/Image.h"

namespace tunora {

using foundation::Value;
using store::Predicate;

namespace {

// The kept playlist answer and the URL it came from are written together by saveStationList and
// read back together by saveLazyLoadedPlaylists.
constexpr const char* kLazyPlaylists = "lazy_loaded_playlists";
constexpr const char* kLazyPlaylistsURL = "lazy_loaded_playlists_urlString";
constexpr const char* kBundesliga = "Bundesliga";
// This id is the one football entry that is not marked isFromCMS, which keeps it out of the
// deletion of outdated matches.
constexpr const char* kConference = "sportschau-1-bundesliga-konferenz";

using catalogue_log::fmt;
using catalogue_log::modelLog;

foundation::UserDefaults& entityManagerListsDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

// Lets callers read fields of an answer without first checking its shape: anything that is not a
// dictionary gives null. The result is a reference into v, so v has to outlive it.
const Value& entityManagerListsAt(const Value& v, std::string_view key) {
    return v.isDictionary() ? v[key] : Value::null();
}

// Turns a JSON null into an empty value, so that writing it to an attribute clears the attribute;
// all other values pass through unchanged.
Value entityManagerListsOrNil(const Value& v) { return v.isJsonNull() ? Value() : v; }

// Missing, null and wrongly typed fields all become the empty string, which leaves callers a
// single case to test.
std::string nonEmptyString(const Value& v) { return v.isString() ? v.string() : std::string(); }

// Reads seconds since 1970, so 86400 gives 2 January 1970, 00:00 UTC. Booleans are turned away
// explicitly so that a true is not taken for one second. Everything else that is not a number
// gives an empty value.
Value dateFromSeconds(const Value& v) {
    return v.isNumber() && !v.isBool()
               ? Value(foundation::Date::fromTimeIntervalSince1970(v.doubleValue()))
               : Value();
}

// Drops entries that are not strings or are empty, and keeps the order and any duplicates of the
// rest. Anything but an array gives an empty result.
std::vector<std::string> stringArray(const Value& v) {
    std::vector<std::string> out;
    if (!v.isArray()) return out;
    for (const auto& item : v.arrayValue())
        if (item.isString() && !item.string().empty()) out.push_back(item.string());
    return out;
}

// The football cover stands in for match logos; encoded once.
const Value& matchCoverData() {
    // A function-local static is initialised once, on the first call, even when several threads
    // arrive together. A failure is remembered as well: if the image is missing or cannot be
    // encoded, the empty value stays for the life of the process.
    static const Value data = [] {
        auto image = ui::Image::named("Match-Cover");
        if (!image) return Value();
        auto jpeg = image->jpegData(1.0);
        return jpeg.ok() ? Value(jpeg.value()) : Value();
    }();
    return data;
}

// Apart from the two flags, each field is written only when its source is there, so an answer that
// omits the start date or the status keeps what an earlier one stored.
void writeFootballFields(const store::ManagedObjectPtr& station, const Value& member,
                         const std::string& id) {
    // When the cover could not be loaded, the logo data already stored is left alone.
    if (matchCoverData().isData()) {
        for (const char* key : {"logo300x300Data", "logo175x175Data", "logo100x100Data"})
            station->setValueForKey(key, matchCoverData());
    }
    station->setValueForKey("isBundesliga", Value(true));
    // saveStationList deletes only matches that carry both this flag and isBundesliga. The
    // conference entry never gets this one here, so that cleanup passes over it even when an
    // answer leaves it out.
    if (id != kConference) station->setValueForKey("isFromCMS", Value(true));
    if (auto start = nonEmptyString(entityManagerListsAt(member, "startDate")); !start.empty())
        station->setValueForKey("matchStartDate",
                                Value(Formatter::dateForLastModifiedStringWithZeros(start)));
    // A match that will not go on counts as finished too: "postponed" and "canceled" give true,
    // any status outside the three gives false. The flag is worked out anew with each status, so a
    // match can also become unfinished again.
    if (auto status = nonEmptyString(entityManagerListsAt(member, "status")); !status.empty()) {
        station->setValueForKey("matchStatus", Value(status));
        station->setValueForKey(
            "matchIsFinished",
            Value(status == "finished" || status == "postponed" || status == "canceled"));
    }
    if (auto apiId = nonEmptyString(entityManagerListsAt(member, "apiID")); !apiId.empty())
        station->setValueForKey("matchId", Value(apiId));
    // The play day arrives as text and is stored as a number, so "12" becomes 12 by way of the
    // inner Value's conversion.
    if (auto playday = nonEmptyString(entityManagerListsAt(member, "playday")); !playday.empty())
        station->setValueForKey("matchPlayDay", Value(Value(playday).integerValue()));
}

// Playlist images are kept in the user defaults by the image downloads; reuse them.
void writeImageBackups(const store::ManagedObjectPtr& station, const Value& member,
                       const std::string& id) {
    // The URLs double as keys into the user defaults, where the image data lies under the address
    // it was loaded from.
    const std::string url1200 = nonEmptyString(entityManagerListsAt(member, "logo1200x1200"));
    const std::string url300 = nonEmptyString(entityManagerListsAt(member, "logo300x300"));
    const std::string url100 = nonEmptyString(entityManagerListsAt(member, "logo100x100"));
    // An empty URL is never used as a key, and a stored object that is not binary data counts as
    // no backup.
    auto backup = [](const std::string& url) {
        if (url.empty()) return Value();
        Value v = entityManagerListsDefaults().objectForKey(url);
        return v.isData() ? v : Value();
    };
    // Makes a smaller image from a larger one that is already here, so no download is needed for
    // it. The URL and id belong to the size being made, not to the source.
    auto reduced = [&](const Value& data, double length, const std::string& url) {
        return Value(NSDataRadio::imageDataMaxLength(data.data(), length, url, id));
    };
    // The largest image found decides, and only sizes below it are derived. With data for the 300
    // URL alone, the 300 and 100 images are written and the 1200 one is not touched; with none at
    // all, nothing changes.
    if (Value b1200 = backup(url1200); b1200.isData()) {
        station->setValueForKey("logo1200x1200Data", b1200);
        station->setValueForKey("logo300x300Data", reduced(b1200, 300, url300));
        station->setValueForKey("logo100x100Data", reduced(b1200, 100, url100));
    } else if (Value b300 = backup(url300); b300.isData()) {
        station->setValueForKey("logo300x300Data", b300);
        station->setValueForKey("logo100x100Data", reduced(b300, 100, url100));
    } else if (Value b100 = backup(url100); b100.isData()) {
        station->setValueForKey("logo100x100Data", b100);
    }
}

// An absent entry, one that is not text and text that does not parse all give an empty value, so
// callers treat them alike as nothing kept.
Value keptPlaylists() {
    const Value text = entityManagerListsDefaults().objectForKey(kLazyPlaylists);
    if (!text.isString()) return Value();
    auto parsed = foundation::json::parse(text.string());
    return parsed.ok() ? parsed.value() : Value();
}

}  // namespace

// Forwards with no user info and with the playlist handling switched off.
void EntityManager::saveStationList(const Value& answer, std::string_view listSystemName,
                                    std::string_view notificationName, bool isPodcast,
                                    std::optional<std::string> urlString) {
    saveStationList(answer, listSystemName, notificationName, Value(), isPodcast, false,
                    std::move(urlString));
}

// Same as above, but passes on user info that will travel with the notification.
void EntityManager::saveStationList(const Value& answer, std::string_view listSystemName,
                                    std::string_view notificationName, const Value& userInfo,
                                    bool isPodcast, std::optional<std::string> urlString) {
    saveStationList(answer, listSystemName, notificationName, userInfo, isPodcast, false,
                    std::move(urlString));
}

// All the list savers end up here. The part before the block decides which members are to be
// written, and the block then updates the list, its stations and their order in a private context,
// saves, and posts the notification. Playlists take two passes, described at the branch below.
void EntityManager::saveStationList(const Value& answer, std::string_view listSystemName,
                                    std::string_view notificationName, const Value& userInfo,
                                    bool isPodcast, bool isPlaylist,
                                    std::optional<std::string> urlString,
                                    std::function<void()> done) {
    SaveDone unwritten{std::move(done)};  // handed to the block once there is one
    const std::string name(listSystemName);
    // A missing field gives null here and is caught by the array test further down.
    Value members = entityManagerListsAt(answer, "playables");
    bool firstWrite = false;
    if (isPlaylist) {
        // The first playlist answer is put aside as text and only its first three entries are
        // written. The next call finds the text, takes it out and writes all its members, because
        // firstWrite then stays false. Those kept members take the place of the ones passed in.
        const Value kept = keptPlaylists();
        if (kept.isDictionary()) {
            entityManagerListsDefaults().removeObjectForKey(kLazyPlaylists);
            members = entityManagerListsAt(kept, "playables");
        } else {
            // Kept as JSON text: the property-list defaults cannot hold the answer's nulls.
            entityManagerListsDefaults().setObject(Value(foundation::json::write(answer)),
                                                   kLazyPlaylists);
            entityManagerListsDefaults().setObject(urlString ? Value(*urlString) : Value(),
                                                   kLazyPlaylistsURL);
            firstWrite = true;
        }
    } else {
        // The records of ordinary lists go through the general station saver; the block below adds
        // the list membership and the fields that belong to the list.
        saveStations(members, isPodcast, urlString.value_or(""));
    }
    // Only a value that is not an array stops here, with the stored list unchanged. An empty array
    // goes on and empties the list.
    if (!members.isArray()) {
        modelLog().debug(
            fmt("API Warning. Working around API bug: Station list empty. '%@' is no JSON array.",
                {name}));
        return;
    }
    // The title and expiration always come from the answer passed in, even when the members come
    // from the kept text.
    const Value title = entityManagerListsAt(answer, "title");
    const Value expiration = dateFromSeconds(entityManagerListsAt(answer, "expirationDate"));
    if (isPlaylist)
        entityManagerListsDefaults().setObject(title.isString() ? title : Value(),
                                               "TNRPodcastPlaylists");

    auto context = createPrivateContext();
    if (!context) return;
    // The block may run after this call has returned. It therefore holds the manager through self,
    // copies the values and turns the string view of the notification name into a string of its
    // own, since the view's characters may be gone by then.
    context->perform([this, self = shared_from_this(), context, members, name, title, expiration,
                      isPodcast, isPlaylist, firstWrite,
                      notification = std::string(notificationName), userInfo,
                      done = std::exchange(unwritten.done, nullptr)] {
        const SaveDone finished{done};
        // The system name identifies the list, so a repeated answer updates the list with that
        // name.
        const Predicate listPredicate =
            Predicate::predicateWithFormat("systemName == %@", {Value(name)});
        auto list = entity("StationList", listPredicate, context, true);
        if (!list) return;
        list->setValueForKey("expirationDate", expiration);
        list->setValueForKey("systemName", Value(name));
        // The system name stands in when the answer has no title.
        list->setValueForKey("name", title.isString() ? title : Value(name));
        list->setValueForKey("fetched", Value(true));

        const auto& entries = members.arrayValue();
        if (entries.empty())
            modelLog().debug(fmt("API Warning. Station list empty. '%@' has no elements.", {name}));

        // Matches are deleted when they are absent from the new answer. With a, b and c stored and
        // only b and c in the answer, a goes, provided it carries both flags. An empty answer
        // removes all flagged matches.
        if (name == kBundesliga) {
            foundation::Array ids;
            for (const auto& e : entries)
                ids.push_back(entityManagerListsOrNil(entityManagerListsAt(e, "id")));
            modelLog().debug("Deleting outdated Bundesliga matches");
            for (const auto& gone :
                 itemsForEntity("Station",
                                Predicate::predicateWithFormat(
                                    "isFromCMS = %@ && isBundesliga = %@ && not (subdomain in %@)",
                                    {true, true, Value(std::move(ids))}),
                                context))
                context->deleteObject(gone);
        }

        // Collected in the order of the answer and written to the list in one step after the loop.
        std::vector<store::ManagedObjectPtr> stations;
        foundation::Array playlistIds;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Value& e = entries[i];
            std::string id = entityManagerListsAt(e, "id").isString()
                                 ? entityManagerListsAt(e, "id").string()
                                 : std::string();
            if (isPlaylist) {
                // Playlists get an id built from a field of the entry, whatever the entry's own id
                // says: a value of 42 gives "playlist_42". The prefix also sets them apart from
                // plain station ids.
                id = "playlist_" + entityManagerListsAt(e, "accengageStaticList").stringValue();
                // Recorded before the skip below. Otherwise the playlists left out of the first
                // pass would look removed, and the cleanup after the loop would delete them.
                playlistIds.emplace_back(id);
                // The first answer writes only what the first screen shows.
                if (firstWrite && i >= 3) continue;
            }
            // Stays empty unless the field is a number, and then the lookup below gets no date at
            // all.
            const Value lastModified = dateFromSeconds(entityManagerListsAt(e, "lastModified"));
            auto station = stationWithSubdomain(
                id, context, true, false,
                lastModified.isDate() ? std::optional<foundation::Date>(lastModified.date())
                                      : std::nullopt,
                false, isPodcast ? kTypePodcast : kTypeRadio);
            // One entry without a station is left out; the rest of the list is still written.
            if (!station) {
                modelLog().debug("No station to add to list");
                continue;
            }
            station->setValueForKey("isPodcastStation", Value(isPodcast));
            station->setValueForKey(
                "logo100x100", entityManagerListsOrNil(entityManagerListsAt(e, "logo100x100")));
            // Outside the Bundesliga list the flag is set to false, which also takes the station
            // out of reach of the match cleanup above.
            if (name == kBundesliga)
                writeFootballFields(station, e, id);
            else
                station->setValueForKey("isBundesliga", Value(false));
            writeImageBackups(station, e, id);
            station->setValueForKey(
                "logo300x300", entityManagerListsOrNil(entityManagerListsAt(e, "logo300x300")));
            station->setValueForKey(
                "logo1200x1200", entityManagerListsOrNil(entityManagerListsAt(e, "logo1200x1200")));
            station->setValueForKey("lastModified", lastModified);
            station->setValueForKey("name",
                                    entityManagerListsOrNil(entityManagerListsAt(e, "name")));
            if (isPlaylist) {
                // A description of JSON null keeps the stored text, whereas a null in the four
                // fields after it clears the stored value.
                if (!entityManagerListsAt(e, "description").isJsonNull())
                    station->setValueForKey("descriptionText",
                                            entityManagerListsAt(e, "description"));
                for (const char* key :
                     {"subTitle", "accengageStaticList", "updates", "descriptionHeadline"})
                    station->setValueForKey(key,
                                            entityManagerListsOrNil(entityManagerListsAt(e, key)));
                station->setValueForKey("isPlaylist", Value(true));
                // The index counts from zero over the whole answer, so the three playlists of the
                // first pass already have their final positions.
                station->setValueForKey("playlistPosition", Value(i));
                // Only URLs that are really there are written, so a size the answer leaves blank
                // does not change in this loop.
                for (const auto& key : logoKeys())
                    if (auto url = nonEmptyString(entityManagerListsAt(e, key)); !url.empty())
                        station->setValueForKey(key, Value(url));
                // The playlist itself is saved before its contents are looked up. The links made
                // below are written by the next save, either that of the following playlist or the
                // one at the end of the block.
                saveLocalContext(context);
                std::vector<store::ManagedObjectPtr> podcasts;
                for (const auto& podcastId : stringArray(entityManagerListsAt(e, "podcasts")))
                    if (auto p = stationWithSubdomain(podcastId, context, true, false, std::nullopt,
                                                      false, kTypePodcast))
                        podcasts.push_back(p);
                // Replaces the earlier links, so a podcast that left the playlist disappears from
                // it; an empty vector clears them all.
                station->mutableOrderedSetValueForKey("playlistPodcasts").setArray(podcasts);
                // Episodes are taken from the answer only when no podcast was linked. A playlist
                // with podcasts is a dynamic one, and updateEpisodesForDynamicPodcastPlaylist
                // fills in its episodes.
                if (podcasts.empty()) {
                    std::vector<store::ManagedObjectPtr> episodes;
                    for (const auto& episodeId : stringArray(entityManagerListsAt(e, "episodes")))
                        if (auto ep = episodeForId(episodeId, true, false, context))
                            episodes.push_back(ep);
                    station->mutableOrderedSetValueForKey("playlistEpisodes").setArray(episodes);
                }
            }
            // A station named twice in the answer keeps its first place and is listed once.
            if (std::find(stations.begin(), stations.end(), station) == stations.end())
                stations.push_back(station);
        }
        // Sets membership and order together; stations that are no longer in the answer leave the
        // list but are not deleted by this step.
        list->mutableOrderedSetValueForKey("stations").setArray(stations);

        // Works from the ids of the complete answer, including entries the first pass skipped, so
        // only playlists the answer no longer names are deleted.
        if (isPlaylist) {
            modelLog().debug("Deleting removed playlists");
            for (const auto& gone : itemsForEntity(
                     "Station",
                     Predicate::predicateWithFormat("isPlaylist = %@ && not (subdomain in %@)",
                                                    {true, Value(std::move(playlistIds))}),
                     context))
                context->deleteObject(gone);
        }
        // The notification follows the save, so that observers who fetch on hearing it find the
        // new list.
        saveLocalContext(context);
        enqueueNotificationCoalescedOnName(notification, userInfo);
    });
}

// Fixes the list name, the notification and both switches, so that playlists always take the
// two-pass route of saveStationList.
void EntityManager::savePlaylists(const Value& answer, std::optional<std::string> urlString,
                                  std::function<void()> done) {
    saveStationList(answer, "PLAYLIST_PODCASTS", "PlaylistPodcastsSaved", Value(), true, true,
                    std::move(urlString), std::move(done));
}

// Runs the second pass. The kept text is still in the defaults at this point, and saveStationList
// finds it there, removes it and writes the full set. With nothing kept there is nothing to do.
void EntityManager::saveLazyLoadedPlaylists() {
    const Value kept = keptPlaylists();
    if (kept.isNil()) return;
    const Value url = entityManagerListsDefaults().objectForKey(kLazyPlaylistsURL);
    savePlaylists(kept, url.isString() ? std::optional<std::string>(url.string()) : std::nullopt);
}

// Counts the stations flagged as playlists, which after a first pass alone can be fewer than the
// answer named.
std::size_t EntityManager::podcastPlaylistsCount() {
    const std::size_t count = fetchElementCountForEntity(
        "Station", Predicate::predicateWithFormat("isPlaylist == %@", {true}));
    modelLog().debug(fmt("Number of playlists on device: %@", {count}));
    return count;
}

// Only a playlist that has linked podcasts matches. One made of fixed episodes keeps the episodes
// that saveStationList gave it.
void EntityManager::updateEpisodesForDynamicPodcastPlaylist(std::string_view playlistId) {
    auto context = mainContext();
    if (!context) return;
    ObjectList playlists;
    context->performAndWait([&] {
        playlists =
            itemsForEntity("Station",
                           Predicate::predicateWithFormat(
                               "isPlaylist == %@ && playlistPodcasts.@count > 0 && subdomain == %@",
                               {true, Value(playlistId)}),
                           context);
    });
    // Queued separately from the fetch, so the caller does not wait for the episode lookups. The
    // captured self keeps the manager alive until they are done.
    context->perform([this, self = shared_from_this(), context, playlists] {
        for (const auto& playlist : playlists) {
            modelLog().debug(
                fmt("Updating dynamic playlist for %@", {playlist->valueForKey("subdomain")}));
            // Takes at most one episode per podcast, in the order of the podcasts. With three
            // podcasts of which the second has no episode, the playlist ends up with two.
            std::vector<store::ManagedObjectPtr> newest;
            for (const auto& podcast : playlist->objectsValueForKey("playlistPodcasts"))
                if (auto episode = latestEpisodeForPodcastSubdomain(
                        podcast->valueForKey("subdomain").stringValue()))
                    newest.push_back(episode);
            playlist->mutableOrderedSetValueForKey("playlistEpisodes").setArray(newest);
        }
        // The save comes first, so that observers of the notification read the new episodes.
        saveContext();
        enqueueNotificationCoalescedOnName("EpisodesForPodcastPlaylistsUpdated");
    });
}

// Saves the stations, then rewrites the local ranks in a private context, and finally compares the
// country the server sees with the one remembered from the last answer.
void EntityManager::saveLocalStations(const Value& answer, std::string_view urlString) {
    // Stamped before anything can fail, so the date tells when the last answer came in, not
    // whether it was stored.
    entityManagerListsDefaults().setObject(Value(foundation::Clock::current().now()),
                                           "latestLocalsRefreshDate");
    auto context = createPrivateContext();
    if (!context) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@",
                             {"saveLocalStations:urlString:"}));
        return;
    }
    const Value& records = entityManagerListsAt(answer, "playables");
    saveStations(records, false, urlString);
    Value country;
    // Waits for the block, because the country found inside it is needed right after.
    context->performAndWait([&] {
        if (!records.isArray()) return;
        const auto& list = records.arrayValue();
        // The old ranks are cleared only when new ones will follow, so an empty answer leaves the
        // previous local stations in place.
        if (!list.empty())
            changeStationAttribute("local", Value(0),
                                   Predicate::predicateWithFormat("local > %@", {0}), context);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Value& r = list[i];
            // The first record that names a country decides for the whole answer; later ones are
            // not looked at.
            if (country.isNil() &&
                !entityManagerListsOrNil(entityManagerListsAt(r, "country")).isNil())
                country = entityManagerListsAt(r, "country");
            const Value lastModified = dateFromSeconds(entityManagerListsAt(r, "lastModified"));
            auto station = stationWithSubdomain(
                entityManagerListsAt(r, "id").stringValue(), context, true, false,
                lastModified.isDate() ? std::optional<foundation::Date>(lastModified.date())
                                      : std::nullopt,
                false, kTypeRadio);
            // Ranks start at 1 because 0 means not local: the first record gets 1, the fifth gets
            // 5, and the reset above looks for values over 0.
            if (station) station->setValueForKey("local", Value(i + 1));
        }
    });
    saveLocalContext(context);

    const Value current = entityManagerListsDefaults().objectForKey("TNRCurrentCountry");
    // Besides two different values, a missing one on either side counts as a change. The first
    // answer on a device therefore always takes this path, and so does an answer without any
    // country.
    if (current.isNil() || country.isNil() || current != country) {
        modelLog().debug(fmt("Server sees a country change from '%@' to '%@'", {current, country}));
        auto& analytics = TNRAnalyticsHelper::sharedInstance();
        if (analytics.isDebugRunOrTestDevice())
            analytics.speak(
                "Server sees a country change. I reset the API throttling and also refresh the "
                "recently played stations.",
                true, "TNRAnalyticsPlayFeedback");
        // The throttling is reset first, so that the refresh of the played stations is not held
        // back by requests made under the old country.
        RadioRestAPI::sharedInstance().resetThrottlingForAllURLs();
        RadioRestAPI::sharedInstance().refreshPlayedStations();
    }
    // With no country in the answer the remembered one is removed, so the next answer counts as a
    // change again.
    if (country.isNil())
        entityManagerListsDefaults().removeObjectForKey("TNRCurrentCountry");
    else
        entityManagerListsDefaults().setObject(country, "TNRCurrentCountry");
    enqueueNotificationCoalescedOnName("LocationUpdateSaved");
}

// The answer here is the bare array, so it is wrapped in the dictionary shape that
// saveLocalStations reads its records from.
void EntityManager::saveLocalFamilies(const Value& answer, std::string_view urlString) {
    saveLocalStations(Value::dictionary({{"playables", answer}}), urlString);
    // Asked after the stations are saved, since the families are derived from the local radios.
    // When there are none, an empty array is passed.
    RadioRestAPI::sharedInstance().fetchPodcastForRadioFamilies(
        familiesOfLocalRadios().value_or(foundation::Array{}), 26);
}

// What the now-playing writer last read or wrote per station, valid while no other save has
// touched a station's title since: the poll repeats every half minute and mostly brings the
// same titles, and an answer that changes nothing needs no context, worker or fetch.
struct EntityManager::StoredTitles {
    // Guards the store, the titles, the epoch and the writer. It is taken only for short stretches
    // and must not be held during a save, because the observer takes it on the saving thread.
    std::mutex mutex;
    // Tells which store the titles were read from; a weak pointer, so the cache does not keep a
    // replaced store alive.
    std::weak_ptr<store::Store> store;
    std::map<std::string, std::string, std::less<>> titles;
    // Counts the saves that dropped the titles: the writer keeps what it read only when none
    // came between its reads and its save.
    std::uint64_t epoch = 0;
    // The writer's context while it runs: its own save is what it records.
    const void* writer = nullptr;
    // One writer at a time, so that an older answer never records over a newer one.
    std::mutex writing;

    // Call it with the mutex held. Raising the epoch matters as much as clearing the map: it tells
    // a writer already under way that what it read may be out of date.
    void forget() {
        titles.clear();
        ++epoch;
    }

    // Any other save that inserts, deletes or retitles a station may change a stored title.
    static bool touchesTitles(const store::ContextChanges& changes) {
        // Changes to other kinds of object are ignored, so saving an episode, for instance, leaves
        // the titles in place.
        auto station = [](const store::ManagedObjectID& id) {
            return id.entityName() == "Station";
        };
        // A new or deleted station counts whatever its attributes are, since the cached entry may
        // no longer match what a lookup would find.
        if (std::any_of(changes.inserted.begin(), changes.inserted.end(), station) ||
            std::any_of(changes.deleted.begin(), changes.deleted.end(), station))
            return true;
        // An update matters only when nowPlaying is among the changed keys. If no keys are listed
        // for a station, the change is taken to include the title, which costs one extra fetch at
        // worst.
        for (const auto& id : changes.updated) {
            if (!station(id)) continue;
            const auto keys = changes.changedKeys.find(id);
            if (keys == changes.changedKeys.end() ||
                std::find(keys->second.begin(), keys->second.end(), "nowPlaying") !=
                    keys->second.end())
                return true;
        }
        return false;
    }
};

// Has to run before the first saveNowPlaying, which uses the cache without testing the pointer.
void EntityManager::observeStoredTitles() {
    storedTitles_ = std::make_shared<StoredTitles>();
    // The observer holds the cache weakly, so a notification arriving after the manager has let go
    // of it finds nothing and returns.
    std::weak_ptr<StoredTitles> weak = storedTitles_;
    // On the saving thread, before the save returns: a writer that read before it sees it.
    storedTitlesObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
        store::ContextDidSaveNotification, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [weak](const foundation::Notification& n) {
            auto cache = weak.lock();
            if (!cache) return;
            // The pointer form of any_cast gives null for an unexpected type instead of throwing,
            // and the last test below treats that null as a reason to forget.
            const auto* changes =
                std::any_cast<std::shared_ptr<const store::ContextChanges>>(&n.object);
            std::lock_guard lock(cache->mutex);
            // The writer records its own titles, so its save must not drop them. Between writes
            // the writer is null, and the first test keeps a notification without a sender from
            // matching it.
            if (n.sender != nullptr && n.sender == cache->writer) return;
            if (!changes || !*changes || StoredTitles::touchesTitles(**changes)) cache->forget();
        });
}

// Compares the answer with the cached titles first and returns when nothing moved. Otherwise a
// private context writes the new titles, the cache takes over what was read, and the stations that
// changed are announced.
void EntityManager::saveNowPlaying(const Value& answer, const Value& /*forStations*/) {
    if (!answer.isArray()) return;
    // Copied once, so that the block can later tell whether the cache still belongs to the store
    // this answer was checked against.
    auto coordinator = coordinator_;
    {
        auto& cache = *storedTitles_;
        std::lock_guard lock(cache.mutex);
        // After a change of store the titles describe the wrong data, and without a store they
        // describe none, so both cases start from an empty cache.
        if (cache.store.lock() != coordinator || !coordinator) {
            cache.forget();
            cache.store = coordinator;
        }
        // Entries without a title ask for no change and count as unchanged, and so does an empty
        // answer. With A at "X" and B at "Y" cached, an answer of A "X" and B "Z" fails the test
        // at B and goes on to the write.
        const bool unchanged = std::all_of(
            answer.arrayValue().begin(), answer.arrayValue().end(), [&](const Value& entry) {
                const std::string title = nonEmptyString(entityManagerListsAt(entry, "title"));
                if (title.empty()) return true;
                const auto known =
                    cache.titles.find(entityManagerListsAt(entry, "stationId").stringValue());
                return known != cache.titles.end() && known->second == title;
            });
        if (unchanged) return;
    }
    auto context = createPrivateContext();
    if (!context) return;
    context->perform([this, self = shared_from_this(), context, answer, coordinator] {
        auto& cache = *storedTitles_;
        // Held until the block ends, so a second answer starts its reads only after the first has
        // recorded its titles. The order is this lock first and the cache mutex inside it, never
        // the other way round.
        std::lock_guard writing(cache.writing);
        std::uint64_t epoch = 0;
        {
            // The writer and the epoch are set and read under one lock, so no save by another
            // context can slip in between them unnoticed.
            std::lock_guard lock(cache.mutex);
            cache.writer = context.get();
            epoch = cache.epoch;
        }
        // read collects each station whose title is known after this pass, moved only those whose
        // title differs. In the example above, read holds A and B while moved holds just B.
        foundation::Array moved;
        std::map<std::string, std::string, std::less<>> read;
        for (const auto& entry : answer.arrayValue()) {
            const std::string title = nonEmptyString(entityManagerListsAt(entry, "title"));
            if (title.empty()) continue;
            const std::string subdomain = entityManagerListsAt(entry, "stationId").stringValue();
            auto radio = stationWithSubdomain(subdomain, context, kTypeRadio);
            // A station that is not found is left out of read as well, so it stays unknown to the
            // cache and the next poll looks for it again.
            if (!radio) continue;
            read[subdomain] = title;
            // Skipping equal titles keeps the context free of changes that would be saved and
            // announced for nothing.
            if (radio->valueForKey("nowPlaying") == Value(title)) continue;
            radio->setValueForKey("nowPlaying", Value(title));
            moved.emplace_back(subdomain);
        }
        // The cache mutex is free here on purpose: the save posts its notification on this thread,
        // and the observer locks that mutex.
        saveLocalContext(context);
        // A failed save leaves its changes behind: the disk does not hold these titles.
        bool saved = true;
        context->performAndWait([&] { saved = !context->hasChanges(); });
        {
            // The writer is cleared whether or not the save worked. The titles are recorded only
            // if it did, the store is still the same and the epoch has not moved: if it was 4 at
            // the start and another save made it 5, nothing is kept and the next poll reads again.
            std::lock_guard lock(cache.mutex);
            cache.writer = nullptr;
            if (saved && cache.epoch == epoch && cache.store.lock() == coordinator)
                for (auto& [subdomain, title] : read) cache.titles[subdomain] = std::move(title);
        }
        // The poll repeats while a list is shown and mostly brings the same titles: its
        // observers reload their rows, which is only worth it for the stations whose title
        // moved on, and only in the lists that show them.
        // Each announcement names its own stations: coalesced, a second poll's stations would
        // be dropped and their lists keep the old titles.
        if (moved.empty()) return;
        enqueueNotification("NowPlayingSaved", foundation::NotificationNoCoalescing,
                            Value::dictionary({{"stationIds", Value(std::move(moved))}}));
    });
}

// Writes the stations of the answer in a private context and then has the ranks worked out again
// from their play dates.
void EntityManager::saveRecentStations(const Value& answer) {
    auto context = createPrivateContext();
    if (!context || !answer.isArray()) return;
    context->perform([this, self = shared_from_this(), context, answer] {
        for (const auto& entry : answer.arrayValue()) {
            const Value& modified = entityManagerListsAt(entry, "lastModified");
            // A modification date that is not a string is passed on as absent instead of as an
            // empty text.
            const auto lastModified = Formatter::dateForLastModifiedStringWithZeros(
                modified.isString() ? std::optional<std::string_view>(modified.string())
                                    : std::nullopt);
            const std::string subdomain = entityManagerListsAt(entry, "subdomain").stringValue();
            auto radio = stationWithSubdomain(subdomain, context, true, true, lastModified, false,
                                              kTypeRadio);
            if (!radio) continue;
            radio->setValueForKey("name",
                                  entityManagerListsOrNil(entityManagerListsAt(entry, "name")));
            radio->setValueForKey("subdomain", Value(subdomain));
            radio->setValueForKey("lastPlayed", Value(foundation::Clock::current().now()));
        }
        // Saved before the ranks are updated, because the ranks are worked out from the stored
        // dates.
        saveLocalContext(context);
        // The recency ranks follow the new play dates.
        updateLastPlayedPositions();
    });
}

void EntityManager::saveShortlistStations(const Value& answer) {
    // Each pair maps a field of the answer to the defaults key its list is kept under.
    const std::pair<const char*, const char*> radio[] = {{"languages", "top_radioLanguages"},
                                                         {"topics", "top_radioTopics"},
                                                         {"genres", "top_radioGenres"},
                                                         {"countries", "top_radioCountries"},
                                                         {"cities", "top_radioCities"}};
    const std::pair<const char*, const char*> podcast[] = {{"languages", "top_podcastLanguages"},
                                                           {"categories", "top_podcastCategories"}};
    // The keys parameter is generic because the two tables differ in length, five pairs against
    // two, and so have different array types.
    auto store = [](const Value& group, const auto& keys) {
        for (const auto& [key, defaultsKey] : keys) {
            // A list the answer gives as JSON null is removed from the defaults, so an outdated
            // one does not remain.
            const Value v = entityManagerListsOrNil(entityManagerListsAt(group, key));
            if (v.isNil())
                entityManagerListsDefaults().removeObjectForKey(defaultsKey);
            else
                entityManagerListsDefaults().setObject(v, defaultsKey);
        }
    };
    store(entityManagerListsAt(answer, "radio"), radio);
    store(entityManagerListsAt(answer, "podcast"), podcast);
    enqueueNotificationCoalescedOnName("ShortListsUpdated");
}

// Keeps the raw answer in the defaults, saves it as a station list, and then stores the family of
// each radio that has an id. The callback goes along with the list save alone.
void EntityManager::saveAdfreeRadios(const Value& answer, std::function<void()> done) {
    entityManagerListsDefaults().setObject(answer, "AdfreeRadios");
    saveStationList(answer, "AdfreeRadios", "AddfreeRadiosUpdated", Value(), false, false,
                    std::nullopt, std::move(done));
    const Value& playables = entityManagerListsAt(answer, "playables");
    if (playables.isArray())
        for (const auto& record : playables.arrayValue())
            if (auto id = nonEmptyString(entityManagerListsAt(record, "id")); !id.empty())
                saveFamilyStations(answer, id, "");
    // The list save was given the same notification name and posts it after its own write, so
    // observers can hear of one answer more than once.
    enqueueNotificationCoalescedOnName("AddfreeRadiosUpdated");
}

// Stores the teaser as it came and requests the podcasts it points to; items without a playable id
// are left out of the request.
void EntityManager::savePodcastTeaser(const Value& answer) {
    entityManagerListsDefaults().setObject(answer, "PodcastTeaser");
    std::vector<std::string> ids;
    const Value& items = entityManagerListsAt(answer, "items");
    if (items.isArray())
        for (const auto& item : items.arrayValue())
            if (auto id = nonEmptyString(entityManagerListsAt(item, "playableId")); !id.empty())
                ids.push_back(id);
    RadioRestAPI::sharedInstance().fetchStationsForSubdomains(ids, kTypePodcast);
    enqueueNotificationCoalescedOnName("PodcastTeaserUpdated");
}

void EntityManager::prefetchPodcastsInPlaylists(std::size_t chunkSize,
                                                const std::vector<std::string>& podcastIDs) {
    // A chunk of zero would never move the loop forward.
    if (chunkSize == 0) return;
    for (std::size_t start = 0; start < podcastIDs.size(); start += chunkSize) {
        // The last chunk is cut to what is left: 25 ids in chunks of 10 are requested as 10, 10
        // and 5.
        const auto end = std::min(podcastIDs.size(), start + chunkSize);
        RadioRestAPI::sharedInstance().fetchStationsForSubdomains(
            {podcastIDs.begin() + static_cast<std::ptrdiff_t>(start),
             podcastIDs.begin() + static_cast<std::ptrdiff_t>(end)},
            kTypePodcast);
    }
}

// Looks up the podcasts and episodes that the playlists name in a private context, saves, and then
// requests the episode data in portions.
void EntityManager::preCreateEntitiesContainedInPlaylists(const Value& playlists) {
    auto context = createPrivateContext();
    if (!context) return;
    std::vector<std::string> episodeIds;
    context->performAndWait([&] {
        // Takes either the bare array of playlists or the dictionary that carries it under
        // "playables".
        const Value& list =
            playlists.isArray() ? playlists : entityManagerListsAt(playlists, "playables");
        if (!list.isArray()) return;
        for (const auto& playlist : list.arrayValue()) {
            // The returned objects are dropped: the lookups are made for what they leave in the
            // context, which the save below writes.
            for (const auto& id : stringArray(entityManagerListsAt(playlist, "podcasts")))
                stationWithSubdomain(id, context, true, false, std::nullopt, false, kTypePodcast);
            for (const auto& id : stringArray(entityManagerListsAt(playlist, "episodes"))) {
                episodeForId(id, true, false, false, context);
                episodeIds.push_back(id);
            }
        }
    });
    // Saved before the requests go out, so that the stored objects are in place when the answers
    // come in.
    saveLocalContext(context);
    // Requests at most 100 ids at a time, so 250 episodes make three requests of 100, 100 and 50,
    // and no episodes make none.
    for (std::size_t start = 0; start < episodeIds.size(); start += 100) {
        const auto end = std::min(episodeIds.size(), start + 100);
        RadioRestAPI::sharedInstance().fetchEpisodesForIds(
            {episodeIds.begin() + static_cast<std::ptrdiff_t>(start),
             episodeIds.begin() + static_cast<std::ptrdiff_t>(end)});
    }
}

// Both ends are included and may be given in either order: 9 and 3 give a number from 3 to 9.
// Without the swap the distribution's precondition would be broken.
unsigned EntityManager::randomNumberBetween(unsigned low, unsigned high) {
    if (high < low) std::swap(low, high);
    // Each thread has its own engine, seeded on first use, so calls from several threads share no
    // state and need no lock.
    static thread_local std::mt19937 engine{std::random_device{}()};
    return std::uniform_int_distribution<unsigned>(low, high)(engine);
}

}  // namespace tunora
