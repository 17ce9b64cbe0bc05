/*
 * Checks the helpers that shorten links, look up query items, turn system names into slugs and
 * titles, and rank tags. The link and slug tests are plain input and output tables. The stored tag
 * tests write lists into the standard user defaults, which must first be pointed at a private
 * folder, and clear those keys again afterwards. The ranking test passes in a defaults object of
 * its own, so it can follow what is read and what is written back between calls.
 */
#include <gtest/gtest.h>

#include "TestDefaults.h"
#include "foundation/Bundle.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "testsupport/TempDir.h"
#include "toolkit/Formatter.h"
#include "toolkit/NSArrayRadio.h"
#include "toolkit/NSURLRadio.h"
#include "toolkit/Sorting.h"

namespace tunora {
namespace {

using foundation::Value;

// A parse failure is recorded with its text and the test goes on with a file URL instead of
// reading an empty optional. EXPECT is used because the ASSERT macros only work in functions that
// return void.
foundation::URL url(const char* text) {
    auto parsed = foundation::URL::fromString(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(foundation::URL::fileURL("/"));
}

TEST(UrlHelpers, LongPodcastLinksBecomeShort) {
    // For "/podcast/zeitsprung/folge-12-die-pest" the path becomes "/p", the podcast id stays, and
    // the last segment gets the id and an underscore in front: "zeitsprung_folge-12-die-pest". A
    // "share" or language segment before "podcast" goes, and so does the query, while a fragment
    // such as "#t=30" stays. Segments between the id and the episode are kept, as "episodes"
    // shows, and a trailing slash after the episode goes.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"https://www.tunora.de/share/podcast/zeitsprung?utm_source=share",
         "https://www.tunora.de/p/zeitsprung"},
        {"https://www.tunora.de/podcast/zeitsprung/folge-12-die-pest?autoplay=true",
         "https://www.tunora.de/p/zeitsprung/zeitsprung_folge-12-die-pest"},
        {"https://www.tunora.de/de/podcast/zeitsprung", "https://www.tunora.de/p/zeitsprung"},
        // The language segment also appears in the host and the podcast id: only the
        // path segment goes.
        {"https://de.tunora.de/de/podcast/de-talk/de-folge-1",
         "https://de.tunora.de/p/de-talk/de-talk_de-folge-1"},
        {"http://127.0.0.1:8080/en/share/podcast/news-en/ep-1?loc=en_GB#t=30",
         "http://127.0.0.1:8080/p/news-en/news-en_ep-1#t=30"},
        {"https://www.tunora.de/podcast/crime/episodes/ep-7/",
         "https://www.tunora.de/p/crime/episodes/crime_ep-7"},
        {"https://www.tunora.de/podcast/id%20with%20blank", "https://www.tunora.de/p/id%20with%20blank"},
        // Unchanged: a station link with its query, a podcast path without an id, and a
        // query that merely mentions a podcast path.
        {"https://www.tunora.de/s/radiodrei?autoplay=true", "https://www.tunora.de/s/radiodrei?autoplay=true"},
        {"https://www.tunora.de/podcast/", "https://www.tunora.de/podcast/"},
        {"https://www.tunora.de/s/jazz?ref=/podcast/x", "https://www.tunora.de/s/jazz?ref=/podcast/x"},
        {"https://www.tunora.de/a/b/podcast/x", "https://www.tunora.de/a/b/podcast/x"},
    };
    // Whole strings are compared, so the scheme, the port and escapes such as "%20" have to come
    // through unaltered as well.
    for (const auto& c : cases)
        EXPECT_EQ(NSURLRadio::normalURLwithoutSEO(url(c.in)).absoluteString(), c.out) << c.in;
}

TEST(UrlHelpers, QueryItemsByName) {
    const auto link = url("tunora://s/jazz?autoplay=true&ref=push&ref=mail&flag");
    // "ref" occurs twice in the link; the first one, "push", wins.
    auto ref = NSURLRadio::queryItemForKeyWithKey(link, "ref");
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->value, "push");
    // "flag" has no equals sign, so the item exists but carries no value. That is a different
    // result from a name that is not in the query at all.
    auto flag = NSURLRadio::queryItemForKeyWithKey(link, "flag");
    ASSERT_TRUE(flag);
    EXPECT_FALSE(flag->value);
    // Names are matched by exact case: the link has "autoplay".
    EXPECT_FALSE(NSURLRadio::queryItemForKeyWithKey(link, "Autoplay"));
    // Four items: autoplay, both refs and the flag, so duplicates and items without a value count
    // too.
    EXPECT_EQ(NSURLRadio::allQueryItems(link).size(), 4u);
    EXPECT_TRUE(NSURLRadio::allQueryItems(url("tunora://s/jazz")).empty());
}

