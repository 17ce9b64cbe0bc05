/*
 * Keeps a merged map of entries in memory, persists it in a local property list and exchanges it
 * with other devices through one property list per device in a shared folder. A new value goes
 * into entries_ and ownWrites_ with its time, is saved locally and then sent by synchronize(),
 * which merges the other files by latest time and rewrites this device's file. mutex_ guards both
 * maps and is not recursive, so it is released before a method that locks it is called. The
 * inotify thread does not merge anything itself; it queues synchronize() on the main loop, where
 * changed keys are announced too.
 */
#include "foundation/KeyValueCloudStore.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/FilePaths.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PropertyList.h"
#include "foundation/UUID.h"
#include "foundation/UserDefaults.h"

namespace foundation {

namespace {

const Logger& keyValueCloudStoreLog() {
    static const Logger l("de.tunora.tunora", "General");
    return l;
}

// These times are compared across devices to find the latest write, so the outcome depends on each
// device's clock.
double nowSeconds() { return Clock::current().now().timeIntervalSince1970(); }

// A removal is stored as an entry with "removed" and no "value" instead of being dropped: its time
// must still beat older values of the key in other devices' files, or the key would come back. An
// empty device leaves that field out.
Value encodeEntry(const Value& value, double modified, const std::string& device) {
    Value e = Value::dictionary({{"modified", modified}});
    if (value.isNull()) {
        e.set("removed", true);
    } else {
        e.set("value", value);
    }
    if (!device.empty()) e.set("device", device);
    return e;
}

}  // namespace

KeyValueCloudStore& KeyValueCloudStore::defaultStore() {
    // The initializer runs once, even when several threads ask first. The store is created with
    // new and not deleted here, so its watcher is not stopped through the destructor.
    static KeyValueCloudStore* store = [] {
        std::string folder;
        if (const char* env = std::getenv("TUNORA_CLOUD_DIR"); env && *env) folder = env;
        if (folder.empty()) {
            if (auto configured = UserDefaults::standardUserDefaults().stringForKey("TunoraCloudFolder")) {
                folder = *configured;
            }
        }
        if (folder.empty()) folder = paths::dataHome() + "/cloud";
        auto* s = new KeyValueCloudStore(folder, paths::dataHome() + "/cloud-kvstore.plist");
        s->startWatching();
        return s;
    }();
    return *store;
}

KeyValueCloudStore::KeyValueCloudStore(std::string folder, std::string localStatePath)
    : folder_(std::move(folder)), statePath_(std::move(localStatePath)) {
    loadLocalState();
}

// alive_ is cleared first, so a synchronize() the watcher has already queued on the main loop
// returns before it touches this object; then the thread is joined.
KeyValueCloudStore::~KeyValueCloudStore() {
    *alive_ = false;
    stopWatching();
}

void KeyValueCloudStore::loadLocalState() {
    std::lock_guard lock(mutex_);
    auto doc = plist::readFile(statePath_);
    if (doc && doc->value.isDictionary()) {
        const Value& state = doc->value;
        deviceId_ = state["device"].string();
        lastFolder_ = state["folder"].string();
        everSynced_ = state["synced"].boolValue();
        for (const auto& [key, e] : state["entries"].dictionaryValue()) {
            entries_[key] = Entry{e["value"], e["modified"].doubleValue(), e["device"].string()};
        }
        // Own entries are saved without a device, since they all come from this one; deviceId_,
        // read above, fills it in again.
        for (const auto& [key, e] : state["own"].dictionaryValue()) {
            ownWrites_[key] = Entry{e["value"], e["modified"].doubleValue(), deviceId_};
        }
    } else if (std::filesystem::exists(statePath_)) {
        keyValueCloudStoreLog().error("iCloud: local key-value state unreadable; starting empty");
    }
    // The identifier becomes the name of this device's file in the folder, so one read from disk
    // must be a plain file name. A fresh one reaches the disk with the next
    // saveLocalStateLocked().
    if (deviceId_.empty() || !paths::isPlainFileName(deviceId_)) deviceId_ = UUID().UUIDString();
}

// The caller must hold mutex_, as both maps are read here. Removed entries are written too, so a
// removal keeps its time across runs.
bool KeyValueCloudStore::saveLocalStateLocked() const {
    Dictionary entries, own;
    for (const auto& [k, e] : entries_) entries.emplace(k, encodeEntry(e.value, e.modified, e.device));
    for (const auto& [k, e] : ownWrites_) own.emplace(k, encodeEntry(e.value, e.modified, {}));
    Value state = Value::dictionary({{"device", deviceId_},
                                     {"folder", lastFolder_},
                                     {"synced", everSynced_},
                                     {"entries", Value(std::move(entries))},
                                     {"own", Value(std::move(own))}});
    paths::ensureDirectory(std::filesystem::path(statePath_).parent_path().string());
    auto status = plist::writeXMLFile(state, statePath_);
    if (!status)
        keyValueCloudStoreLog().error("iCloud: saving local key-value state failed: " +
                                      status.error().message);
    return bool(status);
}

Value KeyValueCloudStore::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    // A removed key is still in the map with a null value, so it reads the same as a key that was
    // never set.
    return it == entries_.end() ? Value() : it->second.value;
}

