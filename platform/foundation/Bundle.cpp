/*
 * Resolves files and translated texts below one resources folder. A string look-up settles the
 * wanted languages, tries the finished answers in translations_, and otherwise walks the matching
 * localizations through table(), which keeps parsed strings files in tables_. The caches and the
 * language override share one mutex that is not recursive, so it has to be released before calling
 * localizations(), preferredLocalizations() or table(), which lock it themselves.
 */
#include "foundation/Bundle.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "foundation/FilePaths.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "foundation/StringFormat.h"

#ifndef TUNORA_RESOURCES_DIR
#define TUNORA_RESOURCES_DIR "resources"
#endif

namespace foundation {

namespace {

const Logger& bundleLog() {
    static const Logger l("de.tunora.tunora", "General");
    return l;
}

// An empty string passes, so a caller that needs a name has to test for emptiness itself. Two dots
// are refused anywhere in the text, so "a..b" fails as well as "..".
bool safeComponent(std::string_view s) {
    return s.empty() || (paths::isPlainFileName(s) && s.find("..") == std::string_view::npos);
}

// "de-DE" and "de_DE" both pick the "de" localization.
std::string languageOf(std::string_view identifier) {
    // Without a separator the cut is npos and substr returns the whole identifier; "zh-Hant-TW"
    // becomes "zh".
    auto cut = identifier.find_first_of("-_");
    return std::string(identifier.substr(0, cut));
}

}  // namespace

Bundle& Bundle::mainBundle() {
    // The bundle is allocated once and not deleted, so references to it stay valid while other
    // statics are destroyed at exit. The environment variable counts only at the first call, and
    // an empty value is treated like an unset one.
    static Bundle* main = [] {
        const char* env = std::getenv("TUNORA_RESOURCES");
        return new Bundle(env && *env ? env : TUNORA_RESOURCES_DIR);
    }();
    return *main;
}

Bundle::Bundle(std::string resourcePath) : resourcePath_(std::move(resourcePath)) {
    auto doc = plist::readFile(resourcePath_ + "/Info.plist");
    if (doc && doc->value.isDictionary()) {
        info_ = doc->value;
    } else {
        info_ = Value(Dictionary{});
    }
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                   std::string_view subdirectory) const {
    if (name.empty() || !safeComponent(name) || !safeComponent(type)) return std::nullopt;
    std::string dir = resourcePath_;
    if (!subdirectory.empty()) {
        // Subfolders may nest ("Settings.bundle/en.lproj") but never climb out.
        std::filesystem::path sub(subdirectory);
        // Iterating a path yields an empty last part for a trailing slash, so "Settings.bundle/"
        // is refused, and an absolute path fails on its root part.
        for (const auto& part : sub) {
            if (!safeComponent(part.string()) || part.string().empty()) return std::nullopt;
        }
        dir += "/" + std::string(subdirectory);
    }
    std::string path = dir + "/" + std::string(name);
    if (!type.empty()) path += "." + std::string(type);
    std::error_code ec;
    // With the error_code overload a failed check does not throw; it counts as a missing file.
    if (std::filesystem::exists(path, ec)) return path;
    return std::nullopt;
}

// The folder is scanned without the lock, so two threads may both scan at first and store their
// result in turn. An empty result is cached too, so folders added later are not noticed.
std::vector<std::string> Bundle::localizations() const {
    {
        std::lock_guard lock(mutex_);
        if (localizations_) return *localizations_;
    }
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(resourcePath_, ec)) {
        auto name = entry.path().filename().string();
        // ".lproj" has six characters: "de.lproj" yields "de", while a folder named just ".lproj"
        // is skipped.
        if (entry.is_directory() && name.size() > 6 && name.ends_with(".lproj")) {
            out.push_back(name.substr(0, name.size() - 6));
        }
    }
    // Directory iteration has no defined order; sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    std::lock_guard lock(mutex_);
    localizations_ = out;
    return out;
}

void Bundle::setPreferredLanguagesForTesting(std::vector<std::string> languages) {
    std::lock_guard lock(mutex_);
    // No cache has to be cleared here, because the next look-up compares its languages with
    // translatedFor_. An empty list brings back the languages from Locale.
    languagesOverride_ = std::move(languages);
}

Value Bundle::localizedInfoDictionary() const {
    for (const auto& language : preferredLocalizations()) {
        const Value& t = table(language, "InfoPlist");
        // Tables are not merged: the first localization with at least one entry supplies the whole
        // dictionary.
        if (t.isDictionary() && t.count() > 0) return t;
    }
    return Value(Dictionary{});
}

