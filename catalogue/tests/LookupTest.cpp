/*
 * Checks how the entity manager finds stations, episodes, streams, songs, genres and users by
 * identity, and when it creates, requests or merges them. Most tests insert rows in the main
 * context, save them, call a look-up, then compare the returned object with what rowsOnDisk reads
 * and with the requests the test api recorded. The save comes first because rowsOnDisk shows only
 * what has been committed. The last two tests run look-ups on two threads, each with a private
 * context, and read the disk only after both threads have been joined.
 */
#include <functional>
#include <latch>
#include <map>
#include <thread>

#include "CatalogueTestSupport.h"
#include "foundation/JSON.h"
#include "playback/Player.h"
#include "store/MutableOrderedSet.h"

namespace tunora::testing {
namespace {

using foundation::Date;
using foundation::Value;

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class LookupTest : public CatalogueTest {};

// A look-up that meets several rows for one subdomain returns the first and deletes a single
// surplus row, so three rows shrink to two and then to one over two calls.
TEST_F(LookupTest, DuplicatesAreRemovedOnePerLookup) {
    auto first = insert(main, "Station", {{"subdomain", "dup"}, {"name", "1"}});
    insert(main, "Station", {{"subdomain", "dup"}, {"name", "2"}});
    insert(main, "Station", {{"subdomain", "dup"}, {"name", "3"}});
    ASSERT_TRUE(main->save().ok());

    EXPECT_EQ(em->stationWithSubdomain("dup", main, 0), first);
    // The test does not save between the look-up and this count, so the look-up has to commit its
    // own deletion for the disk to show 2.
    EXPECT_EQ(rowsOnDisk("Station").size(), 2u);
    EXPECT_EQ(em->stationWithSubdomain("dup", main, 0), first);
    auto left = rowsOnDisk("Station");
    ASSERT_EQ(left.size(), 1u);
    // The name tells the three rows apart: the row inserted first is the one that survives.
    EXPECT_EQ(left[0]->valueForKey("name"), Value("1"));
}

// Each kind has its own rows under a subdomain. A radio look-up that meets only a podcast creates
// a radio beside it, and the podcast look-up does the same the other way round.
TEST_F(LookupTest, LookupsStayWithinTheirKind) {
    auto podcast = insert(main, "Station", {{"subdomain", "p"}, {"isPodcastStation", true}});
    insert(main, "Station", {{"subdomain", "r"}});
    ASSERT_TRUE(main->save().ok());

    // Only a podcast is stored under "p", so this call has to create a second row and not hand
    // back or convert the podcast.
    auto radio = em->radioForSubdomain("p");
    ASSERT_NE(radio, nullptr);
    EXPECT_NE(radio, podcast);
    EXPECT_FALSE(radio->valueForKey("isPodcastStation").boolValue());

    auto created = em->podcastStationForSubdomain("r");
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->valueForKey("isPodcastStation").boolValue());
    // The created rows are on disk although the test did not save after the two calls.
    EXPECT_EQ(rowsOnDisk("Station", "subdomain = %@", {"r"}).size(), 2u);
    EXPECT_EQ(rowsOnDisk("Station", "subdomain = %@", {"p"}).size(), 2u);
    ASSERT_EQ(api->stationRequests.size(), 2u);
    // The recorded pair holds the subdomain and the kind, 0 for the radio and 1 for the podcast.
    // Each creation sends one request, in the order of the calls.
    EXPECT_EQ(api->stationRequests[0], std::make_pair(std::string("p"), 0u));
    EXPECT_EQ(api->stationRequests[1], std::make_pair(std::string("r"), 1u));
}

// A radio and a podcast under one subdomain are two items: neither look-up takes the other
// for a duplicate, however often each is looked up.
TEST_F(LookupTest, SharedSubdomainIsNoDuplicate) {
    auto radio = insert(main, "Station", {{"subdomain", "s"}, {"isPodcastStation", false}});
    auto podcast = insert(main, "Station", {{"subdomain", "s"}, {"isPodcastStation", true}});
    ASSERT_TRUE(main->save().ok());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(em->stationWithSubdomain("s", main, EntityManager::kTypeRadio), radio);
        EXPECT_EQ(em->stationWithSubdomain("s", main, EntityManager::kTypePodcast), podcast);
    }
    // A look-up that took the other kind for a duplicate would have deleted a row in one of the
    // passes, and the count would be below 2.
    EXPECT_EQ(rowsOnDisk("Station", "subdomain = %@", {"s"}).size(), 2u);
    EXPECT_TRUE(em->stationExistsWithSubdomain("s", EntityManager::kTypeRadio, main));
    EXPECT_TRUE(em->stationExistsWithSubdomain("s", EntityManager::kTypePodcast, main));
    // Renaming a radio's former id onto the shared one folds only the radio row.
    insert(main, "Station", {{"subdomain", "old"}, {"isPodcastStation", false}});
    ASSERT_TRUE(main->save().ok());
    // The rename gives "s" a third row, a second radio beside the radio and the podcast. The two
    // radios are then folded into one, which brings the count back to 2.
    em->changeStationIds({"old"}, "s", main);
    auto left = rowsOnDisk("Station", "subdomain = %@", {"s"});
    ASSERT_EQ(left.size(), 2u);
    // Comparing the two flags with each other, not with fixed values, makes the check independent
    // of the order in which the rows are read.
    EXPECT_NE(left[0]->valueForKey("isPodcastStation").boolValue(),
              left[1]->valueForKey("isPodcastStation").boolValue());
}

