#pragma once
// The application bundle: the resources folder, its info dictionary and its localized
// strings tables ("<language>.lproj/<table>.strings").
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/Value.h"

namespace foundation {

class Bundle {
public:
    // The resources folder: $TUNORA_RESOURCES, else the one the build points at.
    static Bundle& mainBundle();

    explicit Bundle(std::string resourcePath);

    const std::string& resourcePath() const { return resourcePath_; }
    // "<dir>/<name>.<type>" when it exists (in `subdirectory` when given); names with a
    // "/" or ".." are refused.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type,
                                               std::string_view subdirectory = {}) const;

    // Info.plist of the resources folder (empty dictionary when missing).
    const Value& infoDictionary() const { return info_; }
    Value objectForInfoDictionaryKey(std::string_view key) const { return info_[key]; }
    std::string bundleIdentifier() const { return info_["CFBundleIdentifier"].string(); }
    // The info dictionary's translated entries ("<language>.lproj/InfoPlist.strings") of
    // the most preferred localization that has them; an empty dictionary when none has.
    Value localizedInfoDictionary() const;

    // Languages that have an .lproj folder, e.g. {"de", "en"}.
    std::vector<std::string> localizations() const;
    // The available languages in the user's order of preference, the development
    // language ("en") last.
    std::vector<std::string> preferredLocalizations() const;
    void setPreferredLanguagesForTesting(std::vector<std::string> languages);

    // The translation of `key` in `table` ("Localizable" when empty) for the first
    // preferred localization that has it; else `value` when not empty; else the key.
    std::string localizedStringForKey(std::string_view key, std::string_view value = {},
                                      std::string_view table = {}) const;
    // Reads the table ("Localizable" when empty) of these localizations ahead of its first
    // look-up, from any thread: a screen's first text then reads no file.
    void loadStringsTables(const std::vector<std::string>& localizations,
                           std::string_view table = {}) const;

private:
    const Value& table(const std::string& language, std::string_view name) const;
    std::vector<std::string> preferredLocalizations(const std::vector<std::string>& wanted) const;
    // Strings found, by table and key, for the languages wanted when they were looked up
    // (a list's cells ask for the same few texts again and again).
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    using Translations =
        std::unordered_map<std::string, std::optional<std::string>, StringHash, std::equal_to<>>;

    std::string resourcePath_;
    Value info_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, Value, std::less<>> tables_;
    // The folders are read once, like the tables: every localized string asks for them.
    mutable std::optional<std::vector<std::string>> localizations_;
    std::vector<std::string> languagesOverride_;
    mutable std::vector<std::string> translatedFor_;
    mutable std::map<std::string, Translations, std::less<>> translations_;
};

// The main bundle's translation of `key` in "Localizable".
std::string LocalizedString(std::string_view key);
// The translation used as a format with the platform's specifiers (%@, %d, %1$@ ...).
std::string LocalizedStringWithFormat(std::string_view key, const std::vector<Value>& args);

}  // namespace foundation
