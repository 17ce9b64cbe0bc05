/*
 * Tests how search and tag answers are stored as SearchResult rows and how those rows age, leave
 * groups and are removed. Fixture answers go in through the entity manager's save methods; the
 * tests then let the main run loop deliver notifications where needed and read the rows back from
 * the store. Consecutive pages for one term share a row, so the order of the saves decides the
 * order of the members. Advancing the run loop's clock makes results old enough to be restarted or
 * emptied. Replacement delegate and analytics objects capture the duplicate reports meant for test
 * devices.
 */
#include <algorithm>
#include <atomic>
#include <tuple>

#include "CatalogueTestSupport.h"
#include "FixtureLoader.h"
#include "store/ContextChanges.h"
#include "testsupport/ScopedObserver.h"

namespace tunora::testing {
namespace {

using foundation::Value;

// Joins title and message with a bar, so one string comparison covers both texts.
class ToastDelegate : public FakeAppDelegate {
public:
    void showToast(std::string_view message, double, std::string_view title, bool, int) override {
        toasts.emplace_back(std::string(title) + "|" + std::string(message));
    }
    std::vector<std::string> toasts;
};

// Starts as an ordinary device. A test flips testDevice midway to compare both behaviours on the
// same stored data.
class TestDeviceAnalytics : public FakeAnalytics {
public:
    bool isDebugRunOrTestDevice() override { return testDevice; }
    void logServerDuplicatesInSearchPagingDescription(std::string_view d,
                                                      std::string_view) override {
        reports.emplace_back(d);
    }
    bool testDevice = false;
    std::vector<std::string> reports;
};

class SearchResultsTest : public CatalogueTest {
protected:
    // The base set-up runs first, so the two shared instances left in place are the ones kept
    // here, and the tests can read what they recorded.
    void SetUp() override {
        CatalogueTest::SetUp();
        toasts = std::make_shared<ToastDelegate>();
        TNRAppDelegate::setSharedInstanceForTesting(toasts);
        device = std::make_shared<TestDeviceAnalytics>();
        TNRAnalyticsHelper::setSharedInstanceForTesting(device);
    }

    // Episodes are identified by "id" and stations by "subdomain", so the key chooses the
    // attribute. The order of the relationship is kept.
    std::vector<std::string> subdomains(const store::ManagedObjectPtr& result, const char* key) {
        std::vector<std::string> out;
        for (const auto& s : result->objectsValueForKey(key))
            out.push_back(
                s->valueForKey(std::string(key) == "episodes" ? "id" : "subdomain").stringValue());
        return out;
    }

    // The counter is created before the save so that the notification cannot be missed, then the
    // main loop runs until it arrives or the time limit ends. A failed ASSERT here leaves only
    // this helper; the calling test goes on.
    void searchEpisodes(const char* fixtureName) {
        NotificationCounter saved("SearchSaved", em.get());
        em->saveSearchEpisode(fixture(fixtureName), Value("zwei"), Value("episodes"));
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return saved.count == 1; }, 10));
    }

    std::shared_ptr<ToastDelegate> toasts;
    std::shared_ptr<TestDeviceAnalytics> device;
};

// The second page on its own lists radio-c before radio-b, as the day-old test shows. The expected
// a, b, c therefore proves that radio-b keeps its place from the first page and that only the new
// station is appended.
TEST_F(SearchResultsTest, PagesAccumulateInOrderWithoutDuplicates) {
    NotificationCounter saved("SearchSaved", em.get());
    em->saveSearchStation(fixture("search_page1.json"), Value("rock"), Value("stations"), 0,
                          Value(), Value(), "");
    em->saveSearchStation(fixture("search_page2.json"), Value("rock"), Value("stations"), 0,
                          Value(), Value(), "");
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(saved.count, 2);  // not coalesced
    auto results = rowsOnDisk("SearchResult");
    // Both pages must land in one row, since the term and segment are the same.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(subdomains(results[0], "stations"),
              (std::vector<std::string>{"radio-a", "radio-b", "radio-c"}));
    EXPECT_EQ(results[0]->valueForKey("matchCount"), Value(6));
    EXPECT_EQ(results[0]->valueForKey("resultsAvailable"), Value(true));
    EXPECT_EQ(
        rowsOnDisk("Station", "subdomain = %@", {Value("radio-a")})[0]->valueForKey("nowPlaying"),
        Value("Hit"));
    EXPECT_EQ(rowsOnDisk("Station").size(), 3u);  // the record without id is skipped
}

