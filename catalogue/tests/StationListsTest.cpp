/*
 * Checks that answers about station lists, playlists, matches, local stations and now-playing
 * titles end up in the store as they should. The tests hand a hand-built Value or a JSON fixture
 * to a save method of the entity manager and read the outcome back through rowsOnDisk, so they
 * judge committed rows. Where a save finishes after its call returns, they turn the main run loop
 * until a notification, a stored value or the manager's reference count shows that it is done.
 * Notification counters are therefore created before the save they watch.
 */
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "CatalogueTestSupport.h"
#include "FixtureLoader.h"
#include "foundation/UserDefaults.h"
#include "store/ManagedObjectContext.h"

namespace tunora::testing {
namespace {

using foundation::Value;

// Stands in for the REST client and turns two of its calls into counters, so the local stations
// test can tell how often a save triggered them.
class CountingRestAPI : public FakeRestAPI {
public:
    void resetThrottlingForAllURLs() override { ++throttleResets; }
    void refreshPlayedStations() override { ++refreshes; }
    int throttleResets = 0;
    int refreshes = 0;
};

// Adds a counting client, cleared defaults and helpers that read or write through the store. The
// helpers compare subdomains and titles read from disk, so a change that was made in a context but
// never committed does not pass.
class StationListsTest : public CatalogueTest {
protected:
    void SetUp() override {
        // Runs before useClient so that nothing the base class sets up can take the counting
        // client's place.
        CatalogueTest::SetUp();
        rest = std::make_shared<CountingRestAPI>();
        useClient(rest);
        // The standard defaults are shared by the tests of a process. A TNRCurrentCountry left by
        // an earlier test would break the check that it is still nil after the first local answer,
        // and a leftover lazy_loaded_playlists would blur the playlist checks.
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        for (const char* key : {"lazy_loaded_playlists", "lazy_loaded_playlists_urlString",
                                "TNRPodcastPlaylists", "TNRCurrentCountry"})
            defaults.removeObjectForKey(key);
    }

    // The title stored on disk for a station (nil when it has none or is not stored).
    Value storedTitle(const std::string& station) {
        // A missing row and a missing title both give nil, so wait conditions can call this before
        // the row exists: the comparison is simply false until the title arrives, instead of
        // indexing an empty result.
        const auto rows = rowsOnDisk("Station", "subdomain = %@", {Value(station)});
        return rows.empty() ? Value() : rows[0]->valueForKey("nowPlaying");
    }

    // radio-a playing "A0" and radio-b "B0", on disk.
    void storeTwoStationsWithTitles() {
        em->saveStations(
            Value::array({Value::dictionary({{"id", "radio-a"}, {"nowPlaying", "A0"}}),
                          Value::dictionary({{"id", "radio-b"}, {"nowPlaying", "B0"}})}),
            false, "");
        // Waits on the rows themselves and needs both titles, because tests that follow compare
        // later polls with A0 and B0 as the stored state.
        ASSERT_TRUE(foundation::RunLoop::main().runUntil(
            [&] {
                return storedTitle("radio-a") == Value("A0") &&
                       storedTitle("radio-b") == Value("B0");
            },
            10));
    }

    // Writes a list and waits for its announcement.
    void writeList(const Value& answer, const char* name, bool podcast = true) {
        // A new counter for each call makes "count == 1" mean this write, even when a test writes
        // the same list twice.
        NotificationCounter updated("ListUpdated", em.get());
        em->saveStationList(answer, name, "ListUpdated", podcast,
                            std::string("http://127.0.0.1/list"));
        // A failed ASSERT leaves only this helper. The calling test carries on and fails again at
        // its own checks.
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return updated.count == 1; }, 10));
    }

    // Returns the subdomains in the order in which the list holds its stations, so comparisons
    // with a vector also check the order. The size check makes a second row for the same
    // systemName fail, as would happen if a rewrite inserted a new list instead of updating the
    // old one.
    std::vector<std::string> members(const char* systemName) {
        std::vector<std::string> out;
        auto lists = rowsOnDisk("StationList", "systemName == %@", {Value(systemName)});
        EXPECT_EQ(lists.size(), 1u);
        if (lists.empty()) return out;
        for (const auto& s : lists[0]->objectsValueForKey("stations"))
            out.push_back(s->valueForKey("subdomain").stringValue());
        return out;
    }

    // Shared with the manager's side through useClient; the test keeps its own pointer to read the
    // counters afterwards.
    std::shared_ptr<CountingRestAPI> rest;
};