std::vector<std::string> Bundle::preferredLocalizations() const {
    std::vector<std::string> wanted;
    {
        std::lock_guard lock(mutex_);
        wanted = languagesOverride_;
    }
    if (wanted.empty()) wanted = Locale::preferredLanguages();
    return preferredLocalizations(wanted);
}

// Keeps the wanted order and drops duplicates: {"de-AT", "fr", "de"} with "de" and "en" available
// gives {"de", "en"}. English is appended even without a folder of its own, but keeps its earlier
// place when it was asked for.
std::vector<std::string> Bundle::preferredLocalizations(
    const std::vector<std::string>& wanted) const {
    auto available = localizations();
    std::vector<std::string> out;
    for (const auto& w : wanted) {
        auto lang = languageOf(w);
        if (std::find(available.begin(), available.end(), lang) != available.end() &&
            std::find(out.begin(), out.end(), lang) == out.end()) {
            out.push_back(lang);
        }
    }
    if (std::find(out.begin(), out.end(), "en") == out.end()) out.push_back("en");
    return out;
}

// The returned reference outlives the lock. That holds because map nodes do not move and entries
// of tables_ are neither erased nor replaced; clearing or reloading tables_ would leave callers
// with dangling references.
const Value& Bundle::table(const std::string& language, std::string_view name) const {
    std::string key = language + "/" + std::string(name);
    std::lock_guard lock(mutex_);
    auto it = tables_.find(key);
    if (it != tables_.end()) return it->second;
    // A missing or unreadable table is stored as this default Value, so its file is not tried
    // again and the error is logged once.
    Value loaded;
    std::string path = resourcePath_ + "/" + language + ".lproj/" + std::string(name) + ".strings";
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        auto doc = plist::readFile(path);
        if (doc && doc->value.isDictionary()) {
            loaded = doc->value;
        } else {
            bundleLog().error("Bundle: unreadable strings table " + key);
        }
    }
    return tables_.emplace(std::move(key), std::move(loaded)).first->second;
}

std::string Bundle::localizedStringForKey(std::string_view key, std::string_view value,
                                          std::string_view tableName) const {
    // The fallback depends on the caller's value, so it is worked out per call and not cached.
    const auto fallback = [&] { return std::string(value.empty() ? key : value); };
    std::string_view name = tableName.empty() ? std::string_view("Localizable") : tableName;
    if (!safeComponent(name)) return fallback();
    std::vector<std::string> wanted;
    {
        std::lock_guard lock(mutex_);
        wanted = languagesOverride_;
    }
    // The environment is read on every look-up (it may change while the program runs).
    if (wanted.empty()) wanted = Locale::preferredLanguages();
    {
        std::lock_guard lock(mutex_);
        // Cached answers hold only for exactly this language list, order included.
        if (wanted == translatedFor_) {
            auto t = translations_.find(name);
            if (t != translations_.end()) {
                auto it = t->second.find(key);
                // An entry without a string records that no localization has the key, which spares
                // repeating the whole search.
                if (it != t->second.end()) return it->second ? *it->second : fallback();
            }
        }
    }
    std::optional<std::string> translation;
    for (const auto& language : preferredLocalizations(wanted)) {
        const Value& found = table(language, name)[key];
        if (found.isString()) {
            translation = found.string();
            break;
        }
    }
    {
        std::lock_guard lock(mutex_);
        // The lock was released during the search, so another thread may have stored answers for
        // other languages meanwhile; those must not mix with this one.
        if (wanted != translatedFor_) {
            translatedFor_ = wanted;
            translations_.clear();
        }
        auto t = translations_.find(name);
        if (t == translations_.end())
            t = translations_.emplace(std::string(name), Translations{}).first;
        // If another thread has already stored this key, emplace leaves that entry alone.
        t->second.emplace(std::string(key), translation);
    }
    return translation ? *translation : fallback();
}

void Bundle::loadStringsTables(const std::vector<std::string>& localizations,
                               std::string_view tableName) const {
    std::string_view name = tableName.empty() ? std::string_view("Localizable") : tableName;
    if (!safeComponent(name)) return;
    for (const auto& language : localizations) {
        // Only the parsed table is wanted here; translations_ is still filled key by key at
        // look-up.
        if (safeComponent(language)) (void)table(language, name);
    }
}

std::string LocalizedString(std::string_view key) {
    return Bundle::mainBundle().localizedStringForKey(key);
}

std::string LocalizedStringWithFormat(std::string_view key, const std::vector<Value>& args) {
    // Without a translation the key itself serves as the format, so its specifiers have to match
    // the arguments too.
    return stringWithFormat(LocalizedString(key), args);
}

}  // namespace foundation