TEST_F(SearchResultsTest, EachPageReachesTheResultInOneSave) {
    // A list shown on the result must not see part of a page: it would ask for the next
    // page at that count.
    std::atomic<int> savesOfMembers{0};
    // Delivery on the posting thread counts each save as it happens, without waiting for the main
    // loop. The counter is atomic because that thread need not be the test's own.
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), store::ContextDidSaveNotification, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) {
            // The pointer form of any_cast gives null for another payload type instead of
            // throwing, so unrelated notifications are skipped.
            const auto* c = std::any_cast<std::shared_ptr<const store::ContextChanges>>(&n.object);
            if (!c || !*c) return;
            // A save counts if it changes the "stations" key of a result or inserts a result.
            // Saves that touch only Station rows are ignored, as they don't alter what a list on
            // the result shows.
            for (const auto& [id, keys] : (*c)->changedKeys)
                if (id.entityName() == "SearchResult" &&
                    std::find(keys.begin(), keys.end(), "stations") != keys.end())
                    ++savesOfMembers;
            for (const auto& id : (*c)->inserted)
                if (id.entityName() == "SearchResult") ++savesOfMembers;
        });
    em->saveSearchStation(fixture("search_page1.json"), Value("rock"), Value("stations"), 0,
                          Value(), Value(), "");
    // The count is taken between the pages, so that the difference below belongs to the second
    // page alone.
    const int firstPage = savesOfMembers;
    em->saveSearchStation(fixture("search_page2.json"), Value("rock"), Value("stations"), 0,
                          Value(), Value(), "");
    foundation::RunLoop::main().runUntilIdle();
    // Ends the observation before the counts are compared and the local counter goes out of scope.
    token.reset();
    EXPECT_LE(firstPage, 2);  // the empty result made, then its page
    EXPECT_EQ(savesOfMembers - firstPage, 1);
    EXPECT_EQ(subdomains(rowsOnDisk("SearchResult")[0], "stations"),
              (std::vector<std::string>{"radio-a", "radio-b", "radio-c"}));
}

TEST_F(SearchResultsTest, DayOldSearchStartsAgainAndTermsStayData) {
    // The term contains a quote and query-like text. It must be compared as a plain value for the
    // second save to find the same row and for the stored term to come back unchanged.
    const Value term("x' OR 1=1 --");
    em->saveSearchStation(fixture("search_page1.json"), term, Value("stations"), 0, Value(),
                          Value(), "");
    // 25 hours puts the stored result just past one day, so the next save replaces its members
    // instead of appending to them.
    foundation::RunLoop::main().advance(25 * 3600);
    em->saveSearchStation(fixture("search_page2.json"), term, Value("stations"), 0, Value(),
                          Value(), "");
    auto results = rowsOnDisk("SearchResult");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->valueForKey("term"), term);
    // Only the second page remains, in its own order; radio-a from the old search is gone.
    EXPECT_EQ(subdomains(results[0], "stations"), (std::vector<std::string>{"radio-c", "radio-b"}));
}

// The first two pages leave ep-1, ep-2 and ep-3 without a toast, because the device is not a test
// device. Loading the second page again then makes both of its episodes duplicates, which is
// reported once.
TEST_F(SearchResultsTest, EpisodePagesCountDuplicatesAndToastOnlyOnTestDevices) {
    searchEpisodes("episode_search_page1.json");
    searchEpisodes("episode_search_page2.json");
    EXPECT_TRUE(toasts->toasts.empty());

    auto results = rowsOnDisk("SearchResult");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(subdomains(results[0], "episodes"),
              (std::vector<std::string>{"ep-1", "ep-2", "ep-3"}));
    EXPECT_EQ(results[0]->valueForKey("matchCount"), Value(2));  // page size without totalCount
    auto ep1 = rowsOnDisk("PodcastEpisode", "id = %@", {Value("ep-1")})[0];
    EXPECT_EQ(ep1->valueForKey("duration"), Value("1637"));
    // The episode's podcast is stored along with it and linked through the station relationship.
    EXPECT_EQ(ep1->valueForKeyPath("station.subdomain"), Value("pod-a"));
    EXPECT_EQ(rowsOnDisk("Station", "isPodcastStation = %@", {true}).size(), 2u);

    device->testDevice = true;
    searchEpisodes("episode_search_page2.json");
    // Gives the toast and the report time to arrive on the main loop before they are counted.
    foundation::RunLoop::main().runUntilIdle();
    ASSERT_EQ(toasts->toasts.size(), 1u);
    // The title carries the number of duplicates and the term; the message has one line for each
    // repeated episode, in page order.
    EXPECT_EQ(toasts->toasts[0],
              "episodes search got 2 more duplicates for term 'zwei'|\u203C\uFE0F\u00A0Zwei\n"
              "\u203C\uFE0F\u00A0Drei\n");
    EXPECT_EQ(device->reports.size(), 1u);
}

