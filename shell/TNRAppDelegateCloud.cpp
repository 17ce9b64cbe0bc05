// The application delegate's side of the mirror: the cloud key-value store and the app
// group copies of favourites, recents and play state, changes arriving from other devices,
// and the one-time import of the legacy property-list files.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/EntityManager.h"
#include "foundation/Dispatch.h"
#include "foundation/FilePaths.h"
#include "foundation/KeyValueCloudStore.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PropertyList.h"
#include "foundation/StringFormat.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "shell/TNRAppDelegate.h"

namespace tunora {

using foundation::Value;

namespace {

// The logger is a function-local static, so it is built on the first call and the same object is
// shared by every later one.
const foundation::Logger& cloudGeneralLog() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}

std::string fmt(std::string_view format, const std::vector<Value>& args) {
    return foundation::stringWithFormat(format, args);
}

constexpr const char* kSharedSuiteName = "group.tunora.shared";
constexpr const char* kSyncKey = "TNRiCloudSync";

// Favourites keys with the flag that records that this device once had items of the kind.
struct FavoritesKey {
    // The same key is used in the standard defaults, in the cloud store and in the app group, so a
    // rename here would cut the tie to data already saved.
    const char* key;
    // Set by shouldCloudSaveIds the first time the list under key is seen with entries, and only
    // read after that.
    const char* hadOnceFlag;
    const char* message;
};
// saveFavoritesToCloud walks this table twice and keeps its decisions in an array with the same
// index, so one row must hold the key, the flag and the message of the same kind.
const FavoritesKey kFavoritesKeys[] = {
    {"RadioFavoriteSubdomains", "TNRAppHadRadioFavoritesOnce",
     "iCloud: Saving favorite radios to cloud."},
    {"PodcastFavoriteSubdomains", "TNRAppHadPodcastFavoritesOnce",
     "iCloud: Saving favorite podcasts to cloud."},
    {"EpisodesUserPlaylistIds", "TNRAppHadEpisodeFavoritesOnce",
     "iCloud: Saving episode playlist to cloud."},
    {"PodcastPushSubdomains", "TNRAppHadPushPodcastsOnce",
     "iCloud: Saving push podcasts to cloud."},
};

constexpr const char* kInitialSyncMessage =
    "iCloud: NSUbiquitousKeyValueStoreInitialSyncChange. Your attempt to write to key-value "
    "storage was discarded because an initial download from iCloud has not yet happened; that "
    "is, the device has not yet synchronized with iCloud since the app was first launched. Wait "
    "for the initial download to complete before writing to the store.";
constexpr const char* kQuotaMessage =
    "Your app\u2019s key-value store has exceeded its space quota on the iCloud server.";

// Reads a whole file; nothing when it cannot be read.
std::optional<std::string> readFileBytes(const std::string& path, std::string& error) {
    // Binary mode keeps the bytes as they are on disk, which a binary property list needs.
    std::ifstream in(path, std::ios::binary);
    // error is written only on the failure paths. A file that opens but is empty gives an empty
    // string, not nullopt, and is left for the parser to judge.
    if (!in) {
        error = "cannot open file";
        return std::nullopt;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. Stream buffer iterators copy every byte, whitespace included.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "read failed";
        return std::nullopt;
    }
    return bytes;
}

const char* formatName(foundation::plist::Format format) {
    switch (format) {
        case foundation::plist::Format::OpenStep:
            return "openstep";
        case foundation::plist::Format::XML:
            return "xml";
        case foundation::plist::Format::Binary:
            return "binary";
    }
    // Reached only by a value outside the three enumerators. With no default in the switch, a
    // compiler can still warn when a format is added and not handled.
    return "unknown";
}

}  // namespace

// Registration and the four save methods ask this first and do nothing when it is off.
// Unregistering, handling a notification and importing the property lists do not ask.
bool TNRAppDelegate::iCloudSyncEnabled() {
    return foundation::UserDefaults::standardUserDefaults().boolForKey(kSyncKey);
}

// The result can be null, so callers test it before writing and simply go without the app group
// copy.
std::shared_ptr<foundation::UserDefaults> TNRAppDelegate::sharedDefaults() {
    return foundation::UserDefaults::suite(kSharedSuiteName);
}

