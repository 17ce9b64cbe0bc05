// The listener's collections, recents and play state as plain values in the standard user
// defaults (which the application delegate carries on to the cloud store and the app
// group), the user-settings copy in the app group and the recent logos for the widget.
#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/CatalogueLog.h"
#include "catalogue/EntityManager.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/StringFormat.h"
#include "foundation/UserDefaults.h"
#include "playback/Player.h"
#include "playback/WidgetContentLoader.h"
#include "shell/TNRAppDelegate.h"
#include "store/ContextChanges.h"
#include "store/EntityDescription.h"
#include "store/FetchRequest.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/ManagedObjectID.h"
#include "store/MutableOrderedSet.h"
#include "store/Predicate.h"

namespace tunora {

using foundation::Value;

namespace {

using catalogue_log::fmt;
using catalogue_log::modelLog;

// The first two cap the recents written to the user defaults, the third the stations fetched for
// the widget. That fetch limit applies before stations without a subdomain or a logo are dropped,
// so the widget can receive fewer than four.
constexpr std::size_t kRecentStationsLimit = 20;
constexpr std::size_t kRecentEpisodesLimit = 100;
constexpr std::size_t kWidgetStationsLimit = 4;
constexpr std::size_t kPushBatch = 100;

// checkedMirrorValue answers null for a key it does not know, so each collection key below has to
// stand here too; otherwise keptCollections would never count that list as kept.
const char* const kStringListKeys[] = {"RadioFavoriteSubdomains", "PodcastFavoriteSubdomains",
                                       "EpisodesUserPlaylistIds", "PodcastPushSubdomains",
                                       "recentStationsSubdomains"};

// The listener's collections, in the order of the collection bits.
const char* const kCollectionKeys[] = {"RadioFavoriteSubdomains", "PodcastFavoriteSubdomains",
                                       "EpisodesUserPlaylistIds", "PodcastPushSubdomains"};

bool isStringListKey(std::string_view key) {
    for (const char* k : kStringListKeys)
        if (key == k) return true;
    return false;
}

// Reads live objects, so the caller must be inside performAndWait of their context. The order of
// the objects is kept, and those with an absent or empty key are skipped.
Value stringsOf(const std::vector<ManagedObjectPtr>& objects, const char* key) {
    foundation::Array out;
    for (const auto& object : objects) {
        const Value v = object->valueForKey(key);
        if (v.isString() && !v.string().empty()) out.push_back(v);
    }
    return Value(std::move(out));
}

// Takes the vector by value because the strings are moved out of it; keysOf hands over its own
// vector and does not touch it afterwards.
Value stringsOf(std::vector<Value> values) {
    foundation::Array out;
    for (auto& v : values)
        if (v.isString() && !v.string().empty()) out.push_back(std::move(v));
    return Value(std::move(out));
}

using IDSet = std::unordered_set<store::ManagedObjectID, store::ManagedObjectIDHash>;

bool isEntity(const store::ManagedObjectID& id, std::string_view name) {
    return id.entity() && id.entity()->name() == name;
}

}  // namespace

// The collections are written out after every change of one of them. A member's key is read
// from the store once (as a value: thousands of favourites make no object) and kept until a
// change of the store names that member; the push subscriptions are fetched again only
// after a change of a station. So adding one favourite to thousands reads one key.
struct EntityManager::MirrorCache {
    using Keys = std::unordered_map<store::ManagedObjectID, Value, store::ManagedObjectIDHash>;

    // Guards all the fields below: apply runs on whichever thread posted the change, while
    // saveFavoritesToUserDefaultsAndCloud reads on the main context. The mutex is not recursive,
    // so code that holds it must not save or do anything else that posts a store change on the
    // same thread, or apply would block on it.
    std::mutex mutex;
    // What the keys were read in: another context or store knows other rows by these IDs.
    std::weak_ptr<store::ManagedObjectContext> context;
    // Weak, so the cache does not keep a replaced context or store alive. The pointers are
    // compared with the current ones before each use, and a difference empties the whole cache.
    std::weak_ptr<store::Store> store;
    Keys subdomains;  // of stations and podcasts
    Keys episodeIds;
    std::optional<Value> push;

    // Takes no lock itself; the caller must already hold the mutex.
    void forget() {
        subdomains.clear();
        episodeIds.clear();
        push.reset();
    }

