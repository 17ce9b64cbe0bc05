#pragma once
// Private helpers shared by the ICU-based sources of foundation (never included by a
// public header): UTF-8 <-> UTF-16 conversion and ICU locale/time-zone construction.
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <string_view>

namespace foundation::icu_util {

inline icu::UnicodeString toUnicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

inline std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

inline icu::Locale locale(const std::string& identifier) {
    return icu::Locale::createCanonical(identifier.c_str());
}

// The zone of that name; "Etc/Unknown" zones are the caller's to reject.
inline std::unique_ptr<icu::TimeZone> timeZone(const std::string& name) {
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(toUnicode(name)));
}

}  // namespace foundation::icu_util