// A store given to setCloudStore wins, otherwise the process-wide default is used. The mutex is
// recursive, so a method that already holds mutex_ can call this without blocking itself.
foundation::KeyValueCloudStore& TNRAppDelegate::cloudStore() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (cloudStore_) return *cloudStore_;
    return foundation::KeyValueCloudStore::defaultStore();
}

// The delegate shares ownership of the store. Passing null brings back the default store, because
// cloudStore tests the pointer on each call.
void TNRAppDelegate::setCloudStore(std::shared_ptr<foundation::KeyValueCloudStore> store) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    cloudStore_ = std::move(store);
}

// Safe to repeat, since the old observer goes before the new one is added. The observer is added
// with the store that is current at this moment, so a replacement store has to be set before
// registering.
void TNRAppDelegate::registerForCloudSyncAndIsAppLaunch(bool isAppLaunch) {
    if (!iCloudSyncEnabled()) {
        cloudGeneralLog().debug(
            "iCloud: Sync is disabled, not registering for change notifications");
        return;
    }
    auto& store = cloudStore();
    auto& center = foundation::NotificationCenter::defaultCenter();
    // One registration, however often sync is switched on.
    center.removeObserver(this, foundation::KeyValueCloudStore::DidChangeExternallyNotification);
    center.addObserver(this, foundation::KeyValueCloudStore::DidChangeExternallyNotification,
                       &store,
                       [this](const foundation::Notification& n) { updateKVStoreItems(n); });
    // The observer is already in place here, so a change reported while synchronizing can reach
    // updateKVStoreItems. Registrations after launch skip the synchronize call.
    if (isAppLaunch) {
        const bool synced = store.synchronize();
        // The inserted word carries its own trailing space, so the text reads "Sync was
        // successful" or "Sync was not successful".
        cloudGeneralLog().debug(fmt("iCloud: Sync was %@successful", {synced ? "" : "not "}));
    }
}

void TNRAppDelegate::registerForCloudSync() { registerForCloudSyncAndIsAppLaunch(false); }

void TNRAppDelegate::unRegisterForCloudSync() {
    cloudGeneralLog().debug("iCloud: Unregistering for change notifications");
    foundation::NotificationCenter::defaultCenter().removeObserver(
        this, foundation::KeyValueCloudStore::DidChangeExternallyNotification);
}

