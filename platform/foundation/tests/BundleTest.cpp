#include "foundation/Bundle.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/Locale.h"
#include "foundation/StringFormat.h"

using namespace foundation;

namespace {
Bundle fixtureBundle() { return Bundle(std::string(TEST_FIXTURES_DIR) + "/bundle"); }
}  // namespace

TEST(Bundle, InfoDictionaryAndResources) {
    Bundle b = fixtureBundle();
    EXPECT_EQ(b.bundleIdentifier(), "de.tunora.tunora");
    EXPECT_EQ(b.objectForInfoDictionaryKey("CFBundleShortVersionString").string(), "1.0.0");
    EXPECT_TRUE(b.pathForResource("DefaultPreferences", "plist").has_value());
    EXPECT_FALSE(b.pathForResource("Missing", "plist").has_value());
    EXPECT_FALSE(b.pathForResource("..", "plist").has_value());
    EXPECT_FALSE(b.pathForResource("Localizable", "strings", "../bundle/en.lproj").has_value());
    EXPECT_TRUE(b.pathForResource("Localizable", "strings", "en.lproj").has_value());
}

TEST(Bundle, LocalizedStringsFollowPreferredLanguagesWithFallbacks) {
    Bundle b = fixtureBundle();
    b.setPreferredLanguagesForTesting({"de-DE"});
    EXPECT_EQ(b.localizedStringForKey("greeting"), "Hallo");
    EXPECT_EQ(b.localizedStringForKey("only_en"), "English only");  // development language
    EXPECT_EQ(b.localizedStringForKey("absent"), "absent");
    EXPECT_EQ(b.localizedStringForKey("absent", "Fallback"), "Fallback");
    EXPECT_EQ(b.localizedStringForKey("greeting", {}, "../Secret"), "greeting");
    EXPECT_EQ(stringWithFormat(b.localizedStringForKey("count_format"), {3, "Berlin"}),
              "Berlin hat 3 Sender");
    b.setPreferredLanguagesForTesting({"fr-FR", "en-GB"});
    EXPECT_EQ(b.localizedStringForKey("greeting"), "Hello");
    EXPECT_EQ(b.preferredLocalizations(), (std::vector<std::string>{"en"}));
}

// Strings found once are kept per language: the same key asked again after the preferred
// languages changed (the platform's list, not the bundle's override) gives the new language's
// text, and going back gives the old one.
TEST(Bundle, RepeatedLookUpsFollowAChangeOfThePreferredLanguages) {
    Bundle b = fixtureBundle();
    struct Restore {
        ~Restore() { Locale::setPreferredLanguagesForTesting(std::nullopt); }
    } restore;
    for (const char* round : {"first", "second"}) {
        SCOPED_TRACE(round);
        Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"de-DE"});
        EXPECT_EQ(b.localizedStringForKey("greeting"), "Hallo");
        EXPECT_EQ(b.localizedStringForKey("greeting"), "Hallo");
        EXPECT_EQ(b.localizedStringForKey("only_en"), "English only");
        Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"en-GB"});
        EXPECT_EQ(b.localizedStringForKey("greeting"), "Hello");
        EXPECT_EQ(b.localizedStringForKey("absent"), "absent");
        EXPECT_EQ(b.localizedStringForKey("absent", "Fallback"), "Fallback");
    }
}

TEST(Bundle, MainBundleHasTheApplicationsTables) {
    Bundle& main = Bundle::mainBundle();
    EXPECT_FALSE(main.bundleIdentifier().empty());
    auto locs = main.localizations();
    EXPECT_NE(std::find(locs.begin(), locs.end(), "de"), locs.end());
    EXPECT_NE(std::find(locs.begin(), locs.end(), "en"), locs.end());
}

// Tables read ahead (as the first window's warm-up does) serve the look-ups that follow
// without reading their files again; a table not read ahead is read on its look-up.
TEST(Bundle, TablesReadAheadServeLaterLookUps) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(testing::TempDir()) / "bundle_read_ahead";
    fs::remove_all(dir);
    fs::copy(std::string(TEST_FIXTURES_DIR) + "/bundle", dir, fs::copy_options::recursive);
    Bundle b(dir.string());
    b.setPreferredLanguagesForTesting({"de-DE"});
    b.loadStringsTables({"de", "../elsewhere"});
    fs::remove(dir / "de.lproj" / "Localizable.strings");
    fs::remove(dir / "en.lproj" / "Localizable.strings");
    EXPECT_EQ(b.localizedStringForKey("greeting"), "Hallo");
    // English was not read ahead and is gone: its text falls back to the key.
    EXPECT_EQ(b.localizedStringForKey("only_en"), "only_en");
    fs::remove_all(dir);
}
