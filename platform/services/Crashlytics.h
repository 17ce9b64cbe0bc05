#pragma once
// The crash reporter's marks: a user id and custom values, kept in a record on disk so that
// a report written at the next start (after a crash) carries what this run set.
#include <string>
#include <string_view>

#include "foundation/Value.h"
#include "services/CallLog.h"

namespace services {

class Crashlytics {
public:
    static Crashlytics& crashlytics();

    // Folder of the record; empty means <data home>/crash. Reads the previous run's record.
    void configure(std::string folder = {});

    void setUserID(std::string_view userID);
    void setCustomValue(const foundation::Value& value, std::string_view key);
    // What this run set so far: {"userID", "customValues"}.
    foundation::Value currentRecord() const;
    // What the previous run had set (null when there was no record).
    foundation::Value previousRunRecord() const;

    CallLog& callLog() { return log_; }

private:
    void write() const;
    std::string folder_;
    foundation::Value record_ = foundation::Value::dictionary();
    foundation::Value previous_;
    CallLog log_;
};

}  // namespace services