// The switch acts as a filter. Reasons that end in break go on to copy the changed keys into the
// defaults and from there into EntityManager, while reasons that return leave local data
// untouched.
void TNRAppDelegate::updateKVStoreItems(const foundation::Notification& notification) {
    const Value& reason = notification.userInfo[foundation::KeyValueCloudStore::ChangeReasonKey];
    // Without an integer reason the kind of change is unknown, so nothing is imported.
    if (!reason.isInteger()) return;
    switch (reason.integerValue()) {
        case foundation::KeyValueCloudStore::ServerChange:
            cloudGeneralLog().debug(
                "iCloud: NSUbiquitousKeyValueStoreServerChange. A value changed in iCloud. This "
                "occurs when another device, running another instance of your app and attached to "
                "the same iCloud account, uploads a new value.");
            break;
        // Handled like a server change after the log line: the downloaded values are taken over
        // below.
        case foundation::KeyValueCloudStore::InitialSyncChange:
            cloudGeneralLog().debug(kInitialSyncMessage);
            break;
        case foundation::KeyValueCloudStore::QuotaViolationChange:
            cloudGeneralLog().debug(
                std::string("iCloud: NSUbiquitousKeyValueStoreQuotaViolationChange. ") +
                kQuotaMessage);
            // The quota text is shown on screen only for debug runs and test devices; everyone
            // else gets just the log entry.
            if (TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice())
                showToast(kQuotaMessage, 5, "iCloud Key Value Storage Quota Exceeded", false, 0);
            return;
        case foundation::KeyValueCloudStore::AccountChange:
            cloudGeneralLog().debug(
                "iCloud: NSUbiquitousKeyValueStoreAccountChange. The user has changed the primary "
                "iCloud account. The keys and values in the local key-value store have been "
                "replaced with those from the new account, regardless of the relative "
                "timestamps.");
            // Returning here means that the new account's values are not copied into the defaults
            // by this notification.
            return;
        default:
            return;
    }

    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    auto& store = cloudStore();
    auto& manager = EntityManager::sharedInstance();
    const Value& changed = notification.userInfo[foundation::KeyValueCloudStore::ChangedKeysKey];
    // When the changed keys are not an array the loop is skipped, but both imports below still run
    // on what the defaults already hold.
    if (const auto* keys = changed.ifArray()) {
        for (const auto& item : *keys) {
            if (!item.isString()) continue;
            const std::string& key = item.string();
            const Value raw = store.objectForKey(key);
            const Value value = EntityManager::checkedMirrorValue(key, raw);
            // Only a value that is present but fails the check is skipped, and then the local
            // collection and defaults stay as they were. A key with no value in the store passes
            // this test, so for the four favourites keys the local collection is emptied too.
            if (!raw.isNull() && value.isNull()) {
                // Another device (or a damaged file) stored something of the wrong shape.
                cloudGeneralLog().debug(fmt("iCloud: Ignoring %@ of unexpected type", {key}));
                continue;
            }
            // The import appends, so a changed collection is emptied first to be replaced.
            if (key == "RadioFavoriteSubdomains")
                manager.removeRadioFavorites();
            else if (key == "PodcastFavoriteSubdomains")
                manager.removePodcastFavorites();
            else if (key == "PodcastPushSubdomains")
                manager.removePodcastSubscriptions();
            else if (key == "EpisodesUserPlaylistIds")
                manager.removeEpisodeFavorites();
            defaults.setObject(value, key);
        }
    }
    // Both imports read from the defaults, so they come after the loop has written every accepted
    // key, and run once however many keys changed.
    manager.importFavoritesFromUserDefaults();
    manager.importPlayStateFromUserDefaults();
}

// Keeps an empty list on a fresh device from overwriting favourites already in the cloud, yet lets
// a real deletion through. With 0 items and no flag the answer is no. After one item is added, n
// is 1, the flag is set and the answer is yes. When that item is removed, n is 0 but the flag
// remains, so the empty list is sent.
bool TNRAppDelegate::shouldCloudSaveIds(std::string_view key, std::string_view decidedBy) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const std::size_t n = defaults.arrayForKey(key).count();
    // The flag has to be stored before it is read on the next line. It is never cleared here, so
    // one sighting of a non-empty list counts for good.
    if (n > 0) defaults.setBool(true, decidedBy);
    const bool hadOnce = defaults.boolForKey(decidedBy);
    const bool send = n > 0 || hadOnce;
    cloudGeneralLog().debug(
        fmt("iCloud: %@ %@ should %@be sent to cloud. App had %@ some before.",
            {n > 0 ? "Non empty" : "Empty", key, send ? "" : "not ", hadOnce ? "once" : "never"}));
    return send;
}

// The cloud gets only the kinds that shouldCloudSaveIds allows, while the app group gets all four.
// An empty list held back from the cloud is therefore still written to the app group.
void TNRAppDelegate::saveFavoritesToCloud() {
    if (!iCloudSyncEnabled()) {
        cloudGeneralLog().debug("iCloud: Sync is disabled, not saving favorites to cloud");
        return;
    }
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Every kind is decided before anything is written.
    bool allowed[std::size(kFavoritesKeys)];
    for (std::size_t i = 0; i < std::size(kFavoritesKeys); ++i)
        allowed[i] = shouldCloudSaveIds(kFavoritesKeys[i].key, kFavoritesKeys[i].hadOnceFlag);
    auto& store = cloudStore();
    for (std::size_t i = 0; i < std::size(kFavoritesKeys); ++i) {
        if (!allowed[i]) continue;
        cloudGeneralLog().debug(kFavoritesKeys[i].message);
        store.setObject(defaults.arrayForKey(kFavoritesKeys[i].key), kFavoritesKeys[i].key);
    }
    // No had-once test is applied here: the app group copy simply follows this device's defaults,
    // empty lists included.
    if (auto shared = sharedDefaults())
        for (const auto& entry : kFavoritesKeys)
            shared->setObject(defaults.arrayForKey(entry.key), entry.key);
}

