#pragma once
// Dates to text and back with a locale and a time zone: fixed patterns ("dd.MM.yyyy"),
// the locale's date and time styles, localized templates ("EEEEddMMyyyy" becomes
// "EEEE, dd.MM.yyyy" in German), relative day names ("Heute", "Yesterday") and ISO 8601.
// Defaults to the current locale and time zone. Whichever of pattern, styles or template
// was set last decides the format. Safe to share between threads.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Date.h"
#include "foundation/Locale.h"
#include "foundation/TimeZone.h"

namespace foundation {

class DateFormatter {
public:
    enum class Style { None, Short, Medium, Long, Full };

    DateFormatter();
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    void setDateFormat(std::string_view pattern);
    // The pattern in effect (from the styles or template when those were set last).
    std::string dateFormat() const;
    void setDateStyle(Style style);
    void setTimeStyle(Style style);
    Style dateStyle() const;
    Style timeStyle() const;
    // The locale's best pattern for the fields of the template (ICU skeleton).
    void setLocalizedDateFormatFromTemplate(std::string_view templ);
    static std::string dateFormatFromTemplate(std::string_view templ, const Locale& locale);

    void setLocale(const Locale& locale);
    Locale locale() const;
    void setTimeZone(const TimeZone& zone);
    TimeZone timeZone() const;
    // With styles: the day within two days of today (by foundation::Clock) is named
    // ("Today", "Gestern", "vorgestern" where the language has a word for it).
    void setDoesRelativeDateFormatting(bool relative);
    bool doesRelativeDateFormatting() const;

    std::string stringFromDate(Date date) const;
    // The whole text must match the pattern; fields out of range give nothing.
    std::optional<Date> dateFromString(std::string_view text) const;

    // "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'" in UTC.
    static std::string ISO8601String(Date date);
    // Accepts "yyyy-MM-ddTHH:mm:ss" with optional fraction and "Z", "±hh:mm", "±hhmm" or
    // "±hh" (the zone is required).
    static std::optional<Date> dateFromISO8601String(std::string_view text);

    // ICU reads the environment once, on its first use (its data folder, default locale and
    // zone). A program that formats dates on a thread of its own calls this first on the
    // thread that may write the environment (glibc's setenv can move it under a reader).
    static void readTheEnvironmentDatesUse();
    // Loads what every formatter of the locale shares (its symbols and number formats, the
    // zone's rules), several milliseconds on first use, so that the first formatter made
    // afterwards costs far less. From any thread; reads no environment.
    static void loadSharedData(const Locale& locale, const TimeZone& zone);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace foundation