std::optional<std::string> KeyValueCloudStore::stringForKey(std::string_view key) const {
    // objectForKey() takes the lock and returns the value; the type is then tested on that result.
    // A value of another type counts as absent and is not converted.
    Value v = objectForKey(key);
    if (v.isString()) return v.string();
    return std::nullopt;
}

Value KeyValueCloudStore::arrayForKey(std::string_view key) const {
    Value v = objectForKey(key);
    return v.isArray() ? v : Value();
}

Value KeyValueCloudStore::dictionaryForKey(std::string_view key) const {
    Value v = objectForKey(key);
    return v.isDictionary() ? v : Value();
}

std::optional<Data> KeyValueCloudStore::dataForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (v.isData()) return v.data();
    return std::nullopt;
}

long long KeyValueCloudStore::longLongForKey(std::string_view key) const {
    return objectForKey(key).integerValue();
}
double KeyValueCloudStore::doubleForKey(std::string_view key) const {
    return objectForKey(key).doubleValue();
}
bool KeyValueCloudStore::boolForKey(std::string_view key) const {
    return objectForKey(key).boolValue();
}

Value KeyValueCloudStore::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    Value out = Value(Dictionary{});
    for (const auto& [k, e] : entries_) {
        // Removed entries stay in entries_ for merging but must not show up as keys.
        if (!e.value.isNull()) out.set(k, e.value);
    }
    return out;
}

// Checks the quota against the state as it would be after the write, and stores nothing when it
// would be exceeded. A null value takes the same path, so a removal gets a time and is sent like
// any other write.
void KeyValueCloudStore::setObject(Value value, std::string_view key) {
    if (key.empty()) return;
    bool overQuota = false;
    {
        std::lock_guard lock(mutex_);
        std::size_t keys = 0;
        std::size_t bytes = 0;
        for (const auto& [k, e] : entries_) {
            // The key being set is skipped because its new value is counted below. With 1024 live
            // keys, overwriting one counts 1023 + 1 and passes, while a new key makes 1025 and is
            // refused. Removed entries cost nothing.
            if (k == key || e.value.isNull()) continue;
            ++keys;
            bytes += k.size() + plist::writeXML(e.value).size();
        }
        if (!value.isNull()) {
            ++keys;
            bytes += key.size() + plist::writeXML(value).size();
        }
        if (keys > kMaximumKeys || bytes > kMaximumTotalBytes) {
            overQuota = true;
        } else {
            Entry e{value, nowSeconds(), deviceId_};
            entries_[std::string(key)] = e;
            // entries_ may later take another device's newer value for this key; ownWrites_ keeps
            // what this device wrote, which is what its file holds.
            ownWrites_[std::string(key)] = e;
            saveLocalStateLocked();
        }
    }
    if (overQuota) {
        keyValueCloudStoreLog().error("iCloud: key-value store quota exceeded; value not stored");
        postChange(QuotaViolationChange, Value(Array{}));
        return;
    }
    // Called after the lock's block has ended, because synchronize() locks mutex_ itself.
    synchronize();
}