// A row is requested when it is created, not each time it is found. The autoplay flag given at
// creation is stored with the row.
TEST_F(LookupTest, CreatedRowIsRequestedOnceAndKeepsAutoplay) {
    auto context = em->createPrivateContext();
    // The three flags allow creation, send a request and set autoplay; the last argument is the
    // kind. The shorter overload used below leaves autoplay out.
    auto row = em->stationWithSubdomain("new", context, true, true, true, 0);
    ASSERT_NE(row, nullptr);
    // The private context is not saved here, so the look-up itself must have committed the new
    // row.
    auto saved = rowsOnDisk("Station", "subdomain = %@", {"new"});
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0]->valueForKey("autoplay").boolValue());
    EXPECT_FALSE(saved[0]->valueForKey("isPodcastStation").boolValue());
    // An incomplete row found later is not requested again.
    EXPECT_EQ(em->stationWithSubdomain("new", context, true, true, 0), row);
    EXPECT_EQ(api->stationRequests.size(), 1u);
    // Create without request.
    em->stationWithSubdomain("quiet", context, true, false, 0);
    EXPECT_EQ(api->stationRequests.size(), 1u);
}

// A stored station is requested again only if the caller's date is later than the one on the row.
// A row without a date is not refreshed, whatever date the caller brings.
TEST_F(LookupTest, LastModifiedRefreshesOnlyWhenNewer) {
    const Date stored = Date::fromTimeIntervalSince1970(1000);
    insert(main, "Station", {{"subdomain", "s"}, {"lastModified", stored}});
    insert(main, "Station", {{"subdomain", "never"}});
    ASSERT_TRUE(main->save().ok());
    // The cases run in order on the same rows. Against the stored 1000, the dates 1000 and 999 are
    // not newer, and "never" has no date to compare with 5000. The first 2000 is newer and sends a
    // request; the second equals the date stored by then and sends none.
    struct Case {
        const char* subdomain;
        double lastModified;
        // This is the running total after the case, not the number the case adds, which is why
        // both cases with 2000 expect 1.
        std::size_t requests;
    } cases[] = {{"s", 1000, 0}, {"s", 999, 0}, {"never", 5000, 0}, {"s", 2000, 1}, {"s", 2000, 1}};
    for (const auto& c : cases) {
        em->stationWithSubdomain(c.subdomain, main, true, true,
                                 Date::fromTimeIntervalSince1970(c.lastModified), false, 0);
        EXPECT_EQ(api->stationRequests.size(), c.requests) << c.subdomain << " " << c.lastModified;
    }
    // The accepted date is written to the row on disk. Without that, the second case with 2000
    // would count as newer and send another request.
    EXPECT_EQ(rowsOnDisk("Station", "subdomain = %@", {"s"})[0]->valueForKey("lastModified"),
              Value(Date::fromTimeIntervalSince1970(2000)));
}