// A leading "CATEGORY_" is cut off, and the rest is lowercased with underscores turned into
// hyphens. Names without that exact prefix come back as they are, even if they contain
// underscores, and a lower case "category_" does not count as the prefix.
TEST(TagHelpers, SlugsAndPlaylistIds) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"CATEGORY_TRUE_CRIME", "true-crime"},
                 {"CATEGORY_NEWS", "news"},
                 {"NEWS_AND_TALK", "NEWS_AND_TALK"},
                 {"category_x", "category_x"}};
    for (const auto& c : cases) EXPECT_EQ(Formatter::systemNameToSlug(c.in), c.out);
    // Only ids that begin with "playlist_" go; "myplaylist_2" merely contains it and stays. The
    // order of the others is kept.
    EXPECT_EQ(NSArrayRadio::arrayByRemovingPlaylistIds({"a", "playlist_1", "b", "myplaylist_2"}),
              (std::vector<std::string>{"a", "b", "myplaylist_2"}));
    EXPECT_TRUE(Formatter::hasUpperCaseChars("jazz Ä"));
    EXPECT_FALSE(Formatter::hasUpperCaseChars("jazz ä 80s"));
}

// Gives each test the same stored tag lists in the standard user defaults, which outlive a single
// test.
class StoredTagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to run before standardUserDefaults() is first used. The folder is created once per
        // process, so later tests get the same one and rely on TearDown to empty it.
        testing::isolatedConfigHome();
        auto& d = foundation::UserDefaults::standardUserDefaults();
        d.setObject(Value(foundation::Array{
                        Value::dictionary({{"systemName", "CATEGORY_TRUE_CRIME"}, {"name", "True Crime"}}),
                        Value::dictionary({{"systemName", "CATEGORY_NEWS"}, {"name", "Nachrichten"}})}),
                    "podcastCategories");
        d.setObject(Value(foundation::Array{
                        Value::dictionary({{"systemName", "Schlager"}, {"name", "Schlager"}}),
                        Value::dictionary({{"systemName", "Élektro"}, {"name", "Electronic"}})}),
                    "radioGenres");
        // Puts a value of the wrong type where a list belongs, for the "topics" lookup below.
        d.setObject(Value("string, not a list"), "radioTopics");
    }
    void TearDown() override {
        auto& d = foundation::UserDefaults::standardUserDefaults();
        // "LocalCity" is set by just one of the tests but is removed after each, so a city cannot
        // leak into another test's titles.
        for (auto key : {"podcastCategories", "radioGenres", "radioTopics", "LocalCity"})
            d.removeObjectForKey(key);
        foundation::Bundle::mainBundle().setPreferredLanguagesForTesting({});
    }
};