    // A saved or merged change of any context.
    void apply(const store::ContextChanges& changes) {
        std::lock_guard lock(mutex);
        // Erases from both maps without asking for the entity, since erasing an absent ID does
        // nothing. A station also drops the push list: that is kept as one finished value, from
        // which a single member cannot be taken out.
        auto gone = [&](const store::ManagedObjectID& id) {
            subdomains.erase(id);
            episodeIds.erase(id);
            if (isEntity(id, "Station")) push.reset();
        };
        // An inserted row may carry the key of a deleted one.
        for (const auto& id : changes.inserted) gone(id);
        for (const auto& id : changes.deleted) gone(id);
        for (const auto& id : changes.updated) {
            // An updated row without an entry in changedKeys counts as changed in every key, so a
            // stale value cannot survive for want of detail. For example, a station listed with
            // only "lastPlayed" leaves the cache as it is, one with "pushNewEpisodes" drops the
            // push list but keeps its subdomain, and one with no entry drops both.
            const auto keys = changes.changedKeys.find(id);
            auto changed = [&](std::string_view key) {
                return keys == changes.changedKeys.end() ||
                       std::find(keys->second.begin(), keys->second.end(), key) !=
                           keys->second.end();
            };
            if (isEntity(id, "Station")) {
                if (changed("subdomain")) subdomains.erase(id);
                if (changed("subdomain") || changed("pushNewEpisodes")) push.reset();
            } else if (isEntity(id, "PodcastEpisode") && changed("id")) {
                episodeIds.erase(id);
            }
        }
    }

    // The members' keys in order, the empty and absent ones left out. Only saved members
    // without unsaved changes of the context are kept (another value may still come of the
    // others).
    static Value keysOf(store::ManagedObjectContext& context,
                        const std::optional<store::MutableOrderedSet>& set, const char* key,
                        Keys& known, const IDSet& unsaved) {
        // An absent set gives an empty array rather than null, so the caller handles it like a
        // list without members.
        if (!set) return Value(foundation::Array{});
        const auto ids = set->objectIDs();
        // Filled by position, so that the members' order survives although the known keys come
        // first and the rest in one batch. With members A, B, C of which only B is unknown, unread
        // is [B] and at is [1]; values 0 and 2 come from the cache and the value read for B goes
        // to place 1.
        std::vector<Value> values(ids.size());
        std::vector<store::ManagedObjectID> unread;
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // A member with unsaved changes is treated as unknown even if its key is cached,
            // because the cached key may differ from what the context now holds.
            auto it = unsaved.count(ids[i]) ? known.end() : known.find(ids[i]);
            if (it != known.end()) {
                values[i] = it->second;
            } else {
                unread.push_back(ids[i]);
                at.push_back(i);
            }
        }
        if (!unread.empty()) {
            auto read = context.valuesForKey(unread, key);
            // Bounded by both sizes, so a shorter answer leaves the remaining places without a
            // string, and stringsOf drops them at the end.
            for (std::size_t j = 0; j < read.size() && j < at.size(); ++j) {
                const auto& id = unread[j];
                // A temporary ID is replaced when the object is saved, so an entry under it would
                // never be found again. An empty string is cached like any other and only left out
                // of the result; a value that is no string is not cached and is read again next
                // time.
                if (read[j].isString() && !id.isTemporaryID() && !unsaved.count(id))
                    known.emplace(id, read[j]);
                values[at[j]] = std::move(read[j]);
            }
        }
        // Members that left the lists are not kept longer than the lists' own size.
        if (known.size() > 2 * ids.size() + 64) {
            Keys current;
            for (const auto& id : ids)
                if (auto it = known.find(id); it != known.end()) current.emplace(*it);
            known.swap(current);
        }
        return stringsOf(std::move(values));
    }
};