// An empty id gives null even where the flags allow creation and a request. Otherwise a row would
// exist that shares its empty key with every other unnamed item.
TEST_F(LookupTest, EmptyIdsCreateNothing) {
    EXPECT_EQ(em->stationWithSubdomain("", main, true, true, 0), nullptr);
    EXPECT_EQ(em->stationWithSubdomain("", main, true, true, 1), nullptr);
    EXPECT_EQ(em->episodeForId("", true, true, true, main), nullptr);
    EXPECT_EQ(em->episodeForIdInManagedObjectContext("", main), nullptr);
    EXPECT_EQ(em->entityNamed("Genre", std::string_view(""), main), nullptr);
    EXPECT_TRUE(rowsOnDisk("Station").empty());
    EXPECT_TRUE(rowsOnDisk("PodcastEpisode").empty());
    // The disk counts cannot show an insert that is still pending, so the context is checked as
    // well.
    EXPECT_FALSE(main->hasChanges());
    EXPECT_TRUE(api->stationRequests.empty());
    EXPECT_TRUE(api->episodeRequests.empty());
}

// Subdomains must be bound as predicate arguments and not joined into the predicate text, so
// quotes and operators inside them are matched as plain characters.
TEST_F(LookupTest, OutsideTextReachesPredicatesOnlyAsArguments) {
    insert(main, "Station", {{"subdomain", "plain"}});
    ASSERT_TRUE(main->save().ok());
    // Pasted between double quotes, this text would make the predicate read subdomain = "x" OR
    // subdomain != "" OR "1" = "1". That holds for every row, so the look-up below would return
    // "plain" and not null.
    const std::string hostile = "x\" OR subdomain != \"\" OR \"1\" = \"1";
    EXPECT_EQ(em->stationWithSubdomain(hostile, main, 0), nullptr);
    auto created = em->radioForSubdomain(hostile);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->valueForKey("subdomain"), Value(hostile));
    EXPECT_EQ(em->stationWithSubdomain(hostile, main, 0), created);
    // The two rows are "plain" and the created one, which the look-up before found by its full
    // text.
    EXPECT_EQ(rowsOnDisk("Station").size(), 2u);
    // The filter is a different path to the store. It has to report the single unknown name as
    // missing and leave both rows in place.
    EXPECT_EQ(em->filterForNotExistingStations(
                    std::vector<std::string>{"'); DROP TABLE Station; --"}, main, 0)
                  ->size(),
              1u);
    EXPECT_EQ(rowsOnDisk("Station").size(), 2u);
}

// The first flag of episodeForId decides whether a missing episode may be created. A created one
// is saved at once and requested once, and finding it again sends nothing.
TEST_F(LookupTest, EpisodeLookupOrCreate) {
    auto context = em->createPrivateContext();
    auto episode = em->episodeForId("e1", true, true, context);
    ASSERT_NE(episode, nullptr);
    auto saved = rowsOnDisk("PodcastEpisode", "id = %@", {"e1"});
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0]->valueForKey("autoplay").boolValue());
    EXPECT_EQ(api->episodeRequests, std::vector<std::string>{"e1"});
    EXPECT_EQ(em->episodeForId("e1", true, true, context), episode);
    EXPECT_EQ(api->episodeRequests.size(), 1u);
    // With creation not allowed, an unknown id gives null even though another flag is set.
    EXPECT_EQ(em->episodeForId("missing", false, true, false, context), nullptr);

    // This look-up creates too, but fills in only the id and sends no request, so the title stays
    // null and the request count remains 1.
    auto bare = em->episodeForIdInManagedObjectContext("e2", main);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->valueForKey("id"), Value("e2"));
    EXPECT_TRUE(bare->valueForKey("title").isNull());
    EXPECT_EQ(api->episodeRequests.size(), 1u);
}

