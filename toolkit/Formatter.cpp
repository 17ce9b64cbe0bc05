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

// Fields of "a:b[:c]" as numbers; nothing when a field is not all digits.
bool splitFields(std::string_view text, std::vector<long long>& out) {
    std::string field;
    auto flush = [&] {
        if (field.empty()) return false;
        for (char c : field)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        out.push_back(std::stoll(field));
        field.clear();
        return true;
    };
    for (char c : text) {
        if (c == ':') {
            if (!flush()) return false;
        } else {
            field.push_back(c);
        }
    }
    return flush();
}

}  // namespace

long long totalSecondsForDurationString(std::string_view duration) {
    if (duration.find(':') == std::string_view::npos)
        return foundation::Value(duration).integerValue();
    std::string_view text = duration;
    const std::size_t n = text.size();
    if (n >= 9) {
        // Fractional seconds are dropped.
        auto dot = text.find('.');
        if (dot != std::string_view::npos) text = text.substr(0, dot);
    }
    std::vector<long long> f;
    const bool ok = n != 7 && splitFields(text, f);
    if (ok && (n >= 8) && f.size() == 3) return f[0] * 3600 + f[1] * 60 + f[2];
    if (ok && (n <= 6) && f.size() == 2) return f[0] * 60 + f[1];
    generalLog().debug("Duration: cannot read '" + std::string(duration) + "'");
    return 0;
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