namespace {

// One recently played episode as stored; null when it cannot be identified again.
Value recentEpisodeDictionary(const ManagedObjectPtr& episode, foundation::Date now) {
    // The id and the parent's subdomain are what identify an episode later, so without either of
    // them there is no entry. Every other field gets a default instead, which means each stored
    // dictionary has the same keys.
    const Value id = episode->valueForKey("id");
    if (!id.isString() || id.string().empty()) return Value();
    Value parentId = episode->valueForKey("parentId");
    if (!parentId.isString() || parentId.string().empty()) {
        // An episode without its own parentId takes the subdomain of the station it belongs to.
        auto podcast = episode->objectValueForKey("station");
        parentId = podcast ? podcast->valueForKey("subdomain") : Value();
        if (!parentId.isString() || parentId.string().empty()) return Value();
    }
    auto text = [&](const char* key) {
        const Value v = episode->valueForKey(key);
        return v.isString() ? v : Value("");
    };
    // A missing date becomes the moment of the export. The caller passes one moment for the whole
    // list, so all episodes lacking a date get the same one.
    auto date = [&](const char* key) {
        const Value v = episode->valueForKey(key);
        return v.isDate() ? v : Value(now);
    };
    const Value position = episode->valueForKey("lastPlayedPosition");
    return Value::dictionary({
        {"id", id},
        {"parentId", parentId},
        {"contentDescription", text("contentDescription")},
        {"duration", text("duration")},
        {"streamURL", text("streamURL")},
        {"title", text("title")},
        {"published", date("published")},
        {"lastPlayed", date("lastPlayed")},
        {"lastPlayedPosition", position.isNumber() ? position : Value(0)},
        {"hiddenInRecent", Value(episode->valueForKey("hiddenInRecent").boolValue())},
    });
}

// The recent-episode dictionary with its fields checked; null without a usable id.
Value checkedRecentEpisode(const Value& item) {
    // Only the id is required here. Another field that is absent or of the wrong type is left out
    // by itself and the rest of the entry stays, so whoever reads the result must expect missing
    // keys, parentId among them.
    if (!item.isDictionary()) return Value();
    const Value& id = item["id"];
    if (!id.isString() || id.string().empty()) return Value();
    Value out = Value::dictionary({{"id", id}});
    for (const char* key : {"parentId", "contentDescription", "duration", "streamURL", "title"})
        if (item[key].isString()) out.set(key, item[key]);
    for (const char* key : {"published", "lastPlayed"})
        if (item[key].isDate()) out.set(key, item[key]);
    const Value& position = item["lastPlayedPosition"];
    if (position.isInteger() || position.isDouble()) out.set("lastPlayedPosition", position);
    if (item["hiddenInRecent"].isBool()) out.set("hiddenInRecent", item["hiddenInRecent"]);
    return out;
}

// Prefers the 175 logo and falls back to the 100 one; empty data counts as no logo. It reads the
// managed object directly, so it has to run inside performAndWait of the station's context.
std::optional<foundation::Data> logoData(const ManagedObjectPtr& station) {
    for (const char* key : {"logo175x175Data", "logo100x100Data"}) {
        const Value v = station->valueForKey(key);
        if (v.isData() && !v.data().empty()) return v.data();
    }
    return std::nullopt;
}

}  // namespace

// Checks a value by its key before it is used: null means an unknown key or a wrong type. Lists
// are checked item by item, so ["a", 5, ""] becomes ["a"], and an array with nothing usable
// becomes an empty array, not null.
Value EntityManager::checkedMirrorValue(std::string_view key, const Value& value) {
    if (isStringListKey(key)) {
        const auto* items = value.ifArray();
        if (!items) return Value();
        foundation::Array out;
        for (const auto& item : *items)
            if (item.isString() && !item.string().empty()) out.push_back(item);
        return Value(std::move(out));
    }
    if (key == "recentEpisodesMetaData") {
        const auto* items = value.ifArray();
        if (!items) return Value();
        foundation::Array out;
        for (const auto& item : *items) {
            Value checked = checkedRecentEpisode(item);
            if (!checked.isNull()) out.push_back(std::move(checked));
        }
        return Value(std::move(out));
    }
    if (key == "PlayerActiveSubdomain" || key == "PlayerActiveEpisodeId")
        return value.isString() && !value.string().empty() ? value : Value();
    if (key == "PlayerActiveEpisodePlayPosition")
        return value.isInteger() || value.isDouble() ? value : Value();
    return Value();
}