// Recents go out as they stand, without the had-once test used for favourites. The array is read
// once, so the cloud and the app group receive the same value.
void TNRAppDelegate::saveRecentStationsToCloud() {
    if (!iCloudSyncEnabled()) {
        cloudGeneralLog().debug("iCloud: Sync is disabled, not saving recent stations to cloud");
        return;
    }
    cloudGeneralLog().debug("iCloud: Saving recent stations to cloud.");
    const Value value =
        foundation::UserDefaults::standardUserDefaults().arrayForKey("recentStationsSubdomains");
    cloudStore().setObject(value, "recentStationsSubdomains");
    if (auto shared = sharedDefaults()) shared->setObject(value, "recentStationsSubdomains");
}

void TNRAppDelegate::saveRecentEpisodesToCloud() {
    if (!iCloudSyncEnabled()) {
        cloudGeneralLog().debug("iCloud: Sync is disabled, not saving recent episodes to cloud");
        return;
    }
    cloudGeneralLog().debug("iCloud: Saving recent episodes to cloud.");
    const Value value =
        foundation::UserDefaults::standardUserDefaults().arrayForKey("recentEpisodesMetaData");
    cloudStore().setObject(value, "recentEpisodesMetaData");
    if (auto shared = sharedDefaults()) shared->setObject(value, "recentEpisodesMetaData");
}

// Each of the three keys is handled on its own. With a station stored but no episode, only
// PlayerActiveSubdomain is written and the episode keys in the cloud keep their earlier values.
void TNRAppDelegate::savePlayStateToCloud() {
    if (!iCloudSyncEnabled()) {
        cloudGeneralLog().debug("iCloud: Sync is disabled, not saving play state to cloud");
        return;
    }
    cloudGeneralLog().debug("iCloud: Saving play state to cloud.");
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    auto& store = cloudStore();
    auto shared = sharedDefaults();
    const std::pair<const char*, const char*> keys[] = {
        {"PlayerActiveSubdomain", "iCloud: Saving activeRadioSubdomain %@"},
        {"PlayerActiveEpisodeId", "iCloud: Saving activeEpisodeId %@"},
        {"PlayerActiveEpisodePlayPosition", "iCloud: Saving activeEpisodePlayPosition %@"},
    };
    for (const auto& [key, message] : keys) {
        const Value value = defaults.objectForKey(key);
        // A missing value is skipped and not written as null, so it cannot erase what the cloud or
        // the app group holds.
        if (value.isNull()) continue;
        cloudGeneralLog().debug(fmt(message, {value}));
        store.setObject(value, key);
        if (shared) shared->setObject(value, key);
    }
}

// Position matters: entry i belongs to entry i of defaultsKeysForPropertyFiles, and
// importDataFromPropertyLists also picks its reset and import calls by index. A new name must be
// matched in all of these places.
const std::vector<std::string>& TNRAppDelegate::propertyListFileNames() {
    static const std::vector<std::string> names = {
        "radio_favorites.plist",  "podcast_favorites.plist", "podcast_subscriptions.plist",
        "episode_playlist.plist", "recent_radios.plist",     "recent_episodes.plist",
        "player_radio.plist",     "player_episode.plist",    "player_episode_position.plist",
    };
    return names;
}

// Must stay as long as propertyListFileNames and in the same order, because the import loop is
// bounded by the names and indexes this list unchecked.
const std::vector<std::string>& TNRAppDelegate::defaultsKeysForPropertyFiles() {
    static const std::vector<std::string> keys = {
        "RadioFavoriteSubdomains", "PodcastFavoriteSubdomains", "PodcastPushSubdomains",
        "EpisodesUserPlaylistIds", "recentStationsSubdomains",  "recentEpisodesMetaData",
        "PlayerActiveSubdomain",   "PlayerActiveEpisodeId",     "PlayerActiveEpisodePlayPosition",
    };
    return keys;
}