TEST_F(StoredTagsTest, TranslatedTagNames) {
    using Formatter::translatedSystemTagWithSystemName;
    // A category is found by its slug as well as by its stored system name, as the next check
    // shows.
    EXPECT_EQ(translatedSystemTagWithSystemName("true-crime", "categories", true), "True Crime");
    EXPECT_EQ(translatedSystemTagWithSystemName("CATEGORY_NEWS", "categories", true), "Nachrichten");
    EXPECT_EQ(translatedSystemTagWithSystemName("schlager", "genres", false), "Schlager");
    // The stored name is "Élektro", so matching ignores both case and accents.
    EXPECT_EQ(translatedSystemTagWithSystemName("elektro", "genres", false), "Electronic");
    // A wildcard in a name from a link matches only itself.
    EXPECT_FALSE(translatedSystemTagWithSystemName("*", "genres", false));
    // Three ways to get no result: a name that is not in the list, an unknown kind of tag, and a
    // stored value that is not a list.
    EXPECT_FALSE(translatedSystemTagWithSystemName("pop", "genres", false));
    EXPECT_FALSE(translatedSystemTagWithSystemName("news", "moods", false));
    EXPECT_FALSE(translatedSystemTagWithSystemName("news", "topics", false));
}

TEST_F(StoredTagsTest, LocalListTitles) {
    auto& bundle = foundation::Bundle::mainBundle();
    bundle.setPreferredLanguagesForTesting({"de"});
    EXPECT_EQ(Formatter::localRadioListTitle(), "Lokale Sender");
    // The title changes on the next call without any reload, so the city is looked up each time.
    // It is appended after a space, and with no city stored the bare title is used.
    foundation::UserDefaults::standardUserDefaults().setObject(Value("Köln"), "LocalCity");
    EXPECT_EQ(Formatter::localRadioListTitle(), "Lokale Sender Köln");
    bundle.setPreferredLanguagesForTesting({"en"});
    EXPECT_EQ(Formatter::localPodcastListTitle(), "Podcasts of local stations Köln");
}

TEST(TagRanking, OrderedByTopListAndKeptOnlyWithOne) {
    testsupport::TempDir dir;
    foundation::UserDefaults defaults("ranking", dir.file("ranking.plist"));
    auto tag = [](const char* system, const char* name) {
        return Value::dictionary({{"systemName", system}, {"name", name}});
    };
    defaults.setObject(Value(foundation::Array{tag("rock", "Rock"), tag("pop", "Pop"),
                                               tag("empty", ""), tag("jazz", "Jazz"),
                                               tag("folk", "Folk")}),
                       "radioGenres");
    // Without a top list: stored order, empty names left out, nothing kept.
    auto plain = Sorting::tagsRankedForCategory(defaults, "radioGenres");
    // Five tags are stored, but the one with an empty name is dropped.
    ASSERT_EQ(plain.arrayValue().size(), 4u);
    EXPECT_EQ(plain[0]["systemName"].string(), "rock");
    EXPECT_TRUE(defaults.objectForKey("sorted_radioGenres").isNull());

    defaults.setObject(Value(foundation::Array{Value("jazz"), Value("pop")}), "top_radioGenres");
    auto ranked = Sorting::tagsRankedForCategory(defaults, "radioGenres");
    std::vector<std::string> order;
    for (const auto& t : ranked.arrayValue()) order.push_back(t["systemName"].string());
    // Tags named in the top list come first, in its order; the others follow in stored order, so
    // "rock" stays ahead of "folk".
    EXPECT_EQ(order, (std::vector<std::string>{"jazz", "pop", "rock", "folk"}));
    EXPECT_EQ(defaults.objectForKey("sorted_radioGenres"), ranked);

    // The kept list is used while it is there.
    defaults.setObject(Value(foundation::Array{Value("folk")}), "top_radioGenres");
    // The top list now names "folk", yet the order does not change, because the result under
    // "sorted_radioGenres" takes precedence. A new top list alone therefore does not re-rank the
    // tags.
    EXPECT_EQ(Sorting::tagsRankedForCategory(defaults, "radioGenres"), ranked);
    EXPECT_TRUE(Sorting::tagsRankedForCategory(defaults, std::nullopt).arrayValue().empty());
}

}  // namespace
}  // namespace tunora