bool KeyValueCloudStore::synchronize() {
    Array changed;
    ChangeReason reason = ServerChange;
    {
        std::lock_guard lock(mutex_);
        if (!paths::ensureDirectory(folder_)) {
            keyValueCloudStoreLog().error("iCloud: cloud folder not available");
            return false;
        }
        const std::string ownFile = deviceId_ + ".plist";
        // Latest write per key over every other device's file.
        std::map<std::string, Entry, std::less<>> remote;
        std::error_code ec;
        // With ec passed, a folder that cannot be opened gives an empty loop instead of an
        // exception.
        for (const auto& file : std::filesystem::directory_iterator(folder_, ec)) {
            auto name = file.path().filename().string();
            if (name == ownFile || !name.ends_with(".plist") || !file.is_regular_file()) continue;
            auto doc = plist::readFile(file.path().string());
            if (!doc) {
                // A file that cannot be opened may be mid-transfer: the next change event
                // reads it again. One that reads as damaged is moved aside, so it is not
                // read on every sync, and the other devices' files still sync.
                if (doc.error().code == 3840) {
                    std::filesystem::path aside = file.path();
                    // The longer name no longer ends in ".plist", so both this loop and the
                    // watcher pass over it from now on.
                    aside += ".damaged";
                    std::error_code renameError;
                    // The error code keeps a failed rename from throwing; the file then stays and
                    // is tried again on the next sync.
                    std::filesystem::rename(file.path(), aside, renameError);
                    keyValueCloudStoreLog().error(
                        "iCloud: " + name + " in the cloud folder is damaged (" +
                        doc.error().message + "); moved aside as " + aside.filename().string());
                }
                continue;
            }
            std::string device = doc->value["device"].string();
            for (const auto& [key, e] : doc->value["entries"].dictionaryValue()) {
                double modified = e["modified"].doubleValue();
                auto& slot = remote[key];
                // A slot just made by remote[key] has an empty device, so the first write found
                // fills it. After that only a strictly later one replaces it: times 100 and 105
                // leave 105, and a removal at 110 then leaves a null value.
                if (slot.device.empty() || modified > slot.modified) {
                    slot = Entry{e["removed"].boolValue() ? Value() : e["value"], modified, device};
                }
            }
        }
        if (!lastFolder_.empty() && lastFolder_ != folder_) {
            // Another account: the folder's values replace ours, whatever their age.
            reason = AccountChange;
            // Keys that the new folder lacks vanish from the view, so they are reported as changed
            // as well.
            for (const auto& [key, e] : entries_) {
                if (!remote.count(key)) changed.emplace_back(key);
            }
            entries_.clear();
            // Without this, values written for the previous folder would go into the file written
            // to the new one below.
            ownWrites_.clear();
            for (auto& [key, e] : remote) {
                entries_[key] = e;
                changed.emplace_back(key);
            }
        } else {
            if (!everSynced_) reason = InitialSyncChange;
            for (auto& [key, e] : remote) {
                auto it = entries_.find(key);
                // On equal times the local entry stays. Against a local time of 200, a remote 150
                // is ignored and a remote 250 is taken, but the key is reported only if its value
                // differs, so a rewrite of the same value just moves the time forward.
                if (it == entries_.end() || e.modified > it->second.modified) {
                    bool differs = it == entries_.end() || !(it->second.value == e.value);
                    entries_[key] = e;
                    if (differs) changed.emplace_back(key);
                }
            }
        }
        lastFolder_ = folder_;
        everSynced_ = true;

        Dictionary own;
        // The whole file is rebuilt from ownWrites_ on each sync, including writes that another
        // device has since overtaken; their older times lose the merge elsewhere.
        for (const auto& [k, e] : ownWrites_) own.emplace(k, encodeEntry(e.value, e.modified, {}));
        Value file = Value::dictionary({{"device", deviceId_}, {"entries", Value(std::move(own))}});
        auto status = plist::writeXMLFile(file, folder_ + "/" + ownFile);
        // Saved whether or not the cloud write worked: the merged view and the own writes survive
        // a restart, and the next sync writes the own file again.
        saveLocalStateLocked();
        if (!status) {
            keyValueCloudStoreLog().error("iCloud: writing to the cloud folder failed: " +
                                          status.error().message);
            if (changed.empty()) return false;
        }
    }
    if (!changed.empty()) postChange(reason, Value(std::move(changed)));
    return true;
}

