/*
 * Keeps the user id and custom values in memory and rewrites the whole record file after each
 * change. configure comes first: it picks the folder, loads what the last run left and starts an
 * empty record. The call log notes each step beside the record.
 */
#include "services/Crashlytics.h"

#include <cstdio>
#include <fstream>

#include "foundation/FilePaths.h"
#include "foundation/JSON.h"

namespace services {

Crashlytics& Crashlytics::crashlytics() {
    // Never deleted, so it can still be used while other static objects are destroyed at exit.
    static Crashlytics* instance = new Crashlytics;
    return *instance;
}

void Crashlytics::configure(std::string folder) {
    folder_ = folder.empty() ? foundation::paths::dataHome() + "/crash" : std::move(folder);
    // This read has to come before write() below, which replaces the same file with the new, empty
    // record.
    auto previous = foundation::json::parseFile(folder_ + "/record.json");
    previous_ = previous && previous->isDictionary() ? *previous : foundation::Value();
    record_ = foundation::Value::dictionary({{"customValues", foundation::Value::dictionary()}});
    write();
    log_.record("configure");
}

void Crashlytics::setUserID(std::string_view userID) {
    record_.set("userID", userID);
    write();
    // The log gets a redacted form; the record on disk holds the id as given.
    log_.record("setUserID",
                foundation::Value::dictionary({{"userID", redactedIdentifier(userID)}}));
}

void Crashlytics::setCustomValue(const foundation::Value& value, std::string_view key) {
    foundation::Value values = record_["customValues"];
    values.set(key, value);
    record_.set("customValues", values);
    write();
    log_.record("setCustomValue", foundation::Value::dictionary({{"key", key}, {"value", value}}));
}

foundation::Value Crashlytics::currentRecord() const { return record_; }
foundation::Value Crashlytics::previousRunRecord() const { return previous_; }

// Atomic replace, so a crash while writing never leaves half a record.
void Crashlytics::write() const {
    // Before configure there is no folder, so marks stay in memory, and configure then drops them
    // by starting a new record.
    if (folder_.empty()) return;
    foundation::paths::ensureDirectory(folder_);
    const std::string path = folder_ + "/record.json";
    const std::string temp = path + ".tmp";
    {
        // The inner block closes the stream, which flushes the text before the rename.
        std::ofstream out(temp, std::ios::trunc);
        out << foundation::json::write(record_);
    }
    std::rename(temp.c_str(), path.c_str());
}

}  // namespace services
