/*
 * Exercises the PlayingInfo functions, which classify stations and episodes, compute progress and
 * texts, and toggle favourites, playlists, pushes and downloads. Each test inserts rows into the
 * main context, passes them to a PlayingInfo function, then reads back the row, the entity
 * manager's collections or the calls recorded by a fake REST client. The shared player and the
 * pending-subscription default live outside the fixture, so the set-up and tear-down clear them
 * between tests. Tests that run several toggles depend on their order, because favourites and
 * recorded calls carry over from one step to the next.
 */
#include "CatalogueTestSupport.h"
#include "MirrorTestSupport.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "store/MutableOrderedSet.h"
#include "store/MutableSet.h"

namespace tunora::testing {
namespace {

using foundation::Date;
using foundation::Value;
namespace PI = PlayingInfo;

// Writes each request as a short string into one shared list, so comparing the whole vector checks
// which requests went out, their arguments and their order. For example, adding a podcast must
// give "send" and then "missing:pod".
class SubscriptionRestAPI : public FakeRestAPI {
public:
    // A request without an id is recorded as "missing:" with nothing after the colon, so it still
    // shows up in the list.
    void fetchMissingPodcastEpisodesForStationSubdomain(std::optional<std::string> id) override {
        calls.push_back("missing:" + id.value_or(""));
    }
    void sendPodcastSubscriptions() override { calls.push_back("send"); }
    void fetchPodcastsForRadio(std::string_view subdomain, const foundation::Array&) override {
        calls.push_back("podcastsForRadio:" + std::string(subdomain));
    }
    std::vector<std::string> calls;
};

class PlayingInfoStateTest : public CatalogueTest {
protected:
    // The base set-up runs first, then this fixture's client is put in use. Removing the default
    // gives tests that read it a known start: the key is absent, not false.
    void SetUp() override {
        CatalogueTest::SetUp();
        rest = std::make_shared<SubscriptionRestAPI>();
        useClient(rest);
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(kNeedToSend);
    }
    // The player instance and the user default are process-wide, so one left behind could change
    // subtitles or the subscription state in a later test.
    void TearDown() override {
        Player::setSharedInstanceForTesting(nullptr);
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(kNeedToSend);
        CatalogueTest::TearDown();
    }
    store::ManagedObjectPtr podcast(const char* subdomain, bool playlist = false) {
        return insert(main, "Station",
                      {{"subdomain", subdomain}, {"type", "podcast"}, {"isPlaylist", playlist}});
    }
    // Leaves out whatever the test doesn't pass, so a test can tell an absent attribute from a
    // zero or false one.
    store::ManagedObjectPtr episode(std::initializer_list<std::pair<const char*, Value>> values) {
        return insert(main, "PodcastEpisode", values);
    }
    // Counts back from the replaceable clock in seconds and accepts fractions: daysAgo(0.5) is
    // 43200 seconds before now.
    Date daysAgo(double days) {
        return foundation::Clock::current().now().dateByAddingTimeInterval(-days * 86400);
    }