// Must run before the first saveFavoritesToUserDefaultsAndCloud, which uses mirrorCache_ without
// testing it. The observer holds the cache only weakly, so a notification arriving after the cache
// is gone does nothing.
void EntityManager::observeMirroredKeys() {
    mirrorCache_ = std::make_shared<MirrorCache>();
    std::weak_ptr<MirrorCache> weak = mirrorCache_;
    // Saves of every context and merges into the main one, on the thread that made them.
    mirrorObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
        store::ContextObjectsDidChangeNotification, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [weak](const foundation::Notification& n) {
            // The pointer form of any_cast gives null for an object of another type instead of
            // throwing, so such a notification is ignored.
            const auto* changes =
                std::any_cast<std::shared_ptr<const store::ContextChanges>>(&n.object);
            auto cache = weak.lock();
            if (cache && changes && *changes) cache->apply(**changes);
        });
}

// Works in two steps: the four lists are read on the main context, from the cache where it can
// answer, and then each is either written to the defaults or skipped to protect an older copy. The
// cloud copy is asked for last, once the defaults hold the new lists.
void EntityManager::saveFavoritesToUserDefaultsAndCloud() {
    modelLog().debug("iCloud: Saving favorites to user defaults");
    auto main = mainContext();
    if (!main) return;
    Value radios, podcasts, playlist, push;
    main->performAndWait([&] {
        // Taken first: a store without the user's row saves one, and the cache hears of it.
        const auto stations = favoriteStations();
        const auto podcastSet = favoritePodcasts();
        const auto episodes = episodesInUserPlaylist();
        auto& cache = *mirrorCache_;
        std::lock_guard lock(cache.mutex);
        if (cache.context.lock() != main ||
            cache.store.lock() != main->persistentStoreCoordinator()) {
            cache.forget();
            cache.context = main;
            cache.store = main->persistentStoreCoordinator();
        }
        // Unsaved changes of the main context are read each time, never kept.
        IDSet unsaved;
        // Without pending changes the set stays empty and every cached key may be used. The same
        // flag decides about the push list, since an unsaved edit can alter which stations are
        // subscribed without the cache having heard of it.
        const bool hasChanges = main->hasChanges();
        if (hasChanges) {
            for (const auto& object : main->insertedObjects()) unsaved.insert(object->objectID());
            for (const auto& object : main->updatedObjects()) unsaved.insert(object->objectID());
        }
        radios = MirrorCache::keysOf(*main, stations, "subdomain", cache.subdomains, unsaved);
        podcasts = MirrorCache::keysOf(*main, podcastSet, "subdomain", cache.subdomains, unsaved);
        playlist = MirrorCache::keysOf(*main, episodes, "id", cache.episodeIds, unsaved);
        // Leaves only the block; the lists are still written out below.
        if (cache.push && !hasChanges) {
            push = *cache.push;
            return;
        }
        // By key alone, as every favourite podcast may be subscribed.
        store::FetchRequest request("Station");
        request.setPredicate(store::Predicate::predicateWithFormat("pushNewEpisodes = YES"));
        request.setResultType(store::FetchRequest::ResultType::ManagedObjectID);
        request.setFetchBatchSize(kPushBatch);
        auto subscribed = main->executeFetchRequest(request);
        // The empty list of a failed fetch is not put in the cache, so the next call fetches
        // again.
        if (!subscribed) {
            modelLog().debug(fmt("Fetching entity %@ for %@ went wrong %@",
                                 {"Station", request.predicate().predicateFormat(),
                                  subscribed.error().description()}));
            push = Value(foundation::Array{});
            return;
        }
        push = stringsOf(main->valuesForKey(subscribed->objectIDs, "subdomain"));
        if (!hasChanges) cache.push = push;
    });
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const Value lists[] = {radios, podcasts, playlist, push};
    // Bit i stands for kCollectionKeys[i]. Say both favourite lists come back empty, kept is
    // 0b0011 and collectionsHeld_ is 0b0001: the radios were held in this process, so the listener
    // removed them and the empty list is written, while the podcasts were never held and their
    // kept copy stays.
    const unsigned kept = keptCollections(defaults);
    for (std::size_t i = 0; i < std::size(kCollectionKeys); ++i) {
        const unsigned bit = 1u << i;
        if (!lists[i].empty()) {
            collectionsHeld_ |= bit;
        } else if ((kept & bit) && !(collectionsHeld_ & bit)) {
            // Nothing was removed from a list the store never held in this process: it
            // lost the items, and the kept copy is what brings them back.
            modelLog().info(fmt("Keeping %@: the store holds none of them", {kCollectionKeys[i]}));
            continue;
        }
        defaults.setObject(lists[i], kCollectionKeys[i]);
    }
    TNRAppDelegate::sharedInstance().saveFavoritesToCloud();
}