// The last played episode is offered again unless it is marked completed or has at most 5 seconds
// left; then the newest takes its place. A duration of 20:00 is 1200 seconds, so position 1195
// counts as finished and 1194 does not. For 1:30:00, or 5400 seconds, 5395 is finished. A duration
// that cannot be read leaves only the completed flag to decide.
TEST_F(LookupTest, ResumeEpisodeUnlessPlayedToTheEnd) {
    auto podcast = insert(main, "Station", {{"subdomain", "pod"}, {"isPodcastStation", true}});
    // This episode has been played but was published earlier. The other one was published later
    // and never played, so the two rules, last played and newest, point to different rows.
    auto older = insert(main, "PodcastEpisode",
                        {{"id", "old"},
                         {"duration", "20:00"},
                         {"published", Date::fromTimeIntervalSince1970(100)},
                         {"lastPlayed", Date::fromTimeIntervalSince1970(500)}});
    auto newest = insert(main, "PodcastEpisode",
                         {{"id", "new"}, {"published", Date::fromTimeIntervalSince1970(200)}});
    older->setValueForKey("station", podcast);
    newest->setValueForKey("station", podcast);
    ASSERT_TRUE(main->save().ok());

    struct Case {
        const char* duration;
        double position;
        bool completed;
        const char* expected;
    } cases[] = {{"20:00", 1195, false, "new"},   {"20:00", 1194, false, "old"},
                 {"20:00", 600, false, "old"},    {"20:00", 600, true, "new"},
                 {"1:30:00", 600, false, "old"},  {"1:30:00", 5395, false, "new"},
                 {"01:30:00", 600, false, "old"}, {"garbage", 600, false, "old"},
                 {"garbage", 600, true, "new"}};
    for (const auto& c : cases) {
        // The edits are not saved, so the choice has to be made on the values the main context
        // holds.
        older->setValueForKey("duration", Value(c.duration));
        older->setValueForKey("lastPlayedPosition", Value(c.position));
        older->setValueForKey("completed", Value(c.completed));
        auto chosen = em->lastPlayedOrNewestEpisodeForPodcastSubdomain("pod");
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->valueForKey("id"), Value(c.expected)) << c.duration << " " << c.position;
    }
    older->setValueForKey("duration", Value("20:00"));
    // The plain newest look-up ignores what was played, and so does episodeForSubdomain when it
    // gets no id.
    EXPECT_EQ(em->latestEpisodeForPodcastSubdomain("pod"), newest);
    EXPECT_EQ(em->episodeForSubdomain("pod", std::nullopt), newest);
    EXPECT_EQ(em->episodeForSubdomain("pod", "old"), older);
    // Without a title the result depends on the player's current episode: null while none is set,
    // and the episode "old" once its id is set.
    EXPECT_EQ(em->episodeForSubdomainEpisodeTitle("pod", std::nullopt), nullptr);
    Player::sharedInstance().setCurrentEpisodeId("old");
    EXPECT_EQ(em->episodeForSubdomainEpisodeTitle("pod", std::nullopt), older);
    // The player instance is shared by the whole process, so the id is cleared to keep it from
    // reaching later tests.
    Player::sharedInstance().setCurrentEpisodeId(std::nullopt);
}

// For a playlist the stored order decides, not the date. Here e2 has a publication date and e1 has
// none, so a choice by date would give e2.
TEST_F(LookupTest, PlaylistRowGivesItsFirstEpisode) {
    auto playlist = insert(main, "Station",
                           {{"subdomain", "pl"}, {"isPodcastStation", true}, {"isPlaylist", true}});
    auto e1 = insert(main, "PodcastEpisode", {{"id", "1"}});
    auto e2 = insert(main, "PodcastEpisode",
                     {{"id", "2"}, {"published", Date::fromTimeIntervalSince1970(9)}});
    playlist->mutableOrderedSetValueForKey("playlistEpisodes").setArray({e1, e2});
    ASSERT_TRUE(main->save().ok());
    EXPECT_EQ(em->latestEpisodeForPodcastSubdomain("pl"), e1);
}

// The URL identifies a stream, so there is one row per URL. Asking for it with another station
// returns the same object and moves its station relation to that station.
TEST_F(LookupTest, StreamSharedByTwoStationsMovesToTheLastStored) {
    auto context = em->createPrivateContext();
    context->performAndWait([&] {
        auto a = em->streamMOWithStreamURL("http://s/1", "a", context, true);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->valueForKeyPath("station.subdomain"), Value("a"));
        auto b = em->streamMOWithStreamURL("http://s/1", "b", context, true);
        EXPECT_EQ(b, a);
        EXPECT_EQ(b->valueForKeyPath("station.subdomain"), Value("b"));
        // The last flag allows creation. Without it an unknown URL gives null and leaves no row,
        // which keeps the stream count at 1.
        EXPECT_EQ(em->streamMOWithStreamURL("http://s/2", "b", context, false), nullptr);
        em->saveLocalContext(context);
    });
    EXPECT_EQ(rowsOnDisk("Stream").size(), 1u);
    // The test inserts no station, so the stream look-up created both. Station "a" stays although
    // its stream now belongs to "b".
    EXPECT_EQ(rowsOnDisk("Station").size(), 2u);
}