// The account's recent stations get their recency ranks written, not only their play dates.
TEST_F(StationListsTest, RecentStationsOfTheAccountGetTheirRanks) {
    const Value answer = Value::array(
        {Value::dictionary({{"subdomain", Value("older")}, {"name", Value("Older")}}),
         Value::dictionary({{"subdomain", Value("newer")}, {"name", Value("Newer")}})});
    em->saveRecentStations(answer);
    auto ranked = [&] {
        // Comparing with a nil Value selects the rows that have a rank, so the wait ends once both
        // stations are ranked, not when they merely exist.
        auto rows = rowsOnDisk("Station", "lastPlayedPosition != %@", {Value()});
        return rows.size() == 2;
    };
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(ranked, 10));
    std::vector<long long> ranks;
    for (const auto& row : rowsOnDisk("Station"))
        ranks.push_back(row->valueForKey("lastPlayedPosition").integerValue());
    // rowsOnDisk is called without a sort order, so the ranks are sorted before the comparison.
    // The test proves that 0 and 1 are each given once, not which station gets which.
    std::sort(ranks.begin(), ranks.end());
    EXPECT_EQ(ranks, (std::vector<long long>{0, 1}));
}

TEST_F(StationListsTest, SecondAnswerReplacesAndReordersMembers) {
    writeList(fixture("list_trending_first.json"), "TRENDING_PODCASTS");
    EXPECT_EQ(members("TRENDING_PODCASTS"), (std::vector<std::string>{"pod-a", "pod-b", "pod-c"}));
    auto list = rowsOnDisk("StationList")[0];
    EXPECT_EQ(list->valueForKey("name"), Value("Im Trend"));
    EXPECT_EQ(list->valueForKey("expirationDate").date().timeIntervalSince1970(), 1893456000.0);
    EXPECT_EQ(list->valueForKey("fetched"), Value(true));

    // Against the first answer, pod-a and pod-b are gone, pod-c moves from third place to first
    // and pod-d is new. Stations: three from before plus pod-d gives the four counted below.
    writeList(fixture("list_trending_reordered.json"), "TRENDING_PODCASTS");
    EXPECT_EQ(members("TRENDING_PODCASTS"), (std::vector<std::string>{"pod-c", "pod-d"}));
    list = rowsOnDisk("StationList")[0];
    EXPECT_EQ(list->valueForKey("name"), Value("TRENDING_PODCASTS"));  // no title
    // A field the new answer lacks is cleared, not carried over: the date from the first answer
    // must not outlive it.
    EXPECT_TRUE(list->valueForKey("expirationDate").isNil());
    EXPECT_EQ(rowsOnDisk("Station").size(), 4u);  // former members stay as stations
    // pod-d was first created by the second write, so its flag has to come from that write, for
    // which writeList passed podcast as true.
    EXPECT_EQ(rowsOnDisk("Station", "subdomain = %@", {Value("pod-d")})[0]->valueForKey(
                  "isPodcastStation"),
              Value(true));
}

TEST_F(StationListsTest, NullMembersAnnounceNothingButEmptyMembersEmptyTheList) {
    writeList(fixture("list_trending_first.json"), "TRENDING_PODCASTS");
    NotificationCounter updated("ListUpdated", em.get());
    // Called directly because writeList would wait for an announcement that must not come. A JSON
    // null means no usable member list, so the three stored members stay; the empty array further
    // down is a real answer and clears them.
    em->saveStationList(Value::dictionary({{"playables", Value::jsonNull()}}), "TRENDING_PODCASTS",
                        "ListUpdated", true, std::nullopt);
    // There is no event to wait for, so the loop is drained: an announcement already queued would
    // be delivered and counted before the check for zero.
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(updated.count, 0);
    EXPECT_EQ(members("TRENDING_PODCASTS").size(), 3u);

    writeList(Value::dictionary({{"playables", Value::array()}}), "TRENDING_PODCASTS");
    EXPECT_TRUE(members("TRENDING_PODCASTS").empty());
}

