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
    std::string s(id.substr(0, id.find_first_of(".@")));
    for (char& c : s) {
        if (c == '-') c = '_';
    }
    if (s == "C" || s == "POSIX") return {};
    return s;
}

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

std::vector<std::string> Locale::preferredLanguages() {
    {
        std::lock_guard lock(gLocaleMutex);
        if (gLanguagesOverride) return *gLanguagesOverride;
    }
    std::vector<std::string> out;
    if (const char* language = std::getenv("LANGUAGE"); language && *language) {
        for (const auto& piece : StringUtils::componentsSeparatedBy(language, ":")) {
            std::string id = normalise(piece);
            if (!id.empty()) out.push_back(toBcp47(id));
        }
    }
    if (out.empty()) out.push_back(toBcp47(current().identifier()));
    return out;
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