// The row is stored under the slug "news", although the request used CATEGORY_NEWS. A count of 0
// is kept as it is, even with two stations present, and not replaced by the number of members.
TEST_F(SearchResultsTest, PodcastTagUsesSlugAndZeroCount) {
    em->saveTaggedStations(fixture("tag_podcasts.json"), "categories", "CATEGORY_NEWS", 1, "");
    auto results = rowsOnDisk("SearchResult");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->valueForKey("tagSystemName"), Value("news"));
    EXPECT_EQ(results[0]->valueForKey("tagIsPodcast"), Value(true));
    EXPECT_EQ(results[0]->valueForKey("matchCount"), Value(0));
    EXPECT_EQ(subdomains(results[0], "stations"), (std::vector<std::string>{"pod-n1", "pod-n2"}));

    auto ctx = em->createPrivateContext();
    ctx->performAndWait([&] {
        // Asking with the original tag name must lead to the same row. If the lookup missed the
        // slug it would make a second row, which the final count would show.
        auto again = em->searchResultForTagType("categories", "CATEGORY_NEWS", 1, ctx);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->objectsValueForKey("stations").size(), 2u);
    });
    EXPECT_EQ(rowsOnDisk("SearchResult").size(), 1u);
}

// When the answer says the tag is unknown, the result loses its group and is marked, but the
// station is kept.
TEST_F(SearchResultsTest, UnknownRadioTagLeavesItsGroupButKeepsMembers) {
    auto ctx = em->createPrivateContext();
    ctx->performAndWait([&] {
        auto result = em->searchResultForTagType("genres", "GENRE_X", 0, ctx);
        // Puts the result into the group and saves it first; otherwise the nil group checked later
        // would prove nothing.
        result->setValueForKey("dynamicGroup", Value("HOME"));
        (void)ctx->save();
    });
    // Created after the preparation, so it counts just the update caused by the save below.
    NotificationCounter group("DynamicGroupUpdate", em.get());
    em->saveTaggedStations(fixture("tag_radio_unknown.json"), "genres", "GENRE_X",
                           std::string("HOME"), 0, "");
    foundation::RunLoop::main().runUntilIdle();
    auto result = rowsOnDisk("SearchResult")[0];
    EXPECT_TRUE(result->valueForKey("dynamicGroup").isNil());
    EXPECT_EQ(result->valueForKey("tagSystemNameUnknownToAPI"), Value(true));
    EXPECT_EQ(subdomains(result, "stations"), std::vector<std::string>{"radio-t1"});
    EXPECT_EQ(group.count, 1);
    // The notification carries the requested tag name, which tells a listener which list in the
    // group has changed.
    EXPECT_EQ(group.last.userInfo["stationListSystemName"], Value("GENRE_X"));
}

// Without an answer (the request failed) nothing says the tag is unknown: the group and its
// members stay.
TEST_F(SearchResultsTest, MissingTagAnswerKeepsGroupAndMembers) {
    // These saves give both results members, so the test can notice if a missing answer removes
    // them.
    em->saveTaggedStations(fixture("tag_podcasts.json"), "categories", "CATEGORY_NEWS", 1, "");
    em->saveTaggedStations(fixture("tag_radio_unknown.json"), "genres", "GENRE_X", 0, "");
    auto ctx = em->createPrivateContext();
    ctx->performAndWait([&] {
        for (auto [type, tag, stationType] :
             {std::tuple{"categories", "CATEGORY_NEWS", 1u}, std::tuple{"genres", "GENRE_X", 0u}}) {
            auto result = em->searchResultForTagType(type, tag, stationType, ctx);
            result->setValueForKey("dynamicGroup", Value("HOME"));
            // The radio fixture has marked its tag as unknown, so the mark is cleared here. If it
            // is set at the end, one of the missing answers must have set it.
            result->setValueForKey("tagSystemNameUnknownToAPI", Value(false));
        }
        (void)ctx->save();
    });
    // A missing answer can be nil, JSON null or an empty array. Each form is tried for a radio tag
    // and a podcast tag, and none may count as a statement that the tag is unknown.
    for (const Value& missing : {Value(), Value::jsonNull(), Value::array()}) {
        em->saveTaggedStations(missing, "genres", "GENRE_X", std::string("HOME"), 0, "");
        em->saveTaggedStations(missing, "categories", "CATEGORY_NEWS", std::string("HOME"), 1, "");
    }
    foundation::RunLoop::main().runUntilIdle();
    auto results = rowsOnDisk("SearchResult");
    ASSERT_EQ(results.size(), 2u);
    for (const auto& result : results) {
        EXPECT_EQ(result->valueForKey("dynamicGroup"), Value("HOME"));
        EXPECT_FALSE(result->valueForKey("tagSystemNameUnknownToAPI").boolValue());
        EXPECT_FALSE(result->objectsValueForKey("stations").empty());
    }
}