    static constexpr const char* kNeedToSend = "TNRNeedToSendPodcastNewEpisodeSubscriptions";
    std::shared_ptr<SubscriptionRestAPI> rest;
};

// An episode must fail both station tests, so isRadio is not simply the negation of isPodcast. A
// station without a type counts as a radio.
TEST_F(PlayingInfoStateTest, KindTests) {
    auto byType = podcast("p");
    auto radio = insert(main, "Station", {{"subdomain", "r"}});
    auto ep = episode({{"id", "e"}});
    EXPECT_TRUE(PI::isPodcast(byType));
    EXPECT_FALSE(PI::isRadio(byType));
    EXPECT_TRUE(PI::isRadio(radio));
    EXPECT_FALSE(PI::isPodcast(ep));
    EXPECT_FALSE(PI::isRadio(ep));
    EXPECT_FALSE(PI::isPodcastPlaylist(ep));
    EXPECT_TRUE(PI::isPodcastPlaylist(podcast("pl", true)));
    // Status 1 counts as playing and 3 does not, so a non-zero status is not enough.
    radio->setValueForKey("streamPlayingStatus", Value(1));
    EXPECT_TRUE(PI::isPlaying(radio));
    radio->setValueForKey("streamPlayingStatus", Value(3));
    EXPECT_FALSE(PI::isPlaying(radio));
}

// An episode is new when its isNew flag is set, it has no lastPlayed date and it is at most seven
// days old. The table breaks one condition at a time; the seven-day row sits on the limit and
// still counts.
TEST_F(PlayingInfoStateTest, NewEpisodesUpToSevenDays) {
    auto p = podcast("p");
    struct Case {
        Value published;
        bool isNew;
        Value lastPlayed;
        bool expected;
    } cases[] = {
        {Value(daysAgo(7)), true, Value(), true},
        {Value(daysAgo(8)), true, Value(), false},
        {Value(), true, Value(), true},  // no date counts as recent
        {Value(daysAgo(1)), false, Value(), false},
        {Value(daysAgo(1)), true, Value(daysAgo(0.5)), false},
    };
    // Sums the expected flags while all five episodes are attached to the same podcast. The first
    // and third rows qualify, so the podcast's total must be 2.
    unsigned long expectedCount = 0;
    for (const auto& c : cases) {
        auto e = episode({{"id", "x"}, {"isNew", c.isNew}});
        if (!c.published.isNil()) e->setValueForKey("published", c.published);
        if (!c.lastPlayed.isNil()) e->setValueForKey("lastPlayed", c.lastPlayed);
        e->setValueForKey("station", p);
        EXPECT_EQ(PI::isNewEpisode(e), c.expected);
        expectedCount += c.expected;
    }
    EXPECT_EQ(PI::numberOfNewEpisodes(p), expectedCount);
    EXPECT_EQ(PI::numberOfNewEpisodes(insert(main, "Station", {{"subdomain", "r"}})), 0u);
    // Passing a station where an episode is expected must give false, not fail.
    EXPECT_FALSE(PI::isNewEpisode(p));
}

// A duration of "10:00" is 600 seconds, so position 150 gives 150/600 = 0.25. Within the last five
// seconds the progress jumps to full: 594 gives 0.99, but 595 gives 1 and not 0.992. Without a
// usable duration the result is 0, unless the episode is marked completed, which gives 1.
TEST_F(PlayingInfoStateTest, PlaybackProgressEdges) {
    struct Case {
        const char* duration;
        long long position;
        bool completed;
        float expected;
    } cases[] = {
        {"10:00", 0, false, 0.f},     {"10:00", 150, false, 0.25f}, {"10:00", 595, false, 1.f},
        {"10:00", 594, false, 0.99f}, {"", 300, false, 0.f},        {"", 0, true, 1.f},
        {"garbage", 300, false, 0.f}, {"0", 0, false, 0.f},
    };
    for (const auto& c : cases) {
        auto e = episode({{"id", "x"},
                          {"duration", c.duration},
                          {"lastPlayedPosition", c.position},
                          {"completed", c.completed}});
        // The tolerance must stay below 0.008, or 595/600 would pass as 1 and the jump at the end
        // would go untested.
        EXPECT_NEAR(PI::playbackProgress(e), c.expected, 0.001)
            << c.duration << " at " << c.position;
    }
    EXPECT_EQ(PI::playbackProgress(podcast("p")), 0.f);
}

TEST_F(PlayingInfoStateTest, SubtitleFollowsThePlayersEpisodeOnlyWhenTheIdMatches) {
    auto& bundle = foundation::Bundle::mainBundle();
    bundle.setPreferredLanguagesForTesting({"en"});
    auto e = episode({{"id", "a"},
                      {"title", "Trailer"},
                      {"duration", "10:00"},
                      {"lastPlayedPosition", 300},
                      {"published", daysAgo(0)}});
    // No player has been installed by this test yet, so the subtitle comes from the stored
    // position of 300 seconds.
    const std::string stored = PI::subtitleForEpisodeMO(e);
    EXPECT_EQ(stored, PI::subtitleForCurrentTime(300, e));
    EXPECT_NE(stored.find("left"), std::string::npos) << stored;
    EXPECT_NE(stored.find("   "), std::string::npos);

    // Another podcast's "Trailer" plays at 0 s: this row keeps its own position.
    auto player = std::make_shared<RecordingPlayer>();
    // The title is the same but the id differs, so a match by title would wrongly take over the
    // player's position here.
    player->episode = episode({{"id", "b"}, {"title", "Trailer"}});
    Player::setSharedInstanceForTesting(player);
    EXPECT_EQ(PI::subtitleForEpisodeMO(e), stored);
    // The same episode (by id) shows the player's position (0: the full duration).
    player->episode = episode({{"id", "a"}, {"title", "Other"}});
    // The title now differs and the id matches, so the stored 300 seconds give way to the player's
    // position of 0.
    EXPECT_EQ(PI::subtitleForEpisodeMO(e), PI::subtitleForCurrentTime(0, e));
    EXPECT_NE(PI::subtitleForEpisodeMO(e), stored);
}

TEST_F(PlayingInfoStateTest, FavouritePodcastAddedAndRemoved) {
    auto p = podcast("pod");
    auto other = podcast("first");
    // A podcast is made a favourite beforehand so that index 0 for the second one proves insertion
    // at the front. With an empty list, appending would look the same.
    PI::toggleBookmark(other);
    rest->calls.clear();

    PI::toggleBookmark(p);
    auto favourites = em->favoritePodcasts();
    ASSERT_TRUE(favourites);
    EXPECT_EQ(favourites->indexOfObject(p), 0u);
    EXPECT_TRUE(PI::isStationBookmark(p));
    EXPECT_TRUE(p->valueForKey("pushNewEpisodes").boolValue());
    // Subscribing is sent before the podcast's missing episodes are requested.
    EXPECT_EQ(rest->calls, (std::vector<std::string>{"send", "missing:pod"}));
    EXPECT_EQ(foundation::UserDefaults::standardUserDefaults().objectForKey(
                  "recentFavoritePodcastSubdomain"),
              Value("pod"));
    // One haptic for each of the two toggles so far; clearing the recorded calls does not reset
    // this counter.
    EXPECT_EQ(delegate->haptics, 2);

    rest->calls.clear();
    PI::toggleBookmark(p);
    EXPECT_FALSE(PI::isStationBookmark(p));
    EXPECT_FALSE(p->valueForKey("pushNewEpisodes").boolValue());  // unsubscribed
    // Removal sends the changed subscriptions but requests no episodes.
    EXPECT_EQ(rest->calls, std::vector<std::string>{"send"});
}

// A radio takes another path than a podcast: its favourite toggle asks for the podcasts belonging
// to it and sends no subscription.
TEST_F(PlayingInfoStateTest, FavouriteRadioAsksForItsPodcasts) {
    auto r = insert(main, "Station", {{"subdomain", "r"}, {"family", "Fam"}});
    PI::toggleBookmark(r);
    EXPECT_EQ(rest->calls, std::vector<std::string>{"podcastsForRadio:r"});
    EXPECT_EQ(em->favoriteStations()->indexOfObject(r), 0u);
    EXPECT_EQ(PI::families(r), std::vector<std::string>{"Fam"});
}

// A playlist has the podcast type and can be a favourite, yet neither adding nor removing it may
// touch pushes or the network.
TEST_F(PlayingInfoStateTest, PodcastPlaylistNeitherSubscribesNorFetches) {
    auto pl = podcast("pl", true);
    PI::toggleBookmark(pl);
    EXPECT_TRUE(PI::isStationBookmark(pl));
    EXPECT_TRUE(rest->calls.empty());
    EXPECT_FALSE(pl->valueForKey("pushNewEpisodes").boolValue());
    PI::toggleBookmark(pl);
    EXPECT_TRUE(rest->calls.empty());
}

TEST_F(PlayingInfoStateTest, UnchangedSubscriptionSendsNothing) {
    auto p = podcast("p");
    // The row has no subscription yet, so setting it to false is no change: the pending default
    // must remain absent, not be written as false.
    PI::setNewEpisodePushSubscriptionEnabled(p, false);
    EXPECT_TRUE(rest->calls.empty());
    EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults().objectForKey(kNeedToSend).isNil());
    PI::addNewEpisodePushSubscription(p);
    EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults().boolForKey(kNeedToSend));
    EXPECT_EQ(rest->calls, std::vector<std::string>{"send"});
    // Repeating the subscription must not send again, so the count stays at 1.
    PI::addNewEpisodePushSubscription(p);
    EXPECT_EQ(rest->calls.size(), 1u);
    // Radios have no new-episode pushes.
    PI::addNewEpisodePushSubscription(insert(main, "Station", {{"subdomain", "r"}}));
    EXPECT_EQ(rest->calls.size(), 1u);
}

