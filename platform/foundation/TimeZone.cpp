/*
 * Finds the zone the host runs in and answers offset questions by opening the ICU zone for the
 * stored name on each query. named() and the system lookup accept a name only after known() has
 * checked it with ICU. current() prefers the test override, guarded by gTimeZoneMutex, over a
 * system name looked up once per process.
 */
#include "foundation/TimeZone.h"

#include <unicode/timezone.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "foundation/internal/IcuUtil.h"

namespace foundation {

namespace {

std::mutex gTimeZoneMutex;
std::optional<TimeZone> gOverride;

// ICU answers an unrecognised name with a zone that carries the unknown-zone ID, not with an
// error, so the ID is what gets compared.
bool known(const std::string& name) {
    if (name.empty()) return false;
    auto zone = icu_util::timeZone(name);
    icu::UnicodeString id;
    zone->getID(id);
    return id != icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID, -1, US_INV);
}

// "/usr/share/zoneinfo/Europe/Berlin" -> "Europe/Berlin".
std::string zoneFromPath(const std::string& path) {
    static const std::string kMarker = "zoneinfo/";
    std::size_t at = path.find(kMarker);
    return at == std::string::npos ? std::string() : path.substr(at + kMarker.size());
}

std::string systemZoneName() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        // POSIX lets TZ start with ":", so ":Europe/Berlin" becomes "Europe/Berlin". A value ICU
        // does not know falls through to the next source.
        std::string name = tz[0] == ':' ? tz + 1 : tz;
        if (name.find("zoneinfo/") != std::string::npos) name = zoneFromPath(name);
        if (known(name)) return name;
    }
    char target[PATH_MAX];
    // readlink() writes no terminator, so one byte is held back for it.
    ssize_t n = readlink("/etc/localtime", target, sizeof target - 1);
    if (n > 0) {
        target[n] = '\0';
        std::string name = zoneFromPath(target);
        if (known(name)) return name;
    }
    std::ifstream file("/etc/timezone");
    std::string name;
    if (file && std::getline(file, name) && known(name)) return name;
    std::unique_ptr<icu::TimeZone> detected(icu::TimeZone::detectHostTimeZone());
    if (detected) {
        icu::UnicodeString id;
        detected->getID(id);
        name = icu_util::toUtf8(id);
        if (known(name)) return name;
    }
    return "UTC";
}

}  // namespace

std::optional<TimeZone> TimeZone::named(std::string_view name) {
    std::string n(name);
    if (!known(n)) return std::nullopt;
    return TimeZone(std::move(n));
}

TimeZone TimeZone::current() {
    {
        std::lock_guard lock(gTimeZoneMutex);
        if (gOverride) return *gOverride;
    }
    // The system zone does not change under a running process often enough to re-read
    // it on every call.
    static const std::string system = systemZoneName();
    return TimeZone(system);
}

void TimeZone::setCurrentForTesting(std::optional<TimeZone> zone) {
    std::lock_guard lock(gTimeZoneMutex);
    gOverride = std::move(zone);
}

int TimeZone::secondsFromGMT(Date date) const {
    auto zone = icu_util::timeZone(name_);
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // ICU takes milliseconds, and false marks the date as UTC, not local wall time. Berlin in
    // summer gives raw 3600000 and dst 3600000, so the result is 7200; an ICU failure gives 0.
    zone->getOffset(date.timeIntervalSince1970() * 1000.0, false, raw, dst, status);
    return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

bool TimeZone::isDaylightSavingTime(Date date) const {
    auto zone = icu_util::timeZone(name_);
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(date.timeIntervalSince1970() * 1000.0, false, raw, dst, status);
    return U_SUCCESS(status) && dst != 0;
}

}  // namespace foundation
