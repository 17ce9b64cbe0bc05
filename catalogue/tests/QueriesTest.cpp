/*
 * Checks the entity manager's read queries: which rows they admit, how they sort them and what
 * they return when nothing matches. The tests insert rows into the main context, usually save,
 * then compare the returned identifiers in order. Many rows differ from an accepted one in a
 * single attribute, so a wrong result points to the condition at fault. A few tests also cover
 * writes through the returned live sets, rewritten list positions and the analytics reports built
 * from these queries.
 */
#include "CatalogueTestSupport.h"
#include "store/MutableOrderedSet.h"

namespace tunora::testing {
namespace {

using foundation::Date;
using foundation::Value;
using store::Predicate;

class QueriesTest : public CatalogueTest {
protected:
    Date now() { return Date::now(); }
    // Keeps the row order, so comparing the result with a vector checks the sorting as well as the
    // selection.
    std::vector<std::string> subdomains(const ObjectList& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r->valueForKey("subdomain").stringValue());
        return out;
    }
};

// Only "old" and "new" meet all conditions. A row drops out if it is a podcast, is flagged as
// football, has a match start date, has a missing or empty name, or was never played.
TEST_F(QueriesTest, RecentsExcludeFootballPodcastsAndUnnamedRows) {
    // Taken once, so that the offsets of all rows refer to the same moment.
    const Date t = now();
    insert(
        main, "Station",
        {{"subdomain", "old"}, {"name", "Old"}, {"lastPlayed", t.dateByAddingTimeInterval(-100)}});
    insert(main, "Station", {{"subdomain", "new"}, {"name", "New"}, {"lastPlayed", t}});
    insert(main, "Station",
           {{"subdomain", "pod"}, {"name", "P"}, {"isPodcastStation", true}, {"lastPlayed", t}});
    insert(main, "Station",
           {{"subdomain", "match"}, {"name", "M"}, {"isBundesliga", true}, {"lastPlayed", t}});
    // Carries a match start date without the isBundesliga flag, which shows that the date alone
    // excludes a row.
    insert(main, "Station",
           {{"subdomain", "kick"}, {"name", "K"}, {"matchStartDate", t}, {"lastPlayed", t}});
    insert(main, "Station", {{"subdomain", "noname"}, {"lastPlayed", t}});
    insert(main, "Station", {{"subdomain", "empty"}, {"name", ""}, {"lastPlayed", t}});
    insert(main, "Station", {{"subdomain", "never"}, {"name", "N"}});
    ASSERT_TRUE(main->save().ok());
    EXPECT_EQ(subdomains(em->listRecentlyPlayedRadios()), (std::vector<std::string>{"new", "old"}));
    // With a limit of 1 the newest row must survive, so sorting has to come before cutting off.
    EXPECT_EQ(subdomains(em->listRecentlyPlayedRadiosWithLimit(1)),
              (std::vector<std::string>{"new"}));
    EXPECT_EQ(em->lastPlayedCount(), 2u);
}

// Both ends of the window are exclusive: a list that starts or expires exactly now is left out. A
// missing date leaves that side open, so a list with neither date is valid.
TEST_F(QueriesTest, DynamicGroupListsHonourTheirValidityWindow) {
    const Date t = now();
    auto add = [&](const char* name, int position, Value start, Value expiration) {
        insert(main, "StationList",
               {{"systemName", name},
                {"name", name},
                {"dynamicGroup", "G"},
                {"dynamicGroupPosition", position},
                {"startDate", start},
                {"expirationDate", expiration}});
    };
    add("expiresNow", 1, {}, t);
    add("startsNow", 2, t, {});
    // Inserted before "running" but with the higher position, so insertion order cannot produce
    // the expected result by chance.
    add("open", 4, {}, {});
    add("running", 3, t.dateByAddingTimeInterval(-1), t.dateByAddingTimeInterval(1));
    add("expired", 0, {}, t.dateByAddingTimeInterval(-1));
    ASSERT_TRUE(main->save().ok());
    auto lists = em->stationListsWithDynamicGroupName("G");
    ASSERT_TRUE(lists.has_value());
    std::vector<std::string> names;
    for (const auto& l : *lists) names.push_back(l->valueForKey("systemName").stringValue());
    EXPECT_EQ(names, (std::vector<std::string>{"running", "open"}));
}

// The results are walked by group position and a station keeps the place where it first appears:
// {b, a} followed by {a, c} gives b, a, c.
TEST_F(QueriesTest, RecommendationsJoinSearchResultsInGroupOrderWithoutRepeats) {
    auto a = insert(main, "Station", {{"subdomain", "a"}});
    auto b = insert(main, "Station", {{"subdomain", "b"}});
    auto c = insert(main, "Station", {{"subdomain", "c"}});
    // The result with position 2 is created first, so the expected order can come only from
    // dynamicGroupPosition.
    auto second = insert(main, "SearchResult",
                         {{"dynamicGroup", "StationRecommendations"}, {"dynamicGroupPosition", 2}});
    auto first = insert(main, "SearchResult",
                        {{"dynamicGroup", "StationRecommendations"}, {"dynamicGroupPosition", 1}});
    first->mutableOrderedSetValueForKey("stations").setArray({b, a});
    second->mutableOrderedSetValueForKey("stations").setArray({a, c});
    ASSERT_TRUE(main->save().ok());
    EXPECT_EQ(subdomains(em->listDynamicGroupRadioRecommendations()),
              (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(em->dynamicListResultMOsForStationType(0)->size(), 2u);
    // A type without results gives a present but empty list here, unlike the queries that return
    // no value.
    EXPECT_TRUE(em->dynamicListResultMOsForStationType(1)->empty());
}

// The returned sets write through to their owner: adding a member changes the relationship, and
// saveContext then stores it. A top list that doesn't exist yet gives no value rather than an
// empty set.
TEST_F(QueriesTest, FavouritesAndListsAreLiveSets) {
    EXPECT_FALSE(em->listStationTop100().has_value());
    auto list = insert(main, "StationList", {{"systemName", "STATIONS_TOP"}});
    auto s = insert(main, "Station", {{"subdomain", "s"}});
    ASSERT_TRUE(main->save().ok());
    auto top = em->listStationTop100();
    ASSERT_TRUE(top.has_value());
    top->addObject(s);
    em->favoritesForStationType(2)->addObject(s);  // any type but 1 means radio favourites
    em->saveContext();
    // Reads the stored rows instead of the context, so this fails if the addition to the live set
    // was never saved.
    EXPECT_EQ(rowsOnDisk("StationList")[0]->objectsValueForKey("stations").size(), 1u);
    EXPECT_EQ(em->favoriteStations()->count(), 1u);
    EXPECT_EQ(em->favoritePodcasts()->count(), 0u);
    EXPECT_EQ(em->radioFavoritesCount(), 1u);
    EXPECT_EQ(em->podcastFavoritesCount(), 0u);
}

// An episode needs both a favourite podcast and a date inside the window. The limit is exclusive:
// 90 × 86400 = 7776000 seconds, and the episode of exactly that age is left out.
TEST_F(QueriesTest, LatestEpisodesOnlyOfFavouritePodcastsWithinNinetyDays) {
    const Date t = now();
    auto fav = insert(main, "Station", {{"subdomain", "fav"}, {"isPodcastStation", true}});
    auto other = insert(main, "Station", {{"subdomain", "other"}, {"isPodcastStation", true}});
    auto ep = [&](const char* id, const ManagedObjectPtr& podcast, double age) {
        auto e = insert(main, "PodcastEpisode",
                        {{"id", id}, {"published", t.dateByAddingTimeInterval(-age)}});
        e->setValueForKey("station", podcast);
    };
    ep("recent", fav, 86400);
    ep("newer", fav, 10);
    ep("exactly90", fav, 7776000);
    ep("notFav", other, 10);
    ASSERT_TRUE(main->save().ok());
    // The favourite is added after the save and no further save follows, so the query has to take
    // the current favourites into account.
    em->favoritePodcasts()->addObject(fav);
    auto latest = em->listLatestEpisodesCount(10);
    std::vector<std::string> ids;
    for (const auto& e : latest) ids.push_back(e->valueForKey("id").stringValue());
    EXPECT_EQ(ids, (std::vector<std::string>{"newer", "recent"}));
    // Two episodes qualify, so a count of 1 tests the limit.
    EXPECT_EQ(em->listLatestEpisodesCount(1).size(), 1u);
}

// The attributes overlap on purpose: one row can satisfy a broad query and fail a narrower one, as
// the push playlist does.
TEST_F(QueriesTest, EpisodeListsAndFlagQueries) {
    const Date t = now();
    insert(main, "PodcastEpisode", {{"id", "d1"}, {"downloaded", true}, {"downloadedDate", t}});
    // This episode is still downloading and not flagged as downloaded, yet it belongs in the
    // download list. Its date is five seconds later, so it comes first.
    insert(
        main, "PodcastEpisode",
        {{"id", "d2"}, {"downloading", true}, {"downloadedDate", t.dateByAddingTimeInterval(5)}});
    insert(main, "PodcastEpisode", {{"id", "p"}, {"lastPlayed", t}});
    insert(main, "Station", {{"subdomain", "push"}, {"pushNewEpisodes", true}});
    insert(main, "Station", {{"subdomain", "pl"}, {"pushNewEpisodes", true}, {"isPlaylist", true}});
    insert(main, "Station", {{"subdomain", "auto"}, {"autoDownload", true}});
    ASSERT_TRUE(main->save().ok());
    auto downloads = em->listDownloadedEpisodes();
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_EQ(downloads[0]->valueForKey("id"), Value("d2"));
    EXPECT_EQ(em->listRecentlyPlayedEpisodes().size(), 1u);
    EXPECT_EQ(em->listLastPlayedEpisodesCount(5).size(), 1u);
    // The general push query counts the playlist too; the new-episode query below drops it.
    EXPECT_EQ(em->podcastsWithPushSubscription().size(), 2u);
    EXPECT_EQ(subdomains(em->podcastsWithNewEpisodesPushSubscription()),
              (std::vector<std::string>{"push"}));
    EXPECT_EQ(subdomains(em->podcastsWithAutodownload()), (std::vector<std::string>{"auto"}));
}

// Rows with a local rank are listed by ascending rank, whatever their insertion order; "x" has no
// rank and is left out.
TEST_F(QueriesTest, LocalRadiosAndDistinctFamilies) {
    insert(main, "Station", {{"subdomain", "l2"}, {"local", 2}, {"family", "F1"}});
    insert(main, "Station", {{"subdomain", "l1"}, {"local", 1}, {"family", "F2"}});
    insert(main, "Station", {{"subdomain", "l3"}, {"local", 3}, {"family", "F1"}});
    insert(main, "Station", {{"subdomain", "l4"}, {"local", 4}});
    insert(main, "Station", {{"subdomain", "x"}, {"family", "F9"}});
    ASSERT_TRUE(main->save().ok());
    EXPECT_EQ(subdomains(em->listLocalRadios()),
              (std::vector<std::string>{"l1", "l2", "l3", "l4"}));
    auto families = em->familiesOfLocalRadios();
    ASSERT_TRUE(families.has_value());
    // The four local rows carry F1, F2, F1 and no family. The repeat is merged and the missing
    // value adds nothing, which leaves 2.
    ASSERT_EQ(families->size(), 2u);
    // An empty predicate takes in all stations, so F9 from the non-local row raises the number of
    // distinct families to 3.
    EXPECT_EQ(em->stationValuesForAttribute("family", Predicate())->size(), 3u);
    // Ranks 3 and 4 satisfy the predicate, so two subdomains are expected.
    EXPECT_EQ(
        em->stationSubdomainsForPredicate(Predicate::predicateWithFormat("local > 2"))->size(), 2u);
}

// Positions start at 1 and follow the order of the given list. Zero marks a row outside the list,
// so an old position such as 7 must be reset or it would mix with the new order.
TEST_F(QueriesTest, OrderedPositionsAreRewritten) {
    auto a = insert(main, "Station", {{"subdomain", "a"}});
    auto b = insert(main, "Station", {{"subdomain", "b"}});
    auto c = insert(main, "Station", {{"subdomain", "c"}});
    auto old = insert(main, "Station", {{"subdomain", "old"}, {"orderedSetPosition", 7}});
    ASSERT_TRUE(main->save().ok());
    em->setEntity("Station", {c, a, b});
    EXPECT_EQ(c->valueForKey("orderedSetPosition"), Value(1));
    EXPECT_EQ(a->valueForKey("orderedSetPosition"), Value(2));
    EXPECT_EQ(b->valueForKey("orderedSetPosition"), Value(3));
    EXPECT_EQ(old->valueForKey("orderedSetPosition"), Value(0));
}

// A match is live when its start has passed and it isn't finished. The "done" and "later" rows
// each break one of these conditions.
TEST_F(QueriesTest, LiveFootballMatchesAreCounted) {
    const Date t = now();
    auto match = [&](const char* id, Value start, bool finished) {
        insert(main, "Station",
               {{"subdomain", id},
                {"isBundesliga", true},
                {"matchId", id},
                {"matchStartDate", start},
                {"matchIsFinished", finished}});
    };
    match("live", t.dateByAddingTimeInterval(-60), false);
    match("done", t.dateByAddingTimeInterval(-6000), true);
    match("later", t.dateByAddingTimeInterval(600), false);
    // Has the same start and finished state as "live" and differs only in its identifier, so the
    // conference broadcast must be excluded by that.
    match("sportschau-1-bundesliga-konferenz", t.dateByAddingTimeInterval(-60), false);
    ASSERT_TRUE(main->save().ok());
    EXPECT_EQ(em->numberOfActiveBundesligaMatches(), 1u);
}

// Covers both sides of the consent switch: the reports go out in call order while consent is
// given, and none may go out after it is withdrawn.
TEST_F(QueriesTest, PushProviderReportsNeedConsent) {
    auto s = insert(main, "Station", {{"subdomain", "s"}, {"name", "Radio S"}});
    ASSERT_TRUE(main->save().ok());
    em->reportPlaylistStatus();
    em->favoriteStations()->addObject(s);
    em->saveContext();
    em->reportRadioFavoritesCount();
    em->reportRecentFavoriteNames();
    using Calls = std::vector<std::pair<std::string, std::string>>;
    // The playlist is empty, hence "NO". The name report sends a single entry, because there is a
    // favourite station but no favourite podcast.
    EXPECT_EQ(analytics->calls, (Calls{{"added_episode_to_playlist", "NO"},
                                       {"number_of_favorite_stations", "1"},
                                       {"name_of_last_added_favorite_station", "Radio S"}}));
    // Without this the earlier reports would remain in the list and the final check for emptiness
    // could not hold.
    analytics->calls.clear();
    delegate->consent = false;
    em->reportPlaylistStatus();
    em->reportPodcastFavoritesCount();
    EXPECT_TRUE(analytics->calls.empty());
}

// Term and segment must both match. The right term with another segment gives no value rather than
// an empty set.
TEST_F(QueriesTest, SearchResultsByTermAndSegment) {
    auto e = insert(main, "PodcastEpisode", {{"id", "e"}});
    auto r = insert(main, "SearchResult", {{"term", "jazz"}, {"segment", "episode"}});
    r->mutableOrderedSetValueForKey("episodes").addObject(e);
    ASSERT_TRUE(main->save().ok());
    EXPECT_EQ(em->searchResultsForTerm("jazz", "episode")->count(), 1u);
    EXPECT_FALSE(em->searchResultsForTerm("jazz", "station").has_value());
}

}  // namespace
}  // namespace tunora::testing
