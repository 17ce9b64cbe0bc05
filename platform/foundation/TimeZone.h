#pragma once
// A time zone by its Olson name; the current one comes from TZ or /etc/localtime, with an
// override for tests. Holds the name only; calendars and formatters open the ICU zone.
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Date.h"

namespace foundation {

class TimeZone {
public:
    // Nothing for a name the time-zone database does not know. Accepts "UTC", "GMT" and
    // fixed offsets such as "GMT+02:00".
    static std::optional<TimeZone> named(std::string_view name);
    static TimeZone utc() { return TimeZone("UTC"); }
    static TimeZone gmt() { return TimeZone("GMT"); }
    // The test override when set, otherwise the system's zone (UTC when none is found).
    static TimeZone current();
    static void setCurrentForTesting(std::optional<TimeZone> zone);

    const std::string& name() const { return name_; }
    int secondsFromGMT(Date date) const;
    bool isDaylightSavingTime(Date date) const;

    bool operator==(const TimeZone& other) const { return name_ == other.name_; }

private:
    explicit TimeZone(std::string name) : name_(std::move(name)) {}
    std::string name_;
};

}  // namespace foundation