// Counts in the store instead of reading members. The result is also added to collectionsHeld_, so
// a list found here and emptied later is written out as empty rather than taken for lost. The
// table must stay in the order of kCollectionKeys, because its index becomes the bit.
unsigned EntityManager::storedCollections() {
    static const std::pair<const char*, const char*> kNonEmpty[] = {
        {"User", "favoriteStations.@count > 0"},
        {"User", "favoritePodcasts.@count > 0"},
        {"User", "episodePlaylist.@count > 0"},
        {"Station", "pushNewEpisodes = YES"},
    };
    unsigned held = 0;
    for (std::size_t i = 0; i < std::size(kNonEmpty); ++i)
        if (fetchElementCountForEntity(
                kNonEmpty[i].first, store::Predicate::predicateWithFormat(kNonEmpty[i].second)) > 0)
            held |= 1u << i;
    collectionsHeld_ |= held;
    return held;
}

// Each list passes through checkedMirrorValue first, so an array holding nothing but empty strings
// or other types does not count as kept.
unsigned EntityManager::keptCollections(foundation::UserDefaults& defaults) {
    unsigned kept = 0;
    for (std::size_t i = 0; i < std::size(kCollectionKeys); ++i) {
        const Value list =
            checkedMirrorValue(kCollectionKeys[i], defaults.objectForKey(kCollectionKeys[i]));
        if (list.isArray() && !list.empty()) kept |= 1u << i;
    }
    return kept;
}

void EntityManager::saveRecentStationsToUserDefaultsAndCloud() {
    modelLog().debug("iCloud: Saving recent stations to user defaults and cloud");
    Value subdomains;
    auto stations = listRecentlyPlayedRadiosWithLimit(kRecentStationsLimit);
    // The stations are managed objects, so their subdomains are read inside the main context's
    // block.
    if (auto main = mainContext())
        main->performAndWait([&] { subdomains = stringsOf(stations, "subdomain"); });
    else
        subdomains = Value(foundation::Array{});
    foundation::UserDefaults::standardUserDefaults().setObject(subdomains,
                                                               "recentStationsSubdomains");
    TNRAppDelegate::sharedInstance().saveRecentStationsToCloud();
}

void EntityManager::saveRecentEpisodesToUserDefaultsAndCloud() {
    modelLog().debug("iCloud: Saving recent episodes to user defaults and cloud");
    auto episodes = listRecentlyPlayedEpisodesWithLimit(kRecentEpisodesLimit);
    foundation::Array items;
    const auto now = foundation::Clock::current().now();
    if (auto main = mainContext()) {
        main->performAndWait([&] {
            for (const auto& episode : episodes) {
                Value item = recentEpisodeDictionary(episode, now);
                if (!item.isNull()) items.push_back(std::move(item));
            }
        });
    }
    Value metaData(std::move(items));
    modelLog().debug(
        fmt("iCloud: Saving recent recentEpisodesMetaData to user defaults: %@", {metaData}));
    foundation::UserDefaults::standardUserDefaults().setObject(metaData, "recentEpisodesMetaData");
    TNRAppDelegate::sharedInstance().saveRecentEpisodesToCloud();
    // Comes after the defaults are written, so a reload that reads them finds the new list.
    WidgetContentLoader::sharedInstance().reloadWidgetContent();
}

// Both directions of the copy use this one list: a setting added here is exported and imported,
// and one not listed stays out of the app group copy.
const std::vector<std::string>& EntityManager::userSettingsKeys() {
    static const std::vector<std::string> keys = {
        "TNRDownloadViaWiFiOnlySwitch",
        "TNRStreamingViaWiFiOnlySwitch",
        "TNRAutoDelete",
        "TNRiCloudSync",
        "TNRAutoPlay",
        "TNRPlaybackSpeed",
        "TNRNumberOfStreamedSeconds",
        "TNRNumberOfUsedStreams",
        "TNRRemainingAdFreeStreamStarts",
        "TNRRemainingAdFreeStreamingSeconds",
        "TNRCurrentAlarmStationId",
        "TNRSelectedAlarmWeekdays",
        "TNRCurrentAlarmTime",
        "TNRSleepTimerUserSeconds",
        "TNRSleepTimerTargetDate",
    };
    return keys;
}