// Repeated calls with the same identity must return the object of the first call and add no row.
TEST_F(LookupTest, SongsGenresAndTheUserAreFoundByIdentity) {
    auto song = em->songWithArtist("A", "T", "A - T", main, true);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(em->songWithArtist("A", "T", "A - T", main, true), song);
    // Artist and title match here but the third text does not. With creation off the result is
    // null, so that text is part of a song's identity.
    EXPECT_EQ(em->songWithArtist("A", "T", "other", main, false), nullptr);
    auto genre = em->entityNamed("Genre", std::string_view("Rock"), main);
    EXPECT_EQ(em->entityNamed("Genre", std::string_view("Rock"), main), genre);

    // A user without an id is an identity of its own: the second call finds the row that the first
    // one created.
    auto user = em->userWithID(std::nullopt, main);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(em->userWithID(std::nullopt, main), user);
    EXPECT_EQ(rowsOnDisk("User").size(), 1u);
}

// Merging leaves one user holding the union of the lists. Favourites {1} and {1, 2} become {1, 2},
// with the shared station kept once, and the recent station that only the second user had is
// carried over.
TEST_F(LookupTest, MergeAllUsersFoldsCollectionsIntoTheFirst) {
    auto s1 = insert(main, "Station", {{"subdomain", "1"}});
    auto s2 = insert(main, "Station", {{"subdomain", "2"}});
    auto u1 = insert(main, "User", {{"id", 5}});
    auto u2 = insert(main, "User", {});
    u1->mutableOrderedSetValueForKey("favoriteStations").addObject(s1);
    u2->mutableOrderedSetValueForKey("favoriteStations").setArray({s1, s2});
    u2->mutableOrderedSetValueForKey("recentStations").addObject(s2);
    ASSERT_TRUE(main->save().ok());
    em->mergeAllUsers();
    ASSERT_TRUE(main->save().ok());
    auto users = rowsOnDisk("User");
    ASSERT_EQ(users.size(), 1u);
    // One of the two users had id 5, yet the remaining one has none.
    EXPECT_TRUE(users[0]->valueForKey("id").isNull());
    auto favourites = users[0]->objectsValueForKey("favoriteStations");
    ASSERT_EQ(favourites.size(), 2u);
    EXPECT_EQ(favourites[0]->valueForKey("subdomain"), Value("1"));
    EXPECT_EQ(users[0]->objectsValueForKey("recentStations").size(), 1u);
}

// The filters return the names that have no row, in the order they were given: with "b" stored,
// {a, b, c} gives {a, c}. The kind narrows what counts as existing.
TEST_F(LookupTest, ExistenceFilters) {
    insert(main, "Station", {{"subdomain", "b"}});
    insert(main, "Station", {{"subdomain", "p"}, {"isPodcastStation", true}});
    insert(main, "PodcastEpisode", {{"id", "2"}});
    ASSERT_TRUE(main->save().ok());
    using Strings = std::vector<std::string>;
    EXPECT_EQ(*em->filterForNotExistingStations(Strings{"a", "b", "c"}, main, 0),
              (Strings{"a", "c"}));
    EXPECT_EQ(*em->filterForNotExistingStations(Strings{"x", "y", "z"}, main, 0),
              (Strings{"x", "y", "z"}));
    // Kind 1 looks at podcasts only, so the radio "b" counts as missing while "p" exists.
    EXPECT_EQ(*em->filterForNotExistingStations(Strings{"b", "p"}, main, 1), (Strings{"b"}));
    // No list in gives no list out, which callers can tell from an empty result.
    EXPECT_FALSE(em->filterForNotExistingStations(std::nullopt, main, 0).has_value());
    EXPECT_EQ(*em->filterForNotExistingEpisodes(Strings{"1", "2", "3"}, main), (Strings{"1", "3"}));
    EXPECT_TRUE(em->stationExistsWithSubdomain("p", 1, main));
    EXPECT_FALSE(em->stationExistsWithSubdomain("b", 1, main));
}

// Rows of an entity per value of its key, as a new context reads them from disk.
std::map<std::string, int> rowsPerKey(const std::vector<store::ManagedObjectPtr>& rows,
                                      const char* key) {
    std::map<std::string, int> counts;
    // A key not yet in the map starts at 0, so rows k1, k1, k2 give k1 = 2 and k2 = 1.
    for (const auto& row : rows) ++counts[row->valueForKey(key).stringValue()];
    return counts;
}