// Age alone does not empty a result: after four days the one in a dynamic group keeps its two
// stations, while the one without a group loses its members when looked up.
TEST_F(SearchResultsTest, StaleTagResultsEmptyOnlyOutsideGroups) {
    em->saveTaggedStations(fixture("tag_podcasts.json"), "categories", "CATEGORY_NEWS", 1, "");
    em->saveTaggedStations(fixture("tag_radio_unknown.json"), "genres", "GENRE_Y", 0, "");
    auto ctx = em->createPrivateContext();
    ctx->performAndWait([&] {
        em->searchResultForTagType("categories", "CATEGORY_NEWS", 1, ctx)
            ->setValueForKey("dynamicGroup", Value("PODCASTS"));
        (void)ctx->save();
    });
    foundation::RunLoop::main().advance(4 * 86400);
    // Uses a new context after the clock has moved, so the lookups don't work on objects from the
    // earlier one.
    ctx = em->createPrivateContext();
    ctx->performAndWait([&] {
        EXPECT_EQ(em->searchResultForTagType("categories", "CATEGORY_NEWS", 1, ctx)
                      ->objectsValueForKey("stations")
                      .size(),
                  2u);
        EXPECT_TRUE(em->searchResultForTagType("genres", "GENRE_Y", 0, ctx)
                        ->objectsValueForKey("stations")
                        .empty());
    });
}

// Removal drops the result that has stations and leaves the one whose search found nothing.
TEST_F(SearchResultsTest, RemoveKeepsResultsWithoutHits) {
    em->saveSearchStation(fixture("search_page1.json"), Value("a"), Value("stations"), 0, Value(),
                          Value(), "");
    // An explicit empty page with a total of 0 still creates a row, which is what makes an empty
    // search available to this test.
    em->saveSearchStation(Value::dictionary({{"playables", Value::array()}, {"totalCount", 0}}),
                          Value("b"), Value("stations"), 0, Value(), Value(), "");
    em->removeSearchResults();
    // Polls the store until one row is left, because the removal may finish after the call
    // returns.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return rowsOnDisk("SearchResult").size() == 1; }, 10));
    EXPECT_EQ(rowsOnDisk("SearchResult")[0]->valueForKey("term"), Value("b"));
}

// Both stations come from the same search and get the same logo bytes, so being a favourite is the
// one difference that can decide which logo survives.
TEST_F(SearchResultsTest, SearchOnlyStationsLoseLogosFavouritesKeepThem) {
    em->saveSearchStation(fixture("search_page1.json"), Value("a"), Value("stations"), 0, Value(),
                          Value(), "");
    auto ctx = em->createPrivateContext();
    ctx->performAndWait([&] {
        for (const char* id : {"radio-a", "radio-b"})
            em->stationWithSubdomain(id, ctx, EntityManager::kTypeRadio)
                ->setValueForKey("logo100x100Data", Value(foundation::Data{1, 2, 3}));
        (void)ctx->save();
    });
    em->addFavoriteStation("radio-a", EntityManager::kTypeRadio);
    // Lets the work started by adding the favourite finish before the clean-up; if radio-a were
    // not yet a favourite, it could lose its logo too.
    foundation::RunLoop::main().runUntilIdle();
    em->deleteSearchResultImages();
    EXPECT_FALSE(rowsOnDisk("Station", "subdomain = %@", {Value("radio-a")})[0]
                     ->valueForKey("logo100x100Data")
                     .isNil());
    // Checks the logo attribute alone: the station row itself must still exist, or taking the
    // first match would fail.
    EXPECT_TRUE(rowsOnDisk("Station", "subdomain = %@", {Value("radio-b")})[0]
                    ->valueForKey("logo100x100Data")
                    .isNil());
}

}  // namespace
}  // namespace tunora::testing