// The episode added last comes first, so b is at index 0 after a and b are added in turn.
TEST_F(PlayingInfoStateTest, EpisodePlaylistToggle) {
    auto a = episode({{"id", "a"}});
    auto b = episode({{"id", "b"}});
    PI::toggleEpisodeUserPlaylist(a);
    PI::toggleEpisodeUserPlaylist(b);
    EXPECT_EQ(em->episodesInUserPlaylist()->indexOfObject(b), 0u);
    EXPECT_TRUE(PI::isEpisodeInUserPlaylist(a));
    PI::toggleEpisodeUserPlaylist(a);
    EXPECT_FALSE(PI::isEpisodeInUserPlaylist(a));
}

TEST_F(PlayingInfoStateTest, TextsOfRadiosAndPodcasts) {
    auto r = insert(main, "Station", {{"subdomain", "r"}, {"country", "Germany"}});
    // Mixed case and unsorted insertion make the expected order meaningful: a plain byte sort
    // would put "Pop" before "ambient".
    for (const char* name : {"rock", "Pop", "ambient"}) {
        auto g = insert(main, "Genre", {{"name", name}});
        r->mutableSetValueForKey("genres").addObject(g);
    }
    EXPECT_EQ(PI::countryAndGenresLabelText(r), "Germany\nambient, Pop, rock");
    EXPECT_EQ(PI::countryAndGenresLabelText(podcast("p")), "");
    EXPECT_EQ(PI::podcastDescriptionText(r), "");
    EXPECT_FALSE(PI::families(podcast("q")).has_value());
}

