#include "toolkit/Formatter.h"

#include <cctype>
#include <string>
#include <vector>

#include "foundation/Calendar.h"
#include "foundation/Clock.h"
#include "foundation/DateFormatter.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/TimeZone.h"
#include "foundation/Value.h"

namespace tunora::Formatter {
namespace {

const foundation::Logger& generalLog() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}

bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

std::optional<long long> totalSecondsForDurationString(std::string_view duration) {
    const std::string_view original = duration;
    auto unreadable = [&]() -> std::optional<long long> {
        generalLog().debug("Duration: cannot read '" + std::string(original) + "'");
        return std::nullopt;
    };
    while (!duration.empty() && std::isspace(static_cast<unsigned char>(duration.front())))
        duration.remove_prefix(1);
    while (!duration.empty() && std::isspace(static_cast<unsigned char>(duration.back())))
        duration.remove_suffix(1);
    // Fractions of a second are dropped.
    if (auto dot = duration.find('.'); dot != std::string_view::npos) {
        if (!allDigits(duration.substr(dot + 1))) return unreadable();
        duration = duration.substr(0, dot);
    }
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t colon = duration.find(':', start);
        fields.push_back(duration.substr(start, colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (fields.size() > 3) return unreadable();
    long long total = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Plain seconds may be long; a field of a clock text has at most two digits after
        // the leading one and stays below 60.
        if (!allDigits(fields[i]) || fields[i].size() > 18) return unreadable();
        const long long value = std::stoll(std::string(fields[i]));
        if (i > 0 && (fields[i].size() > 2 || value >= 60)) return unreadable();
        total = total * 60 + value;
    }
    return total;
}

foundation::Date dateForLastModifiedStringWithZeros(std::optional<std::string_view> text) {
    // One formatter for the process: the backend sends these dates in bulk.
    static const foundation::DateFormatter* formatter = [] {
        auto* f = new foundation::DateFormatter();
        f->setLocale(foundation::Locale::enUSPOSIX());
        f->setDateFormat("yyyy-MM-dd'T'HH:mm:ss.SSSZ");
        return f;
    }();
    if (text) {
        if (auto date = formatter->dateFromString(*text)) return *date;
    }
    generalLog().debug("Cannot read the date '" + std::string(text.value_or("")) +
                       "', using the start of today");
    return foundation::Calendar::current().startOfDay(foundation::Clock::current().now());
}

std::string systemNameToSlug(std::string_view systemName) {
    constexpr std::string_view kPrefix = "CATEGORY_";
    if (systemName.substr(0, kPrefix.size()) != kPrefix) return std::string(systemName);
    std::string slug(systemName);
    for (auto at = slug.find(kPrefix); at != std::string::npos; at = slug.find(kPrefix))
        slug.erase(at, kPrefix.size());
    for (char& c : slug)
        c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return slug;
}

std::optional<foundation::Date> dateForYearMonthDayString(std::string_view text) {
    static const foundation::DateFormatter* formatter = [] {
        auto* f = new foundation::DateFormatter();
        f->setLocale(foundation::Locale::enUSPOSIX());
        f->setTimeZone(foundation::TimeZone::gmt());
        f->setDateFormat("yyyy-MM-dd");
        return f;
    }();
    return formatter->dateFromString(text);
}

}  // namespace tunora::Formatter
