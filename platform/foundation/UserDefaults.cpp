#include "foundation/UserDefaults.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "foundation/Dispatch.h"
#include "foundation/FilePaths.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PropertyList.h"
#include "foundation/RunLoop.h"
#include "foundation/Shutdown.h"

namespace foundation {

namespace {

const Logger& userDefaultsLog() {
    // Never destroyed: pending changes are written by an exit handler.
    static const Logger* l = new Logger("de.tunora.tunora", "UserDefaults");
    return *l;
}

// The coalescing instances, for the writes at the process's end, and the thread their
// bursts are written on: a whole file turned into XML and synced to disk is no work for
// the main loop. Never destroyed.
struct Coalescing {
    std::mutex mutex;
    std::set<UserDefaults*> instances;
    std::atomic<bool> shutdownStepAdded{false};
    dispatch::SerialQueue writer{"user defaults writer"};
};

Coalescing& coalescing() {
    static auto* c = [] {
        auto* made = new Coalescing;
        std::atexit([] { UserDefaults::writeAllPending(); });
        return made;
    }();
    return *c;
}

// Shutdown's steps run once; the step is added again after a run once there is more to write.
void ensureShutdownStep() {
    auto& c = coalescing();
    if (c.shutdownStepAdded.exchange(true)) return;
    Shutdown::addStep(Shutdown::Settings, "user defaults", [] {
        coalescing().shutdownStepAdded = false;
        UserDefaults::writeAllPending();
    });
}

// An exclusive advisory lock on "<file>.lock" for the read-modify-write of a shared file.
class FileLock {
public:
    enum class Wait { Yes, No };
    explicit FileLock(const std::string& path, Wait wait = Wait::Yes) {
        const std::string lockPath = path + ".lock";
        fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Before the first write the folder may not be there yet: without it no lock would
        // be taken, and the first writers of a fresh profile would race each other's files.
        if (fd_ < 0 && errno == ENOENT &&
            paths::ensureDirectory(std::filesystem::path(path).parent_path().string()))
            fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            const int operation = wait == Wait::Yes ? LOCK_EX : LOCK_EX | LOCK_NB;
            int status;
            while ((status = ::flock(fd_, operation)) != 0 && errno == EINTR) {
            }
            held_ = status == 0;
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// A write goes to ".<file>.XXXXXX" beside the file and is renamed over it; a process killed
// in between leaves that temporary file for good.
bool isTemporaryFileOf(const std::string& entry, const std::string& file) {
    constexpr std::size_t kUniqueChars = 6;  // mkstemp's
    if (entry.size() != file.size() + 2 + kUniqueChars || entry[0] != '.' ||
        entry.compare(1, file.size(), file) != 0 || entry[file.size() + 1] != '.')
        return false;
    return std::all_of(entry.end() - kUniqueChars, entry.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Removes the temporary files earlier writes of `path` left behind. Every write holds the
// file lock, so while this holds it no temporary file belongs to a live write; when another
// process holds it, they stay for a later start.
void removeStaleTemporaryFiles(const std::string& path, const std::string& name) {
    const std::filesystem::path p(path);
    const std::string file = p.filename().string();
    std::vector<std::filesystem::path> stale;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(p.parent_path(), ec), end; !ec && it != end;
         it.increment(ec))
        if (isTemporaryFileOf(it->path().filename().string(), file)) stale.push_back(it->path());
    if (stale.empty()) return;
    FileLock lock(path, FileLock::Wait::No);
    if (!lock.held()) return;
    std::size_t removed = 0;
    for (const auto& f : stale) {
        std::error_code rm;
        // Only plain files; what else carries the name is not ours.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(f, rm)) &&
            std::filesystem::remove(f, rm))
            ++removed;
    }
    if (removed > 0)
        userDefaultsLog().info("UserDefaults: removed " + std::to_string(removed) +
                               " temporary file(s) of an interrupted write of " + name);
}

bool validSuiteName(std::string_view name) { return paths::isPlainFileName(name); }

}  // namespace

UserDefaults& UserDefaults::standardUserDefaults() {
    // Created once, never destroyed: other singletons read defaults during exit.
    static UserDefaults* standard = [] {
        std::string dir = paths::configDirectory();
        return new UserDefaults("standard", dir + "/defaults.plist", Writes::Coalesced);
    }();
    return *standard;
}

std::shared_ptr<UserDefaults> UserDefaults::suite(std::string_view suiteName) {
    if (!validSuiteName(suiteName)) {
        userDefaultsLog().error("UserDefaults: invalid suite name");
        return nullptr;
    }
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<UserDefaults>, std::less<>> suites;
    std::lock_guard lock(mutex);
    std::string file;
    // The app group's suites are read by other processes (the widget): written at once.
    const bool shared = suiteName.rfind("group.", 0) == 0;
    if (shared) {
        file = paths::containerForApplicationGroup(suiteName) + "/Preferences/" +
               std::string(suiteName) + ".plist";
    } else {
        file = paths::configDirectory() + "/" + std::string(suiteName) + ".plist";
    }
    // Tests move the root between cases: key the cache by file, not by name alone.
    auto it = suites.find(file);
    if (it != suites.end()) return it->second;
    auto created = std::make_shared<UserDefaults>(std::string(suiteName), file,
                                                  shared ? Writes::Immediate : Writes::Coalesced);
    suites.emplace(file, created);
    return created;
}

UserDefaults::UserDefaults(std::string name, std::string filePath, Writes writes)
    : name_(std::move(name)), path_(std::move(filePath)), writes_(writes) {
    removeStaleTemporaryFiles(path_, name_);
    if (writes_ == Writes::Coalesced) {
        self_ = std::make_shared<Writer>();
        self_->defaults = this;
        auto& c = coalescing();
        std::lock_guard lock(c.mutex);
        c.instances.insert(this);
    }
    std::lock_guard lock(mutex_);
    reloadIfChangedLocked(false);
}

// Key observers and the watch of the file's folder (for writes of other processes).
struct UserDefaults::Observation {
    struct Entry {
        std::string key;
        std::shared_ptr<KeyObserver> block;
    };
    std::map<ObserverToken, Entry> entries;
    ObserverToken next = 1;
    int inotifyFd = -1;
    int stopFd = -1;
    std::thread watcher;
    // The watcher's posts reach the defaults only while they live.
    std::shared_ptr<UserDefaults*> self;