TEST_F(StationListsTest, PlaylistsWriteThreeFirstAndAllLater) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // A playlist the new answer no longer names.
    auto ctx = em->createPrivateContext();
    // The row must be committed before savePlaylists runs, and it carries isPlaylist, so that its
    // later absence shows a removal and not that it was never there.
    ctx->performAndWait([&] {
        auto old =
            em->stationWithSubdomain("playlist_old", ctx, true, false, EntityManager::kTypePodcast);
        old->setValueForKey("isPlaylist", Value(true));
        (void)ctx->save();
    });

    NotificationCounter saved("PlaylistPodcastsSaved", em.get());
    em->savePlaylists(fixture("playlists_five.json"), std::string("Remote Config"));
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return saved.count == 1; }, 10));
    // Only the first three of the five playlists become members now; the string found under
    // lazy_loaded_playlists below keeps what the later step needs.
    EXPECT_EQ(members("PLAYLIST_PODCASTS"),
              (std::vector<std::string>{"playlist_p1", "playlist_p2", "playlist_p3"}));
    EXPECT_TRUE(rowsOnDisk("Station", "subdomain = %@", {Value("playlist_old")}).empty());
    EXPECT_EQ(defaults.objectForKey("TNRPodcastPlaylists"), Value("Playlists der Woche"));
    EXPECT_TRUE(defaults.objectForKey("lazy_loaded_playlists").isString());
    EXPECT_EQ(em->podcastPlaylistsCount(), 3u);
    foundation::RunLoop::main().runUntilIdle();

    auto p1 = rowsOnDisk("Station", "subdomain = %@", {Value("playlist_p1")})[0];
    EXPECT_EQ(p1->objectsValueForKey("playlistPodcasts").size(), 2u);
    EXPECT_TRUE(p1->objectsValueForKey("playlistEpisodes").empty());  // podcasts win
    auto p2 = rowsOnDisk("Station", "subdomain = %@", {Value("playlist_p2")})[0];
    EXPECT_EQ(p2->objectsValueForKey("playlistEpisodes").size(), 2u);
    EXPECT_EQ(p2->valueForKey("descriptionText"), Value("Zweite"));
    // Positions count from zero: playlist_p2 is second in the list, hence 1.
    EXPECT_EQ(p2->valueForKey("playlistPosition"), Value(1));

    // Takes no answer as argument, so the remaining playlists have to come from what savePlaylists
    // left in the defaults. The announcement has the same name as before, which is why the counter
    // goes from 1 to 2. Afterwards the list has 3 + 2 = 5 members and the stored string is gone.
    em->saveLazyLoadedPlaylists();
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return saved.count == 2; }, 10));
    EXPECT_EQ(members("PLAYLIST_PODCASTS").size(), 5u);
    EXPECT_TRUE(defaults.objectForKey("lazy_loaded_playlists").isNil());
    // Lets work still queued on the main loop run before the manager's own playlist count is read.
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(em->podcastPlaylistsCount(), 5u);
}

TEST_F(StationListsTest, FootballKeepsConferenceAndMarksFinishedMatches) {
    auto ctx = em->createPrivateContext();
    ctx->performAndWait([&] {
        auto gone =
            em->stationWithSubdomain("match-0", ctx, true, false, EntityManager::kTypeRadio);
        // These two flags make match-0 look like a match from an earlier answer. The new answer
        // does not name it, so the row itself must go, unlike former members of the trending list,
        // which stay as stations.
        gone->setValueForKey("isFromCMS", Value(true));
        gone->setValueForKey("isBundesliga", Value(true));
        (void)ctx->save();
    });
    writeList(fixture("football.json"), "Bundesliga", false);
    EXPECT_TRUE(rowsOnDisk("Station", "subdomain = %@", {Value("match-0")}).empty());
    auto m1 = rowsOnDisk("Station", "subdomain = %@", {Value("match-1")})[0];
    EXPECT_EQ(m1->valueForKey("matchIsFinished"), Value(true));
    EXPECT_EQ(m1->valueForKey("matchId"), Value("77"));
    EXPECT_EQ(m1->valueForKey("matchPlayDay"), Value(14));
    EXPECT_EQ(m1->valueForKey("matchStartDate").date().timeIntervalSince1970(), 1797089400.0);
    auto m2 = rowsOnDisk("Station", "subdomain = %@", {Value("match-2")})[0];
    EXPECT_EQ(m2->valueForKey("matchIsFinished"), Value(false));
    auto conference =
        rowsOnDisk("Station", "subdomain = %@", {Value("sportschau-1-bundesliga-konferenz")})[0];
    // The conference station belongs to the Bundesliga but is not marked as coming from the CMS.
    // That is how it differs from match-0, and it must outlive the clean-up that removes matches.
    EXPECT_EQ(conference->valueForKey("isFromCMS"), Value(false));
    EXPECT_EQ(conference->valueForKey("isBundesliga"), Value(true));

    // An empty answer removes match-1 and match-2 as well, leaving one station row.
    writeList(Value::dictionary({{"playables", Value::array()}}), "Bundesliga", false);
    EXPECT_EQ(rowsOnDisk("Station").size(), 1u);  // only the conference survives
}