void EntityManager::copyUserDefaultsFrom(foundation::UserDefaults& from,
                                         foundation::UserDefaults& to) {
    // A null value removes the key, so a setting cleared here is cleared there too.
    for (const auto& key : userSettingsKeys()) to.setObject(from.objectForKey(key), key);
}

void EntityManager::saveUserSettingsToSharedDefaults() {
    if (auto shared = TNRAppDelegate::sharedInstance().sharedDefaults())
        copyUserDefaultsFrom(foundation::UserDefaults::standardUserDefaults(), *shared);
}

// Overwrites the standard defaults, and a setting absent from the shared copy is removed here as
// well. The shared copy must therefore have been filled by saveUserSettingsToSharedDefaults before
// this is called.
void EntityManager::importUserSettingsFromSharedDefaults() {
    if (auto shared = TNRAppDelegate::sharedInstance().sharedDefaults())
        copyUserDefaultsFrom(*shared, foundation::UserDefaults::standardUserDefaults());
}

void EntityManager::exportRecentlyPlayed() {
    auto main = mainContext();
    if (main) {
        auto& player = Player::sharedInstance();
        const auto now = foundation::Clock::current().now();
        main->performAndWait([&] {
            // What plays now counts as the most recent item.
            for (const auto& playing : {player.stationMO(), player.episodeMO()})
                if (playing) playing->setValueForKey("lastPlayed", Value(now));
        });
        // The stations are fetched below through another context, which does not see unsaved
        // changes of this one; without the save the station now playing would be sorted by its old
        // date.
        saveContext();
    }

    auto context = createPrivateContext();
    if (!context || !context->persistentStoreCoordinator()) {
        modelLog().debug(
            fmt("PersistentStoreCoordinator not available in %@", {"exportRecentlyPlayed"}));
        return;
    }
    auto shared = TNRAppDelegate::sharedInstance().sharedDefaults();
    if (!shared) return;
    // Tells a failed fetch from an empty one. A failure ends the export; an empty result leaves
    // the earlier shared lists alone and still goes on to the two single logos.
    bool fetched = false;
    context->performAndWait([&] {
        store::FetchRequest request("Station");
        request.setPredicate(recentRadiosPredicate());
        request.setSortDescriptors({store::SortDescriptor("lastPlayed", false)});
        request.setFetchLimit(kWidgetStationsLimit);
        auto result = context->executeFetchRequest(request);
        if (!result) {
            modelLog().debug(fmt("Fetching Station for %@ went wrong %@",
                                 {"exportRecentlyPlayed", result.error().description()}));
            return;
        }
        fetched = true;
        if (result->objects.empty()) return;
        foundation::Array subdomains;
        foundation::Array logos;
        for (const auto& station : result->objects) {
            const Value subdomain = station->valueForKey("subdomain");
            auto logo = logoData(station);
            // The two arrays are parallel: the logo at index i belongs to the subdomain at index
            // i. A station lacking either is skipped whole, or all later pairs would shift.
            if (!subdomain.isString() || subdomain.string().empty() || !logo) continue;
            subdomains.push_back(subdomain);
            logos.emplace_back(std::move(*logo));
        }
        shared->setObject(Value(std::move(subdomains)), "recentSubdomains");
        shared->setObject(Value(std::move(logos)), "recentLogos");
    });
    if (!fetched) return;

    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // The subdomain comes from the standard defaults and the logo goes to the shared ones. If the
    // subdomain, the station or its logo is missing, nothing is written and the logo exported
    // earlier remains.
    auto exportLogo = [&](const char* subdomainKey, unsigned type, const char* logoKey) {
        const auto subdomain = defaults.stringForKey(subdomainKey);
        if (!subdomain || subdomain->empty()) return;
        auto station = stationForSubdomain(*subdomain, type);
        if (!station || !main) return;
        std::optional<foundation::Data> logo;
        main->performAndWait([&] { logo = logoData(station); });
        if (logo) shared->setObject(Value(std::move(*logo)), logoKey);
    };
    exportLogo("recentPodcastSubdomain", kTypePodcast, "recentPodcastLogo");
    exportLogo("recentStationSubdomain", kTypeRadio, "recentRadioLogo");
}

}  // namespace tunora