void KeyValueCloudStore::postChange(ChangeReason reason, Value changedKeys) {
    Value info = Value::dictionary({{ChangeReasonKey, static_cast<int>(reason)},
                                    {ChangedKeysKey, std::move(changedKeys)}});
    // The pointer only tells observers which store changed; this block passes it on without
    // dereferencing it.
    const void* sender = this;
    dispatch::mainAsync([sender, info] {
        NotificationCenter::defaultCenter().post(DidChangeExternallyNotification, sender, info);
    });
}

void KeyValueCloudStore::startWatching() {
    // The exchange lets one caller through, and sets the flag before the thread starts, since the
    // thread's loop tests it.
    if (watching_.exchange(true)) return;
    paths::ensureDirectory(folder_);
    int inotifyFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // The thread waits in poll() without a timeout; this descriptor lets stopWatching() wake it.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (inotifyFd < 0 || wakeFd_ < 0 ||
        ::inotify_add_watch(inotifyFd, folder_.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE) < 0) {
        keyValueCloudStoreLog().error(
            "iCloud: cannot watch the cloud folder; changes arrive on synchronize");
        if (inotifyFd >= 0) ::close(inotifyFd);
        watching_ = false;
        return;
    }
    const std::string ownFile = deviceId_ + ".plist";
    watcher_ = std::thread([this, inotifyFd, ownFile] {
        alignas(inotify_event) char buffer[4096];
        while (watching_) {
            pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) break;
            bool foreign = false;
            ssize_t n;
            // The descriptor does not block, so reading goes on until no event is left, and a
            // burst of events leads to one synchronize().
            while ((n = ::read(inotifyFd, buffer, sizeof buffer)) > 0) {
                for (char* p = buffer; p < buffer + n;) {
                    auto* ev = reinterpret_cast<inotify_event*>(p);
                    std::string name = ev->len ? std::string(ev->name) : std::string();
                    // synchronize() writes this device's own file, so reacting to that name would
                    // start a sync after every sync.
                    if (name.ends_with(".plist") && name != ownFile) foreign = true;
                    // Records vary in length: the header is followed by ev->len bytes of name with
                    // its padding, or by none.
                    p += sizeof(inotify_event) + ev->len;
                }
            }
            if (foreign) {
                dispatch::mainAsync([this, alive = alive_] {
                    // alive is tested first because the store may be gone by the time this runs;
                    // watching_ is a member and may be read only after that.
                    if (*alive && watching_) synchronize();
                });
            }
        }
        ::close(inotifyFd);
    });
}

void KeyValueCloudStore::stopWatching() {
    if (!watching_.exchange(false)) return;
    if (wakeFd_ >= 0) {
        std::uint64_t one = 1;
        // An eventfd takes exactly eight bytes per write, hence the 64-bit counter.
        [[maybe_unused]] auto r = ::write(wakeFd_, &one, sizeof one);
    }
    // The thread must have ended before wakeFd_ is closed, as it still polls that descriptor.
    if (watcher_.joinable()) watcher_.join();
    if (wakeFd_ >= 0) ::close(wakeFd_);
    wakeFd_ = -1;
}

}  // namespace foundation