TEST_F(StationListsTest, LocalStationsRenumberAndCountryChangeResets) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // This answer carries no country, so TNRCurrentCountry stays nil although the throttling is
    // reset once. The checks follow with no wait, so the reset must have happened by the time the
    // call returns.
    em->saveLocalStations(
        Value::dictionary({{"playables", Value::array({Value::dictionary({{"id", "radio-y"}}),
                                                       Value::dictionary({{"id", "radio-z"}})})}}),
        "");
    EXPECT_EQ(rest->throttleResets, 1);  // the first answer after installation
    EXPECT_TRUE(defaults.objectForKey("TNRCurrentCountry").isNil());

    em->saveLocalStations(fixture("local_stations.json"), "");
    // A missing row (a commit that failed) reads as nil and fails the comparison below.
    auto local = [&](const char* id) {
        const auto rows = rowsOnDisk("Station", "subdomain = %@", {Value(id)});
        return rows.empty() ? Value() : rows[0]->valueForKey("local");
    };
    // The rows are read right after the save, so it must have committed before returning. radio-z
    // was in the first answer and is expected at an explicit 0, not nil, while radio-x and radio-y
    // get 1 and 2.
    EXPECT_EQ(local("radio-x"), Value(1));
    EXPECT_EQ(local("radio-y"), Value(2));
    EXPECT_EQ(local("radio-z"), Value(0));
    EXPECT_EQ(defaults.objectForKey("TNRCurrentCountry"), Value("Germany"));
    // Going from no country to Germany counts as a change: one reset from the first answer plus
    // one here. The refreshes keep pace with the resets.
    EXPECT_EQ(rest->throttleResets, 2);
    EXPECT_EQ(rest->refreshes, 2);

    // The same fixture again: the stored country already matches, so the counter must stay at 2.
    em->saveLocalStations(fixture("local_stations.json"), "");
    EXPECT_EQ(rest->throttleResets, 2);  // same country
}

TEST_F(StationListsTest, NowPlayingIgnoresEmptyTitles) {
    // No wait separates this save from the now-playing one, so the test relies on the titles being
    // applied after the station records.
    em->saveStations(Value::array({Value::dictionary({{"id", "radio-a"}, {"nowPlaying", "Before"}}),
                                   Value::dictionary({{"id", "radio-b"}})}),
                     false, "");
    NotificationCounter saved("NowPlayingSaved", em.get());
    // Three cases in one answer: an empty title must not wipe "Before", a title for a station that
    // had none is stored, and an id without a row must not create one.
    em->saveNowPlaying(
        Value::array({Value::dictionary({{"stationId", "radio-a"}, {"title", ""}}),
                      Value::dictionary({{"stationId", "radio-b"}, {"title", "Song"}}),
                      Value::dictionary({{"stationId", "unknown"}, {"title", "X"}})}),
        Value::array({"radio-a", "radio-b"}));
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return saved.count == 1; }, 10));
    EXPECT_EQ(
        rowsOnDisk("Station", "subdomain = %@", {Value("radio-a")})[0]->valueForKey("nowPlaying"),
        Value("Before"));
    EXPECT_EQ(
        rowsOnDisk("Station", "subdomain = %@", {Value("radio-b")})[0]->valueForKey("nowPlaying"),
        Value("Song"));
    EXPECT_TRUE(rowsOnDisk("Station", "subdomain = %@", {Value("unknown")}).empty());
    // Only the station whose title moved on is named.
    EXPECT_EQ(saved.last.userInfo["stationIds"], Value::array({"radio-b"}));
}

