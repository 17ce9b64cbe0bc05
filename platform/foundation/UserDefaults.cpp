#include "foundation/UserDefaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "foundation/FilePaths.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PropertyList.h"

namespace foundation {

namespace {

const Logger& logger() {
    static const Logger l("de.tunora.tunora", "UserDefaults");
    return l;
}

// An exclusive advisory lock on "<file>.lock" for the read-modify-write of a shared file.
class FileLock {
public:
    explicit FileLock(const std::string& path) {
        fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

bool validSuiteName(std::string_view name) { return paths::isPlainFileName(name); }

}  // namespace

UserDefaults& UserDefaults::standardUserDefaults() {
    // Created once, never destroyed: other singletons read defaults during exit.
    static UserDefaults* standard = [] {
        std::string dir = paths::configDirectory();
        return new UserDefaults("standard", dir + "/defaults.plist");
    }();
    return *standard;
}

std::shared_ptr<UserDefaults> UserDefaults::suite(std::string_view suiteName) {
    if (!validSuiteName(suiteName)) {
        logger().error("UserDefaults: invalid suite name");
        return nullptr;
    }
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<UserDefaults>, std::less<>> suites;
    std::lock_guard lock(mutex);
    std::string file;
    if (suiteName.rfind("group.", 0) == 0) {
        file = paths::containerForApplicationGroup(suiteName) + "/Preferences/" +
               std::string(suiteName) + ".plist";
    } else {
        file = paths::configDirectory() + "/" + std::string(suiteName) + ".plist";
    }
    // Tests move the root between cases: key the cache by file, not by name alone.
    auto it = suites.find(file);
    if (it != suites.end()) return it->second;
    auto created = std::make_shared<UserDefaults>(std::string(suiteName), file);
    suites.emplace(file, created);
    return created;
}

UserDefaults::UserDefaults(std::string name, std::string filePath)
    : name_(std::move(name)), path_(std::move(filePath)) {
    std::lock_guard lock(mutex_);
    reloadIfChangedLocked(false);
}

UserDefaults::~UserDefaults() = default;

void UserDefaults::reloadIfChangedLocked(bool announceChange) {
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
            logger().error("UserDefaults: unreadable file of " + name_ + " moved to " + aside +
                           (doc ? std::string(": not a dictionary") : ": " + doc.error().message));
            stamp_ = FileStamp{};
        }
    }
    bool changed = !(loaded == values_);
    values_ = std::move(loaded);
    if (changed && announceChange) announce();
}

bool UserDefaults::writeLocked() {
    std::filesystem::path p(path_);
    if (!paths::ensureDirectory(p.parent_path().string())) {
        logger().error("UserDefaults: cannot create the folder of " + name_);
        return false;
    }
    auto status = plist::writeXMLFile(values_.isDictionary() ? values_ : Value(Dictionary{}), path_);
    if (!status) {
        logger().error("UserDefaults: writing " + name_ + " failed: " + status.error().message);
        return false;
    }
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
        stamp_.exists = true;
        stamp_.inode = st.st_ino;
        stamp_.size = static_cast<unsigned long long>(st.st_size);
        stamp_.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    return true;
}

void UserDefaults::announce() {
    NotificationCenter::defaultCenter().post(DidChangeNotification, this);
}

Value UserDefaults::objectForKey(std::string_view key) {
    bool changed = false;
    Value result;
    {
        std::lock_guard lock(mutex_);
        Value before = values_;
        reloadIfChangedLocked(false);
        changed = !(before == values_);
        const Value& stored = values_[key];
        result = stored.isNull() ? registered_[key] : stored;
    }
    if (changed) announce();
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
    if (key.empty()) return;
    {
        std::lock_guard lock(mutex_);
        FileLock fileLock(path_);
        // Merge onto what another process may have written since our last read.
        reloadIfChangedLocked(false);
        if (values_[key] == value && values_[key].type() == value.type()) return;
        if (value.isNull()) {
            values_.remove(key);
        } else {
            values_.set(key, std::move(value));
        }
        writeLocked();
    }
    announce();
}

void UserDefaults::removeObjectForKey(std::string_view key) { setObject(Value(), key); }

void UserDefaults::registerDefaults(const Value& dictionary) {
    std::lock_guard lock(mutex_);
    for (const auto& [k, v] : dictionary.dictionaryValue()) registered_.set(k, v);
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
    {
        std::lock_guard lock(mutex_);
        Value before = values_;
        reloadIfChangedLocked(false);
        changed = !(before == values_);
    }
    if (changed) announce();
    return changed;
}

}  // namespace foundation
