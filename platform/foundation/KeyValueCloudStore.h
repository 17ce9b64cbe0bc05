#pragma once
// The cloud key-value store on a folder that a sync tool carries between machines. Each
// device writes only its own file in the folder (so sync tools never see conflicting
// writes); the merged view takes, per key, the latest write of any device. Changes that
// arrive from other devices are announced with DidChangeExternallyNotification on the
// main run loop, with the reason and the changed keys.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "foundation/Value.h"

namespace foundation {

class KeyValueCloudStore {
public:
    static constexpr const char* DidChangeExternallyNotification =
        "NSUbiquitousKeyValueStoreDidChangeExternallyNotification";
    static constexpr const char* ChangeReasonKey = "NSUbiquitousKeyValueStoreChangeReasonKey";
    static constexpr const char* ChangedKeysKey = "NSUbiquitousKeyValueStoreChangedKeysKey";
    enum ChangeReason {
        ServerChange = 0,
        InitialSyncChange = 1,
        QuotaViolationChange = 2,
        AccountChange = 3,
    };
    // The limits of the service this stands in for.
    static constexpr std::size_t kMaximumKeys = 1024;
    static constexpr std::size_t kMaximumTotalBytes = 1024 * 1024;

    // The folder comes from $TUNORA_CLOUD_DIR, else the standard user default
    // "TunoraCloudFolder", else <data home>/cloud. Watches the folder for changes.
    static KeyValueCloudStore& defaultStore();

    // `localStatePath` keeps the merged view and this device's identity between runs.
    KeyValueCloudStore(std::string folder, std::string localStatePath);
    ~KeyValueCloudStore();
    KeyValueCloudStore(const KeyValueCloudStore&) = delete;
    KeyValueCloudStore& operator=(const KeyValueCloudStore&) = delete;

    Value objectForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    Value arrayForKey(std::string_view key) const;
    Value dictionaryForKey(std::string_view key) const;
    std::optional<Data> dataForKey(std::string_view key) const;
    long long longLongForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;

    // Sets a value locally (a null value removes it); synchronize() sends it.
    void setObject(Value value, std::string_view key);
    void removeObjectForKey(std::string_view key) { setObject(Value(), key); }
    Value dictionaryRepresentation() const;

    // Sends local changes to the folder and takes other devices' changes; the
    // notification for taken changes is posted on the main run loop. False when the
    // folder cannot be read or written (the local changes stay pending).
    bool synchronize();

    // Watches the folder (inotify) and synchronizes when another device's file changes.
    void startWatching();
    void stopWatching();

    const std::string& folder() const { return folder_; }
    const std::string& deviceIdentifier() const { return deviceId_; }

private:
    struct Entry {
        Value value;  // null: removed
        double modified = 0;
        std::string device;
    };
    void loadLocalState();
    bool saveLocalStateLocked() const;
    void postChange(ChangeReason reason, Value changedKeys);

    std::string folder_;
    std::string statePath_;
    std::string deviceId_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> entries_;
    std::map<std::string, Entry, std::less<>> ownWrites_;  // what this device's file holds
    bool everSynced_ = false;
    std::string lastFolder_;

    std::thread watcher_;
    int wakeFd_ = -1;
    std::atomic<bool> watching_{false};
    // Cleared on destruction, so a change event already queued to the main loop is dropped.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace foundation
