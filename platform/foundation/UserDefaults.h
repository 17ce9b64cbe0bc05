#pragma once
// User defaults: the standard store and named suites, persisted as XML property lists by
// atomic rename. A suite can be shared by two processes: writes take a file lock and merge
// onto the current file, and a change written by the other process is seen on the next
// read and announced with DidChangeNotification; with key observers registered, the file
// is watched, so the other process's change arrives without a read.
//
// The standard defaults and suites outside the app group write a burst of changes once:
// a change is seen at once in this process and reaches the file shortly after (a timer on
// the main run loop hands the write to a writer thread), at synchronize(), when the
// defaults are destroyed, and at the process's orderly end (foundation::Shutdown, and
// exit). App-group suites, read by other processes, are written at every change.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"

namespace foundation {

class UserDefaults {
public:
    static constexpr const char* DidChangeNotification = "NSUserDefaultsDidChangeNotification";

    // $XDG_CONFIG_HOME/tunora/defaults.plist
    static UserDefaults& standardUserDefaults();
    // A named suite. "group.*" suites live in the app group's container (Preferences/<name>.plist),
    // others beside the standard file. One instance per name and process; nullptr for an
    // invalid name (empty, with "/", "." or "..").
    static std::shared_ptr<UserDefaults> suite(std::string_view suiteName);

    enum class Writes {
        Immediate,  // every change is written before the setter returns
        Coalesced,  // changes are written together, shortly after the first one
    };
    // Seconds from a change to the write of a coalesced burst.
    static constexpr double kCoalescedWriteDelay = 1.0;

    // Defaults backed by the given file (tests, tools).
    UserDefaults(std::string name, std::string filePath, Writes writes = Writes::Immediate);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The stored value, else the registered default, else null.
    Value objectForKey(std::string_view key);
    // Strings, and numbers as their text; nullopt for anything else or absent.
    std::optional<std::string> stringForKey(std::string_view key);
    long long integerForKey(std::string_view key);  // 0 when absent or not a number/string
    double doubleForKey(std::string_view key);
    float floatForKey(std::string_view key) { return static_cast<float>(doubleForKey(key)); }
    bool boolForKey(std::string_view key);         // NO when absent
    Value arrayForKey(std::string_view key);       // null unless an array
    Value dictionaryForKey(std::string_view key);  // null unless a dictionary
    std::optional<Data> dataForKey(std::string_view key);
    // URLs are stored as their string (absolute, or a file path).
    std::optional<std::string> URLForKey(std::string_view key);

    // Sets a value; a null value removes the key.
    void setObject(Value value, std::string_view key);
    void setInteger(long long value, std::string_view key) { setObject(Value(value), key); }
    void setBool(bool value, std::string_view key) { setObject(Value(value), key); }
    void setDouble(double value, std::string_view key) { setObject(Value(value), key); }
    void setFloat(float value, std::string_view key) { setObject(Value(double(value)), key); }
    void setURL(std::string_view url, std::string_view key) { setObject(Value(url), key); }
    void removeObjectForKey(std::string_view key);
    // Sets a value that is cheap to lose and changes often (a record refreshed by every
    // request): it is seen at once like any change, but reaches the file with the next burst
    // of other changes, else kDeferredWriteDelay after it, or at the process's orderly end.
    // A crash loses at most that long of it. Defaults written at once write it at once too.
    void setObjectWrittenLater(Value value, std::string_view key);
    static constexpr double kDeferredWriteDelay = 300;

    // Adds to the registration domain (not persisted); stored values win.
    void registerDefaults(const Value& dictionary);
    // Merged stored values and registered defaults.
    Value dictionaryRepresentation();
    // Stored values only.
    Value persistentDomain();

    // Writes changes not yet written, then re-reads the file when another process changed
    // it; true when something changed.
    bool synchronize();
    // Writes what every coalescing instance has not written yet (the process's end).
    static void writeAllPending();
    // Waits for the bursts handed to the writer thread so far (their delay is over) to be
    // written.
    static void waitForWrites();

    // --- per-key observation ---
    // The block gets the key's old and new value (stored, else registered, else null)
    // whenever it changes: at once on the writing thread for writes of this process, on
    // the main run loop for changes another process wrote to the file.
    using KeyObserver = std::function<void(const Value& oldValue, const Value& newValue)>;
    using ObserverToken = std::uint64_t;
    ObserverToken addObserverForKey(std::string_view key, KeyObserver block);
    void removeObserver(ObserverToken token);

    // Read-modify-write of one key under the file's lock, so two processes updating the
    // same key (a counter, a list) lose neither update. `update` gets the stored value
    // (null when absent) and returns the new one (null removes the key); returns it.
    Value updateValueForKey(std::string_view key, const std::function<Value(const Value&)>& update);

    const std::string& name() const { return name_; }
    const std::string& filePath() const { return path_; }

private:
    struct KeyChange {
        std::string key;
        Value oldValue;
        Value newValue;
    };
    struct Observation;
    void reloadIfChangedLocked(bool announce);
    // Observed keys whose value differs between `before` and the current values.
    std::vector<KeyChange> changesSinceLocked(const Value& before) const;
    void deliver(const std::vector<KeyChange>& changes);
    bool hasObserversLocked() const;
    void startWatchingLocked();
    // What memory holds, taken for the file under mutex_ (the changes not yet written with
    // it), and written with the file lock held but outside mutex_: readers, and the main
    // thread, never wait for the disk.
    struct Snapshot {
        bool taken = false;
        Value values;
        std::map<std::string, Value, std::less<>> pending;
    };
    Snapshot takeSnapshotLocked();
    bool writeSnapshot(Snapshot snapshot);
    // Records a change of this process: returned to be written now, or kept for the next burst.
    Snapshot changedLocked(std::string_view key, const Value& value, bool later);
    void set(Value value, std::string_view key, bool later);
    // Takes the file lock, then mutex_; called with neither held.
    void writePending();
    void announce();

    std::string name_;
    std::string path_;
    std::recursive_mutex mutex_;
    Value values_;
    Value registered_;
    struct FileStamp {
        unsigned long long inode = 0, size = 0;
        long long mtimeNs = 0;
        bool exists = false;
        bool operator==(const FileStamp&) const = default;
    } stamp_;
    std::shared_ptr<Observation> observation_;
    const Writes writes_;
    // Changes not yet in the file (null: removed); laid over what is read from it.
    std::map<std::string, Value, std::less<>> pending_;
    bool writeScheduled_ = false;
    bool deferredWriteScheduled_ = false;
    // Snapshots taken and not yet written (each writer holds the file lock until it is).
    int writesInProgress_ = 0;
    // The writer thread reaches these defaults through this while they live.
    struct Writer {
        std::mutex mutex;  // held while a burst is written there
        UserDefaults* defaults = nullptr;
    };
    std::shared_ptr<Writer> self_;
};

}  // namespace foundation
