/*
 * Keeps the live activities as one property list that is read whole and rewritten whole. A change
 * takes a process-wide mutex and then an exclusive file lock, loads the list, lets the callback
 * edit it and saves the result. Loading leaves out dismissed records, so the next change also
 * drops them from the file. Plain loads take no lock: the save replaces the file by a rename, so
 * they see the list before or after a change.
 */
#include "extension/internal/ActivityStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <mutex>

#include "extension/internal/AppGroupFiles.h"
#include "foundation/Clock.h"
#include "foundation/FilePaths.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"

namespace extension::internal {

using foundation::Value;

std::string activitiesFile() { return activitiesDirectory() + "/activities.plist"; }

ActivityStoreContents loadActivities() {
    ActivityStoreContents out;
    std::error_code ec;
    if (!std::filesystem::exists(activitiesFile(), ec)) return out;
    auto doc = foundation::plist::readFile(activitiesFile());
    if (!doc) {
        foundation::Logger("tunora.extension", "Activity")
            .error("Unreadable activity list: " + doc.error().message);
        return out;
    }
    const Value& v = doc->value;
    // A list without the flag counts as enabled, which matches the default in
    // ActivityStoreContents.
    out.enabled = !v.contains("enabled") || v["enabled"].boolValue();
    const auto now = foundation::Clock::current().now();
    for (const auto& a : v["activities"].arrayValue()) {
        ActivityRecord r;
        r.id = a["id"].stringValue();
        r.attributesType = a["attributesType"].stringValue();
        r.attributesJSON = a["attributes"].stringValue();
        r.stateJSON = a["state"].stringValue();
        if (a["staleDate"].isDate()) r.staleDate = a["staleDate"].date();
        r.relevanceScore = a["relevanceScore"].doubleValue();
        r.state = static_cast<ActivityState>(a["activityState"].integerValue());
        if (a["dismissAt"].isDate()) r.dismissAt = a["dismissAt"].date();
        if (r.id.empty() || r.attributesType.empty()) continue;
        // A dismissal date equal to `now` already counts as passed. An ended record whose date is
        // still ahead stays in the list.
        if (r.state == ActivityState::dismissed || (r.dismissAt && *r.dismissAt <= now)) continue;
        out.records.push_back(std::move(r));
    }
    return out;
}

foundation::Status saveActivities(const ActivityStoreContents& contents) {
    Value list = Value::array();
    for (const auto& r : contents.records) {
        Value a = Value::dictionary();
        a.set("id", Value(r.id));
        a.set("attributesType", Value(r.attributesType));
        a.set("attributes", Value(r.attributesJSON));
        a.set("state", Value(r.stateJSON));
        // An unset date gets no key at all; the isDate() test in loadActivities then leaves the
        // optional empty.
        if (r.staleDate) a.set("staleDate", Value(*r.staleDate));
        a.set("relevanceScore", Value(r.relevanceScore));
        a.set("activityState", Value(static_cast<int>(r.state)));
        if (r.dismissAt) a.set("dismissAt", Value(*r.dismissAt));
        list.append(a);
    }
    Value v = Value::dictionary({{"enabled", Value(contents.enabled)}, {"activities", list}});
    return writeFileAtomically(activitiesFile(), foundation::plist::writeXML(v));
}

foundation::Status changeActivities(const std::function<void(ActivityStoreContents&)>& change) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    // The lock file is opened before saveActivities runs, so the folder has to exist by now.
    foundation::paths::ensureDirectory(activitiesDirectory());
    const std::string lockPath = activitiesDirectory() + "/.lock";
    // The lock sits on a file of its own because each save renames a new file over the list: a
    // lock on the list would stay with the replaced file, and a later writer would lock a
    // different one.
    const int fd = ::open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) ::flock(fd, LOCK_EX);
    // Loaded only after the locking step, so that a change another writer has just saved is edited
    // further and not overwritten with older contents.
    auto contents = loadActivities();
    change(contents);
    auto st = saveActivities(contents);
    if (fd >= 0) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
    return st;
}

}  // namespace extension::internal
