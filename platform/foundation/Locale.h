#pragma once
// The user's locale, shaped after the platform's: identifiers in the platform's form
// ("de_DE"), taken from the POSIX environment (LC_ALL, LC_MESSAGES, LANG), with an override
// for tests. Holds only the identifier; formatters turn it into ICU locales.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

class Locale {
public:
    // Accepts the platform's ("de_DE"), BCP 47 ("de-DE") and POSIX ("de_DE.UTF-8@euro")
    // forms and keeps the platform's.
    explicit Locale(std::string_view identifier);

    // The current locale: the test override when set, otherwise the environment
    // (LC_ALL, then LC_MESSAGES, then LANG); "en_US" when none names a locale.
    static Locale current();
    static void setCurrentForTesting(std::optional<Locale> locale);
    // The fixed locale for machine-readable formats.
    static Locale enUSPOSIX() { return Locale("en_US_POSIX"); }

    // The user's languages, most preferred first, in BCP 47 form ("de-DE", "en"): from
    // LANGUAGE (a colon-separated list), else the current locale.
    static std::vector<std::string> preferredLanguages();
    static void setPreferredLanguagesForTesting(std::optional<std::vector<std::string>> languages);

    const std::string& identifier() const { return identifier_; }
    // "de"; the region "DE" or nothing; the script ("Latn" for "sr_Latn_RS") or nothing.
    std::string languageCode() const;
    std::optional<std::string> regionCode() const;
    std::optional<std::string> scriptCode() const;
    // Names in this locale's language ("Deutschland" for "DE" in a German locale).
    std::string localizedStringForRegionCode(std::string_view regionCode) const;
    std::string localizedStringForLanguageCode(std::string_view languageCode) const;

    bool operator==(const Locale& other) const { return identifier_ == other.identifier_; }

private:
    std::string identifier_;
};

}  // namespace foundation