// Deleting through the podcast leaves manuallyDeleted false, while deleting the single episode
// sets it. The two paths must stay distinguishable on the row.
TEST_F(PlayingInfoStateTest, DeletingDownloadsClearsTheAudio) {
    auto p = podcast("p");
    auto done = episode({{"id", "d"},
                         {"downloaded", true},
                         {"downloadProgress", 1.0},
                         {"downloadedDate", foundation::Clock::current().now()}});
    done->setValueForKey("station", p);
    PI::deletePodcastDownloads(p);
    EXPECT_FALSE(done->valueForKey("downloaded").boolValue());
    EXPECT_TRUE(done->valueForKey("downloadedDate").isNil());
    EXPECT_FALSE(done->valueForKey("manuallyDeleted").boolValue());
    // Marks the episode as downloaded again, so that the second deletion has something to clear.
    done->setValueForKey("downloaded", Value(true));
    PI::deleteEpisodeDownload(done);
    EXPECT_FALSE(done->valueForKey("downloaded").boolValue());
    EXPECT_TRUE(done->valueForKey("manuallyDeleted").boolValue());
    PI::hideEpisodeInRecent(done);
    EXPECT_TRUE(done->valueForKey("hiddenInRecent").boolValue());
}

}  // namespace
}  // namespace tunora::testing