// Two threads look up the same new keys at once, each in a context of its own and inside a
// block of its own (so that rows a look-up creates wait for that block's end to commit):
// every key ends with one row. Same order makes both threads miss the same key at once;
// opposite orders make each meet keys the other created and has not committed yet.
TEST_F(LookupTest, ConcurrentLookupsOfOneNewKeyCreateOneRow) {
    using LookUp = std::function<void(EntityManager&, const std::string&, const ContextPtr&)>;
    const LookUp station = [](EntityManager& manager, const std::string& key,
                              const ContextPtr& context) {
        EXPECT_NE(manager.stationWithSubdomain(key, context, true, false,
                                               EntityManager::kTypeRadio),
                  nullptr);
    };
    const LookUp episode = [](EntityManager& manager, const std::string& key,
                              const ContextPtr& context) {
        EXPECT_NE(manager.episodeForId(key, true, false, false, context), nullptr);
    };
    // The name serves both as the trace label and as the key prefix, so it has to differ from case
    // to case.
    struct Case {
        const char* name;
        const char* entity;
        const char* key;
        bool oppositeOrders;
        LookUp lookUp;
    } cases[] = {
        {"stations, same order", "Station", "subdomain", false, station},
        {"stations, opposite orders", "Station", "subdomain", true, station},
        {"episodes, same order", "PodcastEpisode", "id", false, episode},
    };
    constexpr int kKeys = 120;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store and their rows stay there. Without a prefix of its own, the
        // second station case would find the rows of the first and create nothing.
        const std::string prefix = std::string(c.name) + "-";
        std::latch start(2);
        auto run = [&](bool reversed) {
            // The context is made before the latch, so the time this takes does not set the two
            // threads apart.
            auto context = em->createPrivateContext();
            start.arrive_and_wait();
            context->performAndWait([&] {
                for (int i = 0; i < kKeys; ++i)
                    c.lookUp(*em, prefix + std::to_string(reversed ? kKeys - 1 - i : i),
                             context);
            });
            em->saveLocalContext(context);
        };
        std::thread first(run, false);
        std::thread second(run, c.oppositeOrders);
        // Both threads must end before the count, and also before this pass of the loop does,
        // because they use its locals by reference.
        first.join();
        second.join();
        int keys = 0;
        for (const auto& [key, rows] : rowsPerKey(rowsOnDisk(c.entity), c.key)) {
            if (!key.starts_with(prefix)) continue;
            ++keys;
            EXPECT_EQ(rows, 1) << key;
        }
        // The loop above checks only keys that have rows; this total catches a key that ended with
        // none.
        EXPECT_EQ(keys, kKeys);
    }
}

// Look-ups that create while a station ingest of the same subdomains runs on another thread:
// one row per subdomain, and every row carries the name the ingest wrote (a second, nameless
// copy would be taken for a duplicate and could be the one kept).
TEST_F(LookupTest, LookupsBesideAnIngestOfTheSameStationsKeepOneNamedRow) {
    constexpr int kStations = 300;  // spans several ingest batches
    std::string json = "[";
    // Builds [{"id":"k0","name":"Name 0"},{"id":"k1","name":"Name 1"},...], with a comma before
    // each entry but the first.
    for (int i = 0; i < kStations; ++i)
        json += std::string(i ? "," : "") + R"({"id":"k)" + std::to_string(i) +
                R"(","name":"Name )" + std::to_string(i) + R"("})";
    const Value answer = foundation::json::parse(json + "]").value();
    std::latch start(2);
    std::thread ingest([&] {
        start.arrive_and_wait();
        em->saveStations(answer, false, "");
    });
    std::thread lookups([&] {
        auto context = em->createPrivateContext();
        start.arrive_and_wait();
        context->performAndWait([&] {
            // The keys are walked from k299 down to k0, against the order of the ingested array,
            // so that each side can meet stations the other one has already created.
            for (int i = kStations - 1; i >= 0; --i)
                em->stationWithSubdomain("k" + std::to_string(i), context, true, false,
                                         EntityManager::kTypeRadio);
        });
        em->saveLocalContext(context);
    });
    ingest.join();
    lookups.join();
    const auto rows = rowsOnDisk("Station");
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(kStations));
    for (const auto& [key, count] : rowsPerKey(rows, "subdomain")) EXPECT_EQ(count, 1) << key;
    // The name is rebuilt from the key by dropping its leading "k": k17 must carry "Name 17". A
    // row left without a name fails here.
    for (const auto& row : rows)
        EXPECT_EQ(row->valueForKey("name").stringValue(),
                  "Name " + row->valueForKey("subdomain").stringValue().substr(1));
}

}  // namespace
}  // namespace tunora::testing
