/*
 * Checks how Locale takes identifiers apart, chooses the current locale and the preferred
 * languages from the environment, and names regions and languages, and how TimeZone resolves names
 * and offsets. The environment and the testing overrides belong to the whole process, so a test
 * that changes them puts them back: ScopedEnv does it in its destructor, the overrides by a last
 * call with nullopt. The locale tests that read the environment first unset the variables that
 * outrank the one they set, so the result does not depend on the machine they run on.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "foundation/Locale.h"
#include "foundation/TimeZone.h"

using namespace foundation;

namespace {

// Sets environment variables for one test and restores them afterwards.
class ScopedEnv {
public:
    // A null value unsets the variable. Each call saves the value it replaces, even for a name set
    // before, so the oldest entry for a name holds the value from before the test.
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // The old value is copied into a string before the change, since setenv and unsetenv may
        // invalidate the pointer that getenv returned.
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        // Newest first, so that the oldest entry for a name is applied last. With LC_ALL unset,
        // then set to it_IT, then to C, this goes back to it_IT, then to unset, then to the value
        // from before the test.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The encoding and the @ modifier are dropped and a hyphen becomes an underscore. A part that is
// absent gives nullopt, not an empty string.
TEST(Locale, IdentifierForms) {
    EXPECT_EQ(Locale("de_DE.UTF-8").identifier(), "de_DE");
    EXPECT_EQ(Locale("de-AT").identifier(), "de_AT");
    EXPECT_EQ(Locale("ca_ES@valencia").identifier(), "ca_ES");
    // With three parts the script stands in the middle, so the region cannot simply be taken as
    // the second part.
    Locale l("sr_Latn_RS");
    EXPECT_EQ(l.languageCode(), "sr");
    EXPECT_EQ(l.regionCode(), "RS");
    EXPECT_EQ(l.scriptCode(), "Latn");
    EXPECT_EQ(Locale("en").regionCode(), std::nullopt);
    EXPECT_EQ(Locale("de_DE").scriptCode(), std::nullopt);
}

TEST(Locale, CurrentFromEnvironmentInPrecedence) {
    ScopedEnv env;
    env.set("LC_ALL", nullptr);
    env.set("LC_MESSAGES", nullptr);
    env.set("LANG", "de_DE.UTF-8");
    EXPECT_EQ(Locale::current().identifier(), "de_DE");
    env.set("LC_MESSAGES", "fr_FR.UTF-8");
    EXPECT_EQ(Locale::current().identifier(), "fr_FR");
    env.set("LC_ALL", "it_IT");
    EXPECT_EQ(Locale::current().identifier(), "it_IT");
    // "C" names no language, so the search passes over it to LC_MESSAGES, which still holds fr_FR.
    env.set("LC_ALL", "C");
    EXPECT_EQ(Locale::current().identifier(), "fr_FR");
    env.set("LC_MESSAGES", nullptr);
    env.set("LANG", nullptr);
    // LC_ALL is still "C" here and the other two are unset, so this is the fallback when no
    // variable gives a locale.
    EXPECT_EQ(Locale::current().identifier(), "en_US");
}

TEST(Locale, OverrideForTests) {
    Locale::setCurrentForTesting(Locale("de_AT"));
    EXPECT_EQ(Locale::current().regionCode(), "AT");
    Locale::setCurrentForTesting(std::nullopt);
}

TEST(Locale, PreferredLanguages) {
    ScopedEnv env;
    env.set("LC_ALL", nullptr);
    env.set("LC_MESSAGES", nullptr);
    env.set("LANG", "de_DE.UTF-8");
    // LANGUAGE outranks the locale variables for this list, so it has to be unset before LANG can
    // show through.
    env.set("LANGUAGE", nullptr);
    EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"de-DE"});
    env.set("LANGUAGE", "de_AT:en_GB:en");
    // The colon-separated list keeps its order and replaces the language from LANG rather than
    // adding to it. Entries come out with hyphens, while identifier() uses underscores.
    EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"de-AT", "en-GB", "en"}));
    // LANGUAGE is still set, so this also shows that the override wins over the environment.
    Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"pl-PL"});
    EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"pl-PL"});
    Locale::setPreferredLanguagesForTesting(std::nullopt);
}

// Asked again and again (every localized string), the answer still follows each change of the
// environment and of the current locale's override, and goes back with them.
TEST(Locale, RepeatedPreferredLanguagesFollowEveryChange) {
    ScopedEnv env;
    env.set("LC_ALL", nullptr);
    env.set("LC_MESSAGES", nullptr);
    env.set("LANGUAGE", nullptr);
    // The second round starts with LANG at fr_FR and asks for values already seen in the first, so
    // an answer remembered from then must not be mistaken for a current one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        env.set("LANG", "de_DE.UTF-8");
        EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"de-DE"});
        EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"de-DE"});
        env.set("LANG", "fr_FR.UTF-8");
        EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"fr-FR"});
        env.set("LC_MESSAGES", "it_IT");
        EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"it-IT"});
        env.set("LANGUAGE", "pt_BR:en");
        EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"pt-BR", "en"}));
        env.set("LANGUAGE", nullptr);
        env.set("LC_MESSAGES", nullptr);
        // LANG is fr_FR at this point: the override hides it, and clearing the override brings
        // fr-FR back without another change to the environment.
        Locale::setCurrentForTesting(Locale("nl_NL"));
        EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"nl-NL"});
        Locale::setCurrentForTesting(std::nullopt);
        EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"fr-FR"});
    }
}

TEST(Locale, DisplayNames) {
    // The name is in the language of the locale asked, not in that of the region: de_DE calls AT
    // "Österreich", and en_US calls DE "Germany".
    EXPECT_EQ(Locale("de_DE").localizedStringForRegionCode("AT"), "Österreich");
    EXPECT_EQ(Locale("en_US").localizedStringForRegionCode("DE"), "Germany");
    EXPECT_EQ(Locale("de_DE").localizedStringForLanguageCode("en"), "Englisch");
}

TEST(TimeZone, ByNameAndOffsets) {
    EXPECT_FALSE(TimeZone::named("Mars/Olympus_Mons"));
    auto berlin = TimeZone::named("Europe/Berlin");
    ASSERT_TRUE(berlin);
    EXPECT_EQ(berlin->name(), "Europe/Berlin");
    // 2024-01-15 12:00 UTC (winter) and 2024-07-15 12:00 UTC (summer).
    const Date winter = Date::fromTimeIntervalSince1970(1705320000);
    const Date summer = Date::fromTimeIntervalSince1970(1721044800);
    // The offset depends on the date: one hour (3600 s) in winter, two (7200 s) under daylight
    // saving time.
    EXPECT_EQ(berlin->secondsFromGMT(winter), 3600);
    EXPECT_EQ(berlin->secondsFromGMT(summer), 7200);
    EXPECT_FALSE(berlin->isDaylightSavingTime(winter));
    EXPECT_TRUE(berlin->isDaylightSavingTime(summer));
    EXPECT_EQ(TimeZone::utc().secondsFromGMT(summer), 0);
    // A name of this form has a fixed offset, positive to the east: 2 * 3600 = 7200, even for the
    // winter date.
    EXPECT_EQ(TimeZone::named("GMT+02:00")->secondsFromGMT(winter), 7200);
}

TEST(TimeZone, CurrentOverride) {
    TimeZone::setCurrentForTesting(TimeZone::named("America/New_York"));
    EXPECT_EQ(TimeZone::current().name(), "America/New_York");
    TimeZone::setCurrentForTesting(std::nullopt);
    // The machine's own zone is not known here, so the test only asks that its name can be looked
    // up again.
    EXPECT_TRUE(TimeZone::named(TimeZone::current().name()));
}

}  // namespace