std::string TNRAppDelegate::applicationDocumentsDirectory() {
    return foundation::paths::documentsDirectory();
}

// Each file goes through the same path: read, parse, check the shape, store in the defaults, then
// load into EntityManager. A failure at any of the first three steps moves on to the next file and
// leaves this one on disk, so a later call can try it again.
void TNRAppDelegate::importDataFromPropertyLists() {
    const auto& names = propertyListFileNames();
    const auto& keys = defaultsKeysForPropertyFiles();
    const std::string folder = applicationDocumentsDirectory();
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    auto& manager = EntityManager::sharedInstance();
    std::vector<std::string> imported;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string path = folder + "/" + names[i];
        cloudGeneralLog().debug(fmt("Import: Looking for importable file at %@", {path}));
        std::error_code ec;
        // Passing the error code selects the overload that does not throw; a path that cannot be
        // examined is treated like a missing file.
        if (!std::filesystem::is_regular_file(path, ec)) {
            cloudGeneralLog().debug(fmt("Import: No importable file at %@", {path}));
            continue;
        }
        std::string readError;
        auto bytes = readFileBytes(path, readError);
        if (!bytes) {
            cloudGeneralLog().debug(fmt("Import: error reading %@: %@", {path, readError}));
            continue;
        }
        auto document = foundation::plist::read(*bytes);
        if (!document) {
            cloudGeneralLog().debug(fmt("Import: could not deserialize %@: %@",
                                        {path, document.error().description()}));
            continue;
        }
        cloudGeneralLog().debug(
            fmt("Import: %@ was in %@ format", {path, formatName(document->format)}));
        const Value value = EntityManager::checkedMirrorValue(keys[i], document->value);
        if (value.isNull()) {
            // Kept, so that nothing the listener had is lost to a file we cannot read.
            cloudGeneralLog().debug(
                fmt("Import: %@ does not hold a value for %@", {path, keys[i]}));
            continue;
        }
        defaults.setObject(value, keys[i]);
        // Collections are emptied so that the file's contents replace them. For i = 4,
        // recent_radios.plist is stored under recentStationsSubdomains, the played stations are
        // reset, and the play state import follows. Indexes 6 to 8 are single player values with
        // nothing to empty.
        switch (i) {
            case 0:
                manager.removeRadioFavorites();
                break;
            case 1:
                manager.removePodcastFavorites();
                break;
            case 2:
                manager.removePodcastSubscriptions();
                break;
            case 3:
                manager.removeEpisodeFavorites();
                break;
            case 4:
                manager.resetPlayedStations();
                break;
            case 5:
                manager.resetPlayedEpisodes();
                break;
            default:
                break;
        }
        // Indexes 0 to 3 are the favourites kinds; 4 to 8 are recents and player values, which the
        // play state import loads.
        if (i < 4)
            manager.importFavoritesFromUserDefaults();
        else
            manager.importPlayStateFromUserDefaults();
        // Only files that got this far are named for removal, which is what protects the skipped
        // ones.
        imported.push_back(names[i]);
    }
    removePropertyListsFiles(imported);
}

// The loop runs over the known names, so a name in fileNames that is not an import file is ignored
// and can never cause a deletion. The message follows the order of the known list, not that of the
// argument.
void TNRAppDelegate::removePropertyListsFiles(const std::vector<std::string>& fileNames) {
    const std::string folder = applicationDocumentsDirectory();
    std::string message;
    for (const auto& name : propertyListFileNames()) {
        bool listed = false;
        for (const auto& given : fileNames) listed = listed || given == name;
        if (!listed) continue;
        const std::string path = folder + "/" + name;
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) continue;
        cloudGeneralLog().debug(fmt("Removing %@", {name}));
        std::filesystem::remove(path, ec);
        message += name + "\n";
    }
    // With no file to report, for example when nothing was imported, no toast is queued.
    if (message.empty()) return;
    // The text is captured by copy because the local string is gone by the time the main queue
    // runs the block.
    foundation::dispatch::mainAsync([message] {
        TNRAppDelegate::sharedInstance().showToast(message, 10, "Files Imported and Removed", false,
                                                   0);
    });
}

}  // namespace tunora
