/*
 * Reads and replaces a small JSON record on disk and turns its status field into an enum value.
 * None of the functions takes the mutex itself: a caller holds it across a read and the write that
 * follows, so that no update in between is lost.
 */
#include "services/internal/TrackingRecord.h"

#include <cstdio>
#include <fstream>

#include "foundation/FilePaths.h"
#include "foundation/JSON.h"

namespace services::internal {

namespace {
std::string& recordPath() {
    static std::string* path = new std::string;
    return *path;
}
std::string resolvedPath() {
    return recordPath().empty() ? foundation::paths::configDirectory() + "/system/tracking.json"
                                : recordPath();
}
}  // namespace

std::mutex& trackingRecordMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

void setTrackingRecordPath(std::string path) { recordPath() = std::move(path); }

foundation::Value readTrackingRecord() {
    auto parsed = foundation::json::parseFile(resolvedPath());
    return parsed && parsed->isDictionary() ? *parsed : foundation::Value::dictionary();
}

void writeTrackingRecord(const foundation::Value& record) {
    const std::string path = resolvedPath();
    foundation::paths::ensureDirectory(path.substr(0, path.rfind('/')));
    const std::string temp = path + ".tmp";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the rename.
    std::ofstream(temp, std::ios::trunc) << foundation::json::write(record);
    std::rename(temp.c_str(), path.c_str());
}

TrackingAuthorizationStatus trackingStatusOf(const foundation::Value& record) {
    const auto& v = record["status"];
    // A missing or non-numeric status counts as 0; 4 or -1 falls back to NotDetermined.
    const long long n = v.isNumber() ? v.integerValue() : 0;
    return n >= 0 && n <= 3 ? static_cast<TrackingAuthorizationStatus>(n)
                            : TrackingAuthorizationStatus::NotDetermined;
}

}  // namespace services::internal
