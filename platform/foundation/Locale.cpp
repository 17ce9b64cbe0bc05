/*
 * Derives the user's locale and language list from environment variables, with overrides that
 * tests can set. normalise() brings identifiers to the underscore form that Locale keeps, and
 * toBcp47() turns them into the hyphen form for language lists. gLocaleMutex guards both overrides
 * and is released before the environment is read, because languagesFromEnvironment() calls
 * Locale::current(), which locks it again. Codes and display names come from ICU on request.
 */
#include "foundation/Locale.h"

#include <cstdlib>
#include <mutex>

#include "foundation/StringUtils.h"
#include "foundation/internal/IcuUtil.h"

namespace foundation {

namespace {

std::mutex gLocaleMutex;
std::optional<Locale> gCurrentOverride;
std::optional<std::vector<std::string>> gLanguagesOverride;

// "de_DE.UTF-8@euro" -> "de_DE"; "de-DE" -> "de_DE"; "C" and "POSIX" name no locale.
std::string normalise(std::string_view id) {
    // Without "." or "@" the search gives npos, and substr then keeps the whole text.
    std::string s(id.substr(0, id.find_first_of(".@")));
    for (char& c : s) {
        if (c == '-') c = '_';
    }
    if (s == "C" || s == "POSIX") return {};
    return s;
}

// The first variable that names a locale wins; empty ones and "C" or "POSIX" are passed over. With
// LC_ALL=C and LANG=de_DE.UTF-8 the result is "de_DE".
std::string fromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            std::string id = normalise(v);
            if (!id.empty()) return id;
        }
    }
    return "en_US";
}

std::string toBcp47(std::string_view platformId) {
    std::string s(platformId);
    for (char& c : s) {
        if (c == '_') c = '-';
    }
    return s;
}

}  // namespace

Locale::Locale(std::string_view identifier) : identifier_(normalise(identifier)) {
    // An explicit "C", "POSIX" or empty identifier ends up here, whereas an environment without a
    // locale gives "en_US".
    if (identifier_.empty()) identifier_ = "en_US_POSIX";
}

Locale Locale::current() {
    {
        std::lock_guard lock(gLocaleMutex);
        if (gCurrentOverride) return *gCurrentOverride;
    }
    return Locale(fromEnvironment());
}

void Locale::setCurrentForTesting(std::optional<Locale> locale) {
    std::lock_guard lock(gLocaleMutex);
    gCurrentOverride = std::move(locale);
}

namespace {

std::vector<std::string> languagesFromEnvironment() {
    std::vector<std::string> out;
    if (const char* language = std::getenv("LANGUAGE"); language && *language) {
        // "de_DE:C:en" gives "de-DE" and "en": pieces that name no locale are dropped, and if none
        // remains the current locale supplies the single entry.
        for (const auto& piece : StringUtils::componentsSeparatedBy(language, ":")) {
            std::string id = normalise(piece);
            if (!id.empty()) out.push_back(toBcp47(id));
        }
    }
    if (out.empty()) out.push_back(toBcp47(Locale::current().identifier()));
    return out;
}

}  // namespace

std::vector<std::string> Locale::preferredLanguages() {
    bool currentOverridden = false;
    {
        std::lock_guard lock(gLocaleMutex);
        if (gLanguagesOverride) return *gLanguagesOverride;
        currentOverridden = gCurrentOverride.has_value();
    }
    // A test's current locale is not in the environment: read afresh then.
    if (currentOverridden) return languagesFromEnvironment();
    // Every localized string asks: the environment is read each time (it may change), and
    // parsed again only when it did.
    static constexpr const char* kNames[4] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // The raw variables as last read and the list made from them; valid stays false until the
    // first parse.
    struct Read {
        std::optional<std::string> values[4];
        std::vector<std::string> languages;
        bool valid = false;
    };
    // One cache per thread, so it needs no lock.
    thread_local Read last;
    bool same = last.valid;
    const char* values[4];
    for (int i = 0; i < 4; ++i) {
        values[i] = std::getenv(kNames[i]);
        const auto& had = last.values[i];
        // Unset and empty are kept apart: a variable that goes from unset to "" counts as changed
        // and causes another parse.
        if (same && (values[i] ? !had || *had != values[i] : had.has_value())) same = false;
    }
    if (same) return last.languages;
    for (int i = 0; i < 4; ++i)
        last.values[i] = values[i] ? std::optional<std::string>(values[i]) : std::nullopt;
    last.languages = languagesFromEnvironment();
    last.valid = true;
    return last.languages;
}

void Locale::setPreferredLanguagesForTesting(std::optional<std::vector<std::string>> languages) {
    std::lock_guard lock(gLocaleMutex);
    gLanguagesOverride = std::move(languages);
}

std::string Locale::languageCode() const { return icu_util::locale(identifier_).getLanguage(); }

std::optional<std::string> Locale::regionCode() const {
    std::string region = icu_util::locale(identifier_).getCountry();
    if (region.empty()) return std::nullopt;
    return region;
}

std::optional<std::string> Locale::scriptCode() const {
    std::string script = icu_util::locale(identifier_).getScript();
    if (script.empty()) return std::nullopt;
    return script;
}

std::string Locale::localizedStringForRegionCode(std::string_view regionCode) const {
    // The empty language makes this a locale with a region alone, which is all that
    // getDisplayCountry() needs; identifier_ decides the language of the name.
    icu::Locale region("", std::string(regionCode).c_str());
    icu::UnicodeString name;
    region.getDisplayCountry(icu_util::locale(identifier_), name);
    return icu_util::toUtf8(name);
}

std::string Locale::localizedStringForLanguageCode(std::string_view languageCode) const {
    icu::Locale language(std::string(languageCode).c_str());
    icu::UnicodeString name;
    language.getDisplayLanguage(icu_util::locale(identifier_), name);
    return icu_util::toUtf8(name);
}

}  // namespace foundation