    ~Observation() {
        if (stopFd >= 0) {
            const std::uint64_t one = 1;
            (void)!::write(stopFd, &one, sizeof one);
        }
        if (watcher.joinable()) watcher.join();
        if (inotifyFd >= 0) ::close(inotifyFd);
        if (stopFd >= 0) ::close(stopFd);
    }
};

UserDefaults::~UserDefaults() {
    if (writes_ == Writes::Coalesced) {
        auto& c = coalescing();
        {
            std::lock_guard lock(c.mutex);
            c.instances.erase(this);
        }
        // A burst being written on the writer finishes first; a later one finds no one.
        std::lock_guard writer(self_->mutex);
        self_->defaults = nullptr;
    }
    writePending();
    std::shared_ptr<Observation> observation;
    {
        std::lock_guard lock(mutex_);
        observation = std::move(observation_);
    }
    if (observation) *observation->self = nullptr;
}

bool UserDefaults::hasObserversLocked() const {
    return observation_ && !observation_->entries.empty();
}

std::vector<UserDefaults::KeyChange> UserDefaults::changesSinceLocked(const Value& before) const {
    std::vector<KeyChange> changes;
    if (!hasObserversLocked()) return changes;
    std::vector<std::string> seen;
    for (const auto& [token, e] : observation_->entries) {
        if (std::find(seen.begin(), seen.end(), e.key) != seen.end()) continue;
        seen.push_back(e.key);
        const Value& oldStored = before[e.key];
        const Value& newStored = values_[e.key];
        const Value& oldValue = oldStored.isNull() ? registered_[e.key] : oldStored;
        const Value& newValue = newStored.isNull() ? registered_[e.key] : newStored;
        if (oldValue == newValue && oldValue.type() == newValue.type()) continue;
        changes.push_back({e.key, oldValue, newValue});
    }
    return changes;
}

void UserDefaults::deliver(const std::vector<KeyChange>& changes) {
    if (changes.empty()) return;
    for (const auto& c : changes) {
        std::vector<std::shared_ptr<KeyObserver>> blocks;
        {
            std::lock_guard lock(mutex_);
            if (!observation_) return;
            for (const auto& [token, e] : observation_->entries)
                if (e.key == c.key) blocks.push_back(e.block);
        }
        for (auto& b : blocks) (*b)(c.oldValue, c.newValue);
    }
}

UserDefaults::ObserverToken UserDefaults::addObserverForKey(std::string_view key,
                                                            KeyObserver block) {
    std::lock_guard lock(mutex_);
    if (!observation_) {
        observation_ = std::make_shared<Observation>();
        observation_->self = std::make_shared<UserDefaults*>(this);
    }
    reloadIfChangedLocked(false);
    const ObserverToken token = observation_->next++;
    observation_->entries[token] = {std::string(key),
                                    std::make_shared<KeyObserver>(std::move(block))};
    startWatchingLocked();
    return token;
}

void UserDefaults::removeObserver(ObserverToken token) {
    std::lock_guard lock(mutex_);
    if (observation_) observation_->entries.erase(token);
}

void UserDefaults::startWatchingLocked() {
    auto& o = *observation_;
    if (o.inotifyFd >= 0) return;
    std::filesystem::path p(path_);
    const std::string folder = p.parent_path().string();
    if (!paths::ensureDirectory(folder)) return;
    o.inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    o.stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (o.inotifyFd < 0 || o.stopFd < 0 ||
        ::inotify_add_watch(o.inotifyFd, folder.c_str(),
                            IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_CREATE) < 0) {
        userDefaultsLog().error("UserDefaults: cannot watch the folder of " + name_);
        return;
    }
    const std::string file = p.filename().string();
    std::weak_ptr<UserDefaults*> weak = o.self;
    o.watcher = std::thread([fd = o.inotifyFd, stop = o.stopFd, file, weak] {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            bool ours = false;
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                for (ssize_t i = 0; i < n;) {
                    const auto* ev = reinterpret_cast<const inotify_event*>(buffer + i);
                    if (ev->len > 0 && file == ev->name) ours = true;
                    i += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                }
            }
            if (!ours) continue;
            RunLoop::main().async([weak] {
                auto self = weak.lock();
                if (self && *self) (*self)->synchronize();
            });
        }
    });
}

Value UserDefaults::updateValueForKey(std::string_view key,
                                      const std::function<Value(const Value&)>& update) {
    if (key.empty()) return Value();
    std::vector<KeyChange> changes;
    Value result;
    Snapshot snapshot;
    // Written before the file lock goes: another process's update must see it.
    FileLock fileLock(path_);
    {
        std::lock_guard lock(mutex_);
        const bool observed = hasObserversLocked();
        Value before = observed ? values_ : Value();
        reloadIfChangedLocked(false);
        const Value current = values_[key];
        result = update(current);
        if (!(result == current && result.type() == current.type())) {
            if (result.isNull()) {
                values_.remove(key);
            } else {
                values_.set(key, result);
            }
            pending_.erase(std::string(key));
            snapshot = takeSnapshotLocked();
        }
        if (observed) changes = changesSinceLocked(before);
    }
    if (snapshot.taken) {
        writeSnapshot(std::move(snapshot));
        announce();
    }
    deliver(changes);
    return result;
}

void UserDefaults::reloadIfChangedLocked(bool announceChange) {
    // A write of ours holds the file lock, and what it writes was merged onto the file under
    // it: the file it leaves holds nothing memory lacks. Read meanwhile, its new stamp would
    // only read the whole file again.
    if (writesInProgress_ > 0) return;
    struct stat st {};
    FileStamp now;
    if (::stat(path_.c_str(), &st) == 0) {
        now.exists = true;
        now.inode = st.st_ino;
        now.size = static_cast<unsigned long long>(st.st_size);
        now.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    if (now == stamp_) return;
    stamp_ = now;
    Value loaded;
    if (now.exists) {
        auto doc = plist::readFile(path_);
        if (doc && doc->value.isDictionary()) {
            loaded = doc->value;
        } else {
            // Keep the unreadable file for inspection instead of overwriting it later.
            std::string aside = path_ + ".corrupt-" + std::to_string(now.mtimeNs);
            std::error_code ec;
            std::filesystem::rename(path_, aside, ec);
            userDefaultsLog().error(
                "UserDefaults: unreadable file of " + name_ + " moved to " + aside +
                (doc ? std::string(": not a dictionary") : ": " + doc.error().message));
            stamp_ = FileStamp{};
        }
    }
    // This process's changes not written yet stay on top of what the file holds.
    if (!pending_.empty() && !loaded.isDictionary()) loaded = Value(Dictionary{});
    for (const auto& [key, value] : pending_) {
        if (value.isNull())
            loaded.remove(key);
        else
            loaded.set(key, value);
    }
    bool changed = !(loaded == values_);
    values_ = std::move(loaded);
    if (changed && announceChange) announce();
}

UserDefaults::Snapshot UserDefaults::takeSnapshotLocked() {
    Snapshot snapshot;
    snapshot.taken = true;
    snapshot.values = values_.isDictionary() ? values_ : Value(Dictionary{});
    snapshot.pending = std::move(pending_);
    pending_.clear();
    ++writesInProgress_;
    return snapshot;
}

bool UserDefaults::writeSnapshot(Snapshot snapshot) {
    bool written = false;
    std::filesystem::path p(path_);
    if (!paths::ensureDirectory(p.parent_path().string())) {
        userDefaultsLog().error("UserDefaults: cannot create the folder of " + name_);
    } else if (auto status = plist::writeXMLFile(snapshot.values, path_); !status) {
        userDefaultsLog().error("UserDefaults: writing " + name_ +
                                " failed: " + status.error().message);
    } else {
        written = true;
    }
    std::lock_guard lock(mutex_);
    --writesInProgress_;
    if (!written) {
        // Kept for the next write, under what changed meanwhile.
        for (auto& [key, value] : snapshot.pending) pending_.try_emplace(key, std::move(value));
        return false;
    }
    // The file holds the snapshot, and what changed since is in pending_: no re-read needed.
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
        stamp_.exists = true;
        stamp_.inode = st.st_ino;
        stamp_.size = static_cast<unsigned long long>(st.st_size);
        stamp_.mtimeNs =
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    return true;
}

UserDefaults::Snapshot UserDefaults::changedLocked(std::string_view key, const Value& value,
                                                   bool later) {
    pending_[std::string(key)] = value;
    if (writes_ == Writes::Immediate) {
        reloadIfChangedLocked(false);  // merge onto what another process may have written
        return takeSnapshotLocked();
    }
    // A burst already on its way takes this change too.
    if (writeScheduled_) return {};
    if (later) {
        // One timer at a time: a deferred change never waits longer than the delay.
        if (deferredWriteScheduled_) return {};
        deferredWriteScheduled_ = true;
    } else {
        writeScheduled_ = true;
    }
    ensureShutdownStep();
    // The delay runs on the main loop's clock; the write itself on the writer.
    std::weak_ptr<Writer> weak = self_;
    Timer::scheduledTimer(RunLoop::main(), later ? kDeferredWriteDelay : kCoalescedWriteDelay,
                          false, [weak, later](Timer&) {
                              if (!weak.lock()) return;
                              coalescing().writer.async([weak, later] {
                                  auto writer = weak.lock();
                                  if (!writer) return;
                                  std::lock_guard alive(writer->mutex);
                                  if (!writer->defaults) return;
                                  if (later) {
                                      std::lock_guard lock(writer->defaults->mutex_);
                                      writer->defaults->deferredWriteScheduled_ = false;
                                  }
                                  writer->defaults->writePending();
                              });
                          });
    return {};
}

void UserDefaults::writePending() {
    {
        std::lock_guard lock(mutex_);
        writeScheduled_ = false;
        if (pending_.empty() && writesInProgress_ == 0) return;
    }
    // A write in progress (another thread's) holds the file lock: waiting for it here keeps
    // a write at the process's end, or a synchronize, from passing over changes it has taken
    // but not written (with nothing left pending here, they are all in that write).
    FileLock fileLock(path_);
    Snapshot snapshot;
    {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) return;
        reloadIfChangedLocked(false);  // merge onto what another process may have written
        snapshot = takeSnapshotLocked();
    }
    writeSnapshot(std::move(snapshot));
}

void UserDefaults::writeAllPending() {
    auto& c = coalescing();
    {
        std::lock_guard lock(c.mutex);
        for (auto* d : c.instances) d->writePending();
    }
    // What the writer still holds found nothing left to write: its thread ends here, before
    // the exit handlers that may follow destroy what it could reach.
    c.writer.finishAndJoin();
}

void UserDefaults::waitForWrites() {
    coalescing().writer.sync([] {});
}

void UserDefaults::announce() {
    NotificationCenter::defaultCenter().post(DidChangeNotification, this);
}

Value UserDefaults::objectForKey(std::string_view key) {
    bool changed = false;
    Value result;
    std::vector<KeyChange> changes;
    {
        std::lock_guard lock(mutex_);
        Value before = values_;
        reloadIfChangedLocked(false);
        changed = !(before == values_);
        if (changed) changes = changesSinceLocked(before);
        const Value& stored = values_[key];
        result = stored.isNull() ? registered_[key] : stored;
    }
    if (changed) announce();
    deliver(changes);
    return result;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) {
    Value v = objectForKey(key);
    if (v.isString()) return v.string();
    if (v.isNumber()) return v.stringValue();
    return std::nullopt;
}

long long UserDefaults::integerForKey(std::string_view key) {
    Value v = objectForKey(key);
    return (v.isNumber() || v.isString()) ? v.integerValue() : 0;
}

double UserDefaults::doubleForKey(std::string_view key) {
    Value v = objectForKey(key);
    return (v.isNumber() || v.isString()) ? v.doubleValue() : 0;
}

bool UserDefaults::boolForKey(std::string_view key) {
    Value v = objectForKey(key);
    return (v.isNumber() || v.isString()) ? v.boolValue() : false;
}

Value UserDefaults::arrayForKey(std::string_view key) {
    Value v = objectForKey(key);
    return v.isArray() ? v : Value();
}

Value UserDefaults::dictionaryForKey(std::string_view key) {
    Value v = objectForKey(key);
    return v.isDictionary() ? v : Value();
}

std::optional<Data> UserDefaults::dataForKey(std::string_view key) {
    Value v = objectForKey(key);
    if (v.isData()) return v.data();
    return std::nullopt;
}

std::optional<std::string> UserDefaults::URLForKey(std::string_view key) {
    Value v = objectForKey(key);
    if (v.isString() && !v.string().empty()) return v.string();
    return std::nullopt;
}

void UserDefaults::setObject(Value value, std::string_view key) {
    set(std::move(value), key, false);
}

void UserDefaults::setObjectWrittenLater(Value value, std::string_view key) {
    set(std::move(value), key, true);
}

void UserDefaults::set(Value value, std::string_view key, bool later) {
    if (key.empty()) return;
    std::vector<KeyChange> changes;
    bool unchanged = false;
    Snapshot snapshot;
    // The order is the file lock, then mutex_: the file is written outside mutex_.
    std::optional<FileLock> fileLock;
    if (writes_ == Writes::Immediate) fileLock.emplace(path_);
    {
        std::lock_guard lock(mutex_);
        const bool observed = hasObserversLocked();
        Value before = observed ? values_ : Value();
        // See what another process may have written since our last read.
        reloadIfChangedLocked(false);
        if (values_[key] == value && values_[key].type() == value.type()) {
            if (observed) changes = changesSinceLocked(before);
            unchanged = true;
        } else {
            if (value.isNull()) {
                values_.remove(key);
            } else {
                values_.set(key, value);
            }
            snapshot = changedLocked(key, value, later);
            if (observed) changes = changesSinceLocked(before);
        }
    }
    if (snapshot.taken) writeSnapshot(std::move(snapshot));
    fileLock.reset();
    if (!unchanged) announce();
    deliver(changes);
}

void UserDefaults::removeObjectForKey(std::string_view key) { setObject(Value(), key); }

void UserDefaults::registerDefaults(const Value& dictionary) {
    std::vector<KeyChange> changes;
    {
        std::lock_guard lock(mutex_);
        const Value registeredBefore = registered_;
        for (const auto& [k, v] : dictionary.dictionaryValue()) registered_.set(k, v);
        if (hasObserversLocked()) {
            // A registered default shows through where nothing is stored.
            for (const auto& [token, e] : observation_->entries) {
                if (!values_[e.key].isNull()) continue;
                const Value& oldValue = registeredBefore[e.key];
                const Value& newValue = registered_[e.key];
                if (oldValue == newValue && oldValue.type() == newValue.type()) continue;
                bool listed = false;
                for (const auto& c : changes) listed = listed || c.key == e.key;
                if (!listed) changes.push_back({e.key, oldValue, newValue});
            }
        }
    }
    deliver(changes);
}

Value UserDefaults::dictionaryRepresentation() {
    std::lock_guard lock(mutex_);
    reloadIfChangedLocked(false);
    Value merged = registered_.isDictionary() ? registered_ : Value(Dictionary{});
    for (const auto& [k, v] : values_.dictionaryValue()) merged.set(k, v);
    return merged;
}

Value UserDefaults::persistentDomain() {
    std::lock_guard lock(mutex_);
    reloadIfChangedLocked(false);
    return values_.isDictionary() ? values_ : Value(Dictionary{});
}

bool UserDefaults::synchronize() {
    bool changed;
    std::vector<KeyChange> changes;
    {
        writePending();
        std::lock_guard lock(mutex_);
        Value before = values_;
        reloadIfChangedLocked(false);
        changed = !(before == values_);
        if (changed) changes = changesSinceLocked(before);
    }
    if (changed) announce();
    deliver(changes);
    return changed;
}

}  // namespace foundation