TEST_F(StationListsTest, NowPlayingAnnouncesOnlyChangedTitles) {
    storeTwoStationsWithTitles();
    auto title = [&](const std::string& station) { return storedTitle(station); };
    NotificationCounter saved("NowPlayingSaved", em.get());
    // One poll at a time: its store holds the manager until it is done, and what it
    // announces is queued on the main loop by then.
    const long holders = em.use_count();
    auto poll = [&](const std::string& station, const std::string& nowPlaying) {
        em->saveNowPlaying(
            Value::array({Value::dictionary({{"stationId", station}, {"title", nowPlaying}})}),
            Value::array({station}));
        // Two steps are needed: the count falling back shows that the save is over, and draining
        // the loop then delivers what it queued. Without the second, saved.count could be read too
        // early.
        ASSERT_TRUE(
            foundation::RunLoop::main().runUntil([&] { return em.use_count() == holders; }, 10));
        foundation::RunLoop::main().runUntilIdle();
    };

    poll("radio-a", "A0");  // the title the store holds: nothing for the lists to reload
    EXPECT_EQ(saved.count, 0);

    poll("radio-b", "B1");
    ASSERT_EQ(saved.count, 1);
    EXPECT_EQ(saved.last.userInfo["stationIds"], Value::array({"radio-b"}));
    EXPECT_EQ(title("radio-b"), Value("B1"));
    EXPECT_EQ(title("radio-a"), Value("A0"));

    poll("radio-b", "B1");  // the title just stored
    EXPECT_EQ(saved.count, 1);

    // A poll of both in which one title moved names that station alone.
    em->saveNowPlaying(
        Value::array({Value::dictionary({{"stationId", "radio-a"}, {"title", "A0"}}),
                      Value::dictionary({{"stationId", "radio-b"}, {"title", "B2"}})}),
        Value::array({"radio-a", "radio-b"}));
    // Waiting on the counter is enough here because an announcement is expected; silent polls need
    // the reference count instead.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return saved.count == 2; }, 10));
    EXPECT_EQ(saved.last.userInfo["stationIds"], Value::array({"radio-b"}));
    foundation::RunLoop::main().runUntilIdle();

    // Two polls saved before the main loop turns: each announces its station.
    em->saveNowPlaying(
        Value::array({Value::dictionary({{"stationId", "radio-a"}, {"title", "A1"}})}),
        Value::array({"radio-a"}));
    em->saveNowPlaying(
        Value::array({Value::dictionary({{"stationId", "radio-b"}, {"title", "B3"}})}),
        Value::array({"radio-b"}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Spins without turning the main loop on purpose. runUntil could deliver the first
    // announcement before the second was queued, and the case of two pending at once would go
    // untested.
    while (em.use_count() != holders && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(em.use_count(), holders);
    foundation::RunLoop::main().runUntilIdle();
    // Two announcements came before, and the two pending ones must arrive separately: 2 + 2 = 4.
    // Merging them into one would give 3.
    EXPECT_EQ(saved.count, 4);
}

// The poll mostly brings the titles the store holds: such an answer costs no context (and so
// no worker and no fetch), while a title written by another save in between is put back.
TEST_F(StationListsTest, NowPlayingAnswerWithStoredTitlesMakesNoContext) {
    // One way of changing a stored title without a now-playing answer. The name goes into the
    // failure trace, so a failing round tells which writer it was.
    struct OtherWriter {
        const char* name;
        std::function<void(EntityManager&, const std::string& title)> retitle;
    };
    const std::vector<OtherWriter> writers = {
        {"station record",
         [](EntityManager& m, const std::string& title) {
             m.saveStations(
                 Value::array({Value::dictionary({{"id", "radio-a"}, {"nowPlaying", title}})}),
                 false, "");
         }},
        {"main context",
         [](EntityManager& m, const std::string& title) {
             // Edits the row in the main context and commits with saveContext, bypassing the
             // methods that take a server answer.
             auto mainContext = m.mainContext();
             mainContext->performAndWait([&] {
                 auto radio = m.stationWithSubdomain("radio-a", mainContext, 0);
                 ASSERT_TRUE(radio);
                 radio->setValueForKey("nowPlaying", Value(title));
             });
             m.saveContext();
         }},
    };
    storeTwoStationsWithTitles();
    auto title = [&](const std::string& station) { return storedTitle(station); };
    NotificationCounter saved("NowPlayingSaved", em.get());
    const long holders = em.use_count();
    // Hands the answer over and waits until its writer (if any) is done; returns the private
    // contexts it made.
    auto poll = [&](const std::string& a, const std::string& b) {
        // The counter covers the whole class, so only the difference across the call means
        // anything. The lambda waits for the writer to finish before reading it again, or a
        // context could be missed or land in the next poll's figure.
        const auto before = store::ManagedObjectContext::privateContextsCreated();
        em->saveNowPlaying(
            Value::array({Value::dictionary({{"stationId", "radio-a"}, {"title", a}}),
                          Value::dictionary({{"stationId", "radio-b"}, {"title", b}})}),
            Value::array({"radio-a", "radio-b"}));
        // EXPECT and not ASSERT, because this lambda returns a value and a fatal assertion needs a
        // void function.
        EXPECT_TRUE(
            foundation::RunLoop::main().runUntil([&] { return em.use_count() == holders; }, 10));
        foundation::RunLoop::main().runUntilIdle();
        return store::ManagedObjectContext::privateContextsCreated() - before;
    };

    // Both titles differ from A0 and B0, yet one context serves the whole answer and one
    // announcement names both stations.
    EXPECT_EQ(poll("A1", "B1"), 1u);
    ASSERT_EQ(saved.count, 1);
    EXPECT_EQ(saved.last.userInfo["stationIds"], Value::array({"radio-a", "radio-b"}));

    EXPECT_EQ(poll("A1", "B1"), 0u);  // the same answer again
    EXPECT_EQ(saved.count, 1);

    // A single changed title is enough to need a context again, but radio-a is left out of the
    // announcement.
    EXPECT_EQ(poll("A1", "B2"), 1u);  // one title moved on
    ASSERT_EQ(saved.count, 2);
    EXPECT_EQ(saved.last.userInfo["stationIds"], Value::array({"radio-b"}));
    EXPECT_EQ(title("radio-b"), Value("B2"));
    EXPECT_EQ(poll("A1", "B2"), 0u);

    // Each round starts and ends with A1 and B2 both stored and last polled, so the second writer
    // meets the same state as the first.
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        writer.retitle(*em, "Elsewhere");
        // The foreign title must be on disk before the next poll, otherwise the poll could find A1
        // still stored and rightly do nothing.
        ASSERT_TRUE(foundation::RunLoop::main().runUntil(
            [&] { return title("radio-a") == Value("Elsewhere"); }, 10));
        foundation::RunLoop::main().runUntil([&] { return em.use_count() == holders; }, 10);
        foundation::RunLoop::main().runUntilIdle();
        // Read after the loop is drained, so anything the other writer announced is not counted as
        // the poll's.
        const int before = saved.count;
        // The answer equals the last one handled, not what the store now holds.
        EXPECT_EQ(poll("A1", "B2"), 1u);
        EXPECT_EQ(title("radio-a"), Value("A1"));
        EXPECT_EQ(title("radio-b"), Value("B2"));
        ASSERT_EQ(saved.count, before + 1);
        // radio-b still held B2, so putting A1 back concerns radio-a alone.
        EXPECT_EQ(saved.last.userInfo["stationIds"], Value::array({"radio-a"}));
        // Once the title is restored, the same answer costs nothing again.
        EXPECT_EQ(poll("A1", "B2"), 0u);
        EXPECT_EQ(saved.count, before + 1);
    }
}

TEST_F(StationListsTest, AdfreeRadiosListEachOtherAsFamily) {
    NotificationCounter updated("AddfreeRadiosUpdated", em.get());
    em->saveAdfreeRadios(Value::dictionary(
        {{"playables", Value::array({Value::dictionary({{"id", "radio-a"}, {"name", "A"}}),
                                     Value::dictionary({{"id", "radio-b"}, {"name", "B"}})})},
         {"totalCount", 2}}));
    // Accepts more than one announcement, since the test is about the stored families and not
    // about how often the update is announced.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return updated.count >= 1; }, 10));
    auto family = [&](const char* id) {
        std::vector<std::string> out;
        for (const auto& s :
             rowsOnDisk("Station", "subdomain = %@", {Value(id)})[0]->objectsValueForKey(
                 "familyStations"))
            out.push_back(s->valueForKey("subdomain").stringValue());
        return out;
    };
    // A station is not in its own family: with two stations in the answer, each lists just the
    // other.
    EXPECT_EQ(family("radio-a"), std::vector<std::string>{"radio-b"});
    EXPECT_EQ(family("radio-b"), std::vector<std::string>{"radio-a"});
}

}  // namespace
}  // namespace tunora::testing
