// What an active module does with each notification it observes, row by row: the rows it
// re-reads, redraws or asks the backend for, and nothing of it once the module is inactive.
#include "ListTestSupport.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "lists/ModuleHeaderView.h"
#include "lists/PlayableTableCell.h"
#include "lists/StationListHeaderCell.h"
#include "ui/Button.h"

namespace tunora::liststest {
namespace {

using foundation::Value;

// Declared ahead because the row's functions take the fixture, while the fixture takes the row as
// its parameter.
class ObserverRowTest;
using ModulePtr = std::shared_ptr<PlayableTableVC>;

// One row of the observer table. `make` builds the module over a prepared store; `arrange`
// changes what the module would show once it acts (round 1 while active, 2 after deactivation);
// `observe` reads what the module shows. The effect is a change of `observe` across the post;
// `calls`, where set, is the exact growth of a backend call count.
struct ObserverRow {
    // Also becomes the test's name, so labels must still differ once every character other than a
    // letter or digit has turned into an underscore.
    std::string label;
    std::function<ModulePtr(ObserverRowTest&)> make;
    // namedList() leaves it empty and named() fills it in.
    std::string notification;
    // May be null; the notification then carries an empty value.
    std::function<Value(ObserverRowTest&)> userInfo;
    // May be null when the post alone is enough, as for rows that count backend calls.
    std::function<void(ObserverRowTest&, PlayableTableVC&, int round)> arrange;
    // Must be set: it is called before and after each post without a check.
    std::function<std::string(ObserverRowTest&, PlayableTableVC&)> observe;
    // False for notifications that must leave the module as it is even while it is active.
    bool effect = true;
    int seconds = 0;  // virtual time the effect may take
    // Needs an `observe` that returns a whole number, since both readings are parsed as one. It is
    // looked at only where `effect` is true.
    std::optional<long long> calls;
};

// GoogleTest finds this by argument lookup and prints the label in place of the object's raw
// bytes.
void PrintTo(const ObserverRow& r, std::ostream* os) { *os << r.label; }

// The using declarations make the protected helpers public, because the table's lambdas are not
// members and could not reach them otherwise.
class ObserverRowTest : public ListTest, public ::testing::WithParamInterface<ObserverRow> {
public:
    using ListTest::main;
    using ListTest::save;
    using ListTest::setFastDevice;
    using ListTest::station;
    using ListTest::stations;
    // Without rows the module has to find its content by list type or by a fetch set up later.
    // With rows it shows those, and the store is not asked for them.
    ModulePtr module(long long listType, long long contentType,
                     std::optional<PlayableElements> rows = std::nullopt) {
        auto m = PlayableTableVC::instantiate();
        m->setModuleListType(listType);
        m->setModuleContentType(contentType);
        m->setListName("List");
        m->setFetchLimit(100);
        m->setIsLongVersion(true);
        m->setPlayableElements(std::move(rows));
        return m;
    }
    // Saved before the module is built, so that the insertions themselves are not a change it
    // could react to.
    ModulePtr stationRows(long long listType) {
        auto rows = stations(2);
        save();
        return module(listType, 1, PlayableElements(rows));
    }
    store::ManagedObjectPtr podcast(const std::string& subdomain) {
        return station(subdomain, "Podcast " + subdomain, true);
    }
    // `age` is in seconds before the virtual now, an hour unless given. The episode is tied to its
    // podcast twice, by the relationship and by the subdomain in parentId.
    store::ManagedObjectPtr episode(const store::ManagedObjectPtr& pod, const std::string& id,
                                    double age = 3600) {
        auto e = main->insertNewObjectForEntityForName("PodcastEpisode");
        e->setValueForKey("id", Value(id));
        e->setValueForKey("title", Value("Episode " + id));
        e->setValueForKey("duration", Value("10:00"));
        e->setValueForKey("station", pod);
        e->setValueForKey("parentId", pod->valueForKey("subdomain"));
        e->setValueForKey("published",
                          Value(foundation::Clock::current().now().dateByAddingTimeInterval(-age)));
        return e;
    }
    ModulePtr episodeRows(long long listType) {
        auto pod = podcast("pod");
        std::vector<store::ManagedObjectPtr> rows{episode(pod, "e1"), episode(pod, "e2")};
        save();
        return module(listType, 3, PlayableElements(rows));
    }
    // A list the store fetches: the downloaded episodes (or podcasts); only a new fetch
    // follows a changed limit.
    ModulePtr fetchedRows(long long listType, long long contentType) {
        // Either fetch matches four objects: the four downloaded episodes, or "pod" and the three
        // other podcasts. That is more than the limits of 1 and 2 set later, so the limit alone
        // decides the number of rows.
        auto pod = podcast("pod");
        for (int i = 0; i < 4; ++i)
            episode(pod, "d" + std::to_string(i))->setValueForKey("downloaded", Value(true));
        for (int i = 0; i < 3; ++i) podcast("fetched-" + std::to_string(i));
        save();
        auto m = module(listType, contentType);
        // Content type 3 fetches episodes; any other value fetches stations, narrowed to podcasts
        // by the predicate.
        m->setFetchEntityName(contentType == 3 ? "PodcastEpisode" : "Station");
        m->setFetchPredicate(store::Predicate::predicateWithFormat(
            contentType == 3 ? "downloaded == YES" : "isPodcastStation == YES", {}));
        m->setSortDescriptors({store::SortDescriptor("subdomain", true)});
        return m;
    }
    // A named list of the store, grown by one station each round.
    void growList(const std::string& systemName, int round) {
        // The first call for a name creates the list and later ones add to it. The round is part
        // of the subdomain, so each addition is a different station.
        auto list = EntityManager::sharedInstance().stationSetForSystemName(systemName);
        if (!list) {
            auto l = main->insertNewObjectForEntityForName("StationList");
            l->setValueForKey("systemName", Value(systemName));
            list = l->mutableOrderedSetValueForKey("stations");
        }
        list->addObject(station(systemName + "-" + std::to_string(round), "Listed", true));
        save();
    }
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
    store::ManagedObjectPtr user() {
        auto u = EntityManager::sharedInstance().userWithID(std::nullopt, main);
        EXPECT_TRUE(u);
        return u;
    }

    // What the module shows.
    static std::string rowCount(PlayableTableVC& m) {
        // Layout first, so that the table has taken in a pending change before it is counted.
        m.view()->layoutIfNeeded();
        return std::to_string(m.tableView().numberOfRowsInSection(0));
    }
    // Null where there is no such row or its cell is of another class. The pointer is borrowed
    // from the table and must not be kept across a settle.
    static PlayableTableCell* firstRow(PlayableTableVC& m) {
        m.view()->layoutIfNeeded();
        return dynamic_cast<PlayableTableCell*>(m.tableView().cellForRowAtIndexPath({0, 0}).get());
    }
    // A row marked stale shows its item again only when the module redraws it.
    static void markStale(PlayableTableVC& m) {
        auto* row = firstRow(m);
        ASSERT_TRUE(row) << "no first row to mark";
        row->titleLabel().setText("stale");
    }
    // A missing row gives a text of its own, so the comparison works without a null check.
    static std::string firstTitle(PlayableTableVC& m) {
        auto* row = firstRow(m);
        return row ? row->titleLabel().text() : "(no row)";
    }
    // As text, because all observations are compared as strings.
    std::string callCount(const std::string& prefix) {
        return std::to_string(recording->count(prefix));
    }
};

// Two rounds over the same module: in the first the post must have the effect the row describes,
// in the second none. Each round changes what could be shown, reads, posts and reads again.
TEST_P(ObserverRowTest, ActsOnItsNotificationOnlyWhileActive) {
    const auto& r = GetParam();
    auto m = r.make(*this);
    show(m);
    // Activated by appearing; subscribing again must not double any effect.
    m->subscribe();
    // Lets work started by appearing finish, including anything due within a second, so that it is
    // not mistaken for an effect of the post.
    settle(1);
    // Built once, after the module is showing, and posted unchanged in both rounds.
    const Value info = r.userInfo ? r.userInfo(*this) : Value();
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (int round : {1, 2}) {
        SCOPED_TRACE(round == 1 ? "active" : "inactive");
        if (round == 2) {
            m->deactivateController();
            // Drawn again on demand, so that an observer left behind would show.
            m->enteringForeground();
            settle(1);
        }
        if (r.arrange) r.arrange(*this, *m, round);
        settle();
        // Read after the arranged change has settled. A module that picked up the change by itself
        // would already show it here, and the row would fail with "no effect": the notification
        // has to be the cause.
        const auto before = r.observe(*this, *m);
        center.post(r.notification, nullptr, info);
        // Zero seconds for most rows, which means the effect must come without any virtual time
        // passing.
        settle(r.seconds);
        const auto after = r.observe(*this, *m);
        if (round == 1 && r.effect) {
            EXPECT_NE(after, before) << r.label << ": no effect";
            // Catches doubled subscriptions: a count going from 1 to 2 matches an expected 1,
            // while two observers would take it to 3.
            if (r.calls) EXPECT_EQ(std::stoll(after) - std::stoll(before), *r.calls) << r.label;
        } else {
            // Covers the inactive round of all rows and the active round of those without an
            // effect.
            EXPECT_EQ(after, before) << r.label;
        }
    }
}

using T = ObserverRowTest;
using M = PlayableTableVC;

// Overwrites the title of the first row in each round; used together with `title`, which then
// differs only if that row was drawn again.
auto stale = [](T&, M& m, int) { T::markStale(m); };
auto title = [](T&, M& m) { return T::firstTitle(m); };
auto rows = [](T&, M& m) { return T::rowCount(m); };
// The prefix is copied into the closure, since the table outlives this call.
auto calls(std::string prefix) {
    return [prefix](T& t, M&) { return t.callCount(prefix); };
}
// Wraps a ready value for rows whose user info does not depend on the store.
auto info(Value v) {
    return [v](T&) { return v; };
}
// One key with one text, for notifications about a single station or episode.
Value subdomainInfo(const char* key, const char* subdomain) {
    return Value::dictionary({{key, Value(subdomain)}});
}
// The id is wrapped in an array of one, the form used for notifications that can name several.
Value idsInfo(const char* key, const char* id) {
    return Value::dictionary({{key, Value::array({Value(id)})}});
}
// The fetch is built anew only when the module resets it: a changed limit shows then.
auto newLimit = [](T&, M& m, int round) { m.setFetchLimit(round); };
// The round is in the subdomain, so the user's list grows by a different station each time. The
// save alone must not change the rows; that is left to the notification.
auto growFavourite = [](bool podcastList) {
    return [podcastList](T& t, M&, int round) {
        auto s = t.station("fav-" + std::to_string(round), "Favourite", podcastList);
        t.user()
            ->mutableOrderedSetValueForKey(podcastList ? "favoritePodcasts" : "favoriteStations")
            .addObject(s);
        t.save();
    };
};
// Uses the id "pl1" in the first round and "pl2" in the second, each appended to the user's own
// playlist.
auto growPlaylist = [](T& t, M&, int round) {
    t.user()
        ->mutableOrderedSetValueForKey("episodePlaylist")
        .addObject(t.episode(t.podcast("pl"), "pl" + std::to_string(round)));
    t.save();
};
// Adds to the named relation of the station "own", which relationRows() must have stored
// beforehand; without it the lambda stops at the ASSERT and nothing is arranged.
auto growRelation = [](const char* key) {
    return [key](T& t, M&, int round) {
        auto own = EntityManager::sharedInstance().radioForSubdomain("own");
        ASSERT_TRUE(own);
        own->mutableOrderedSetValueForKey(key).addObject(
            t.station(std::string(key) + std::to_string(round), "Related"));
        t.save();
    };
};
// The station is saved before the module is pointed at it. Type 27 holds podcasts and so gets
// content type 2, the other types 1.
auto relationRows = [](long long listType) {
    return [listType](T& t) {
        t.station("own", "Own");
        t.save();
        auto m = t.module(listType, listType == 27 ? 2 : 1);
        m->setRadioSubdomain("own");
        return m;
    };
};
// For lists the store keeps under a system name. The module gets no rows, so what it shows must be
// read from there, and growList() adds one entry per round.
auto namedList = [](long long listType, long long content, const char* systemName) {
    return ObserverRow{
        std::string("list type ") + std::to_string(listType) + " re-reads " + systemName,
        [listType, content](T& t) { return t.module(listType, content); },
        "",
        nullptr,
        [systemName](T& t, M&, int round) { t.growList(systemName, round); },
        rows};
};
// Works on its own copy of the row and returns it, so namedList() calls can be completed inside
// the table.
ObserverRow named(ObserverRow row, std::string notification) {
    row.notification = std::move(notification);
    return row;
}

// Built before any test runs, so a row holds only functions and plain values. Store objects have
// to be created inside the lambdas, once the fixture exists.
std::vector<ObserverRow> observerRows() {
    std::vector<ObserverRow> table = {
        {"foreground", [](T& t) { return t.stationRows(21); },
         "UIApplicationWillEnterForegroundNotification", nullptr,
         [](T&, M& m, int) { m.enteringBackground(); },
         [](T&, M& m) { return std::string(m.isForegrounded() ? "fore" : "back"); }},
        {"background", [](T& t) { return t.stationRows(21); },
         "UIApplicationDidEnterBackgroundNotification", nullptr,
         [](T&, M& m, int) { m.enteringForeground(); },
         [](T&, M& m) { return std::string(m.isForegrounded() ? "fore" : "back"); }},
        {"a playlist re-reads its episodes",
         [](T& t) {
             // The playlist is itself a podcast station with a flag; the module needs its own flag
             // and that subdomain to find the episodes.
             auto list = t.podcast("playlist");
             list->setValueForKey("isPlaylist", Value(true));
             t.save();
             auto m = t.module(21, 3);
             m->setIsPlaylist(true);
             m->setPlaylistPodcastSubdomain("playlist");
             return m;
         },
         "EpisodesForPodcastPlaylistsUpdated", nullptr,
         [](T& t, M&, int round) {
             // Looked up again each round instead of being captured, since the row is built before
             // the store. Round 1 adds "p1" from "from-1", round 2 "p2" from "from-2".
             auto list = EntityManager::sharedInstance().podcastStationForSubdomain("playlist");
             ASSERT_TRUE(list);
             list->mutableOrderedSetValueForKey("playlistEpisodes")
                 .addObject(t.episode(t.podcast("from-" + std::to_string(round)),
                                      "p" + std::to_string(round)));
             t.save();
         },
         rows},
        {"saved episodes of a listed podcast redraw its rows",
         [](T& t) { return t.episodeRows(21); }, "PodcastEpisodesSaved",
         info(idsInfo("PodcastIds", "pod")), stale, title},
        {"saved episodes of another podcast leave the rows", [](T& t) { return t.episodeRows(21); },
         "PodcastEpisodesSaved", info(idsInfo("PodcastIds", "other")), stale, title, false},
        {"saved episodes of the shown podcast count its episodes",
         [](T& t) {
             // Marks the episodes as already fetched, so that the podcast counts as loaded before
             // the notification arrives.
             t.podcast("pod")->setValueForKey("episodesFetched", Value(true));
             t.save();
             auto m = t.module(24, 3);
             m->setPodcastSubdomain("pod");
             return m;
         },
         "PodcastEpisodesSaved", info(idsInfo("PodcastIds", "pod")),
         [](T&, M&, int round) {
             // 10 in the first round and 20 in the second, so a module still listening after
             // deactivation would show a new number. The name is read because the count appears
             // there.
             EntityManager::sharedInstance().podcastStationForSubdomain("pod")->setValueForKey(
                 "numberEpisodes", Value(10 * round));
         },
         [](T&, M& m) { return m.listName(); }},
        {"a playlist change redraws episode rows", [](T& t) { return t.episodeRows(21); },
         "TNRUserPlaylistUpdatedNotification", nullptr, stale, title},
        {"download progress redraws the episode's row", [](T& t) { return t.episodeRows(21); },
         "ProgressEpisodeDownload", info(subdomainInfo("EpisodeId", "e1")), stale, title},
        {"a deleted download reads the list again after a moment",
         [](T& t) { return t.fetchedRows(6, 3); }, "EpisodeDownloadDeleted", nullptr, newLimit,
         rows, true, 1},
        {"a started download reads the downloads again", [](T& t) { return t.fetchedRows(6, 3); },
         "EpisodeDownloadStarted", nullptr, newLimit, rows},
        {"a completed download reads the downloaded podcasts again",
         [](T& t) { return t.fetchedRows(5, 2); }, "EpisodeDownloadCompleted", nullptr, newLimit,
         rows},
        {"a started download redraws the episode's row elsewhere",
         [](T& t) { return t.episodeRows(21); }, "EpisodeDownloadStarted",
         info(subdomainInfo("EpisodeId", "e2")), stale, title},
        {"a completed download redraws the episode's row elsewhere",
         [](T& t) { return t.episodeRows(21); }, "EpisodeDownloadCompleted",
         info(subdomainInfo("EpisodeId", "e1")), stale, title},
        {"favourite stations", [](T& t) { return t.module(3, 1); },
         "TNRFavoritesUpdatedNotification", nullptr, growFavourite(false), rows},
        {"favourite podcasts", [](T& t) { return t.module(4, 2); },
         "TNRFavoritesUpdatedNotification", nullptr, growFavourite(true), rows},
        {"the playlist follows the favourites' notification", [](T& t) { return t.module(7, 3); },
         "TNRFavoritesUpdatedNotification", nullptr, growPlaylist, rows},
        {"the playlist follows its own notification", [](T& t) { return t.module(7, 3); },
         "TNRUserPlaylistUpdatedNotification", nullptr, growPlaylist, rows},
        {"similar stations", relationRows(25), "SimilarStationsUpdated",
         info(subdomainInfo("subdomain", "own")), growRelation("similarStations"), rows},
        {"similar stations of another station", relationRows(25), "SimilarStationsUpdated",
         info(subdomainInfo("subdomain", "other")), growRelation("similarStations"), rows, false},
        {"family stations", relationRows(26), "FamilyStationsUpdated",
         info(subdomainInfo("subdomain", "own")), growRelation("familyStations"), rows},
        {"family podcasts", relationRows(27), "FamilyPodcastsUpdated",
         info(subdomainInfo("subdomain", "own")), growRelation("familyPodcasts"), rows},
        named(namedList(15, 1, "STATIONS_TOP"), "RadioTop100Update"),
        named(namedList(16, 2, "PODCASTS_TOP"), "PodcastTop100Update"),
        named(namedList(19, 2, "PODCASTS_OF_LOCAL_STATIONS"), "LocalPodcastsUpdate"),
        named(namedList(17, 2, "TRENDING_PODCASTS"), "TrendingPodcastsUpdate"),
        named(namedList(20, 2, "PODCASTS_MY_STATIONS"), "MyStationsPodcastsUpdate"),
        {"local podcasts ask again when the authorisation changes",
         [](T& t) { return t.module(19, 2); }, "LocationAuthStatusChanged", nullptr, nullptr,
         calls("localPodcasts"), true, 0, 1},
        {"local podcasts redraw when the authorisation changes",
         [](T& t) {
             // Round 0 fills the list before the module is shown, because `stale` needs a first
             // row to mark.
             auto m = t.module(19, 2);
             t.growList("PODCASTS_OF_LOCAL_STATIONS", 0);
             return m;
         },
         "LocationAuthStatusChanged", nullptr, stale, title},
        {"local podcasts ask again for a saved location", [](T& t) { return t.module(19, 2); },
         "LocationUpdateSaved", nullptr, nullptr, calls("localPodcasts"), true, 0, 1},
        {"local stations ask again when the authorisation changes",
         [](T& t) { return t.module(11, 1); }, "LocationAuthStatusChanged", nullptr, nullptr,
         calls("local 50"), true, 0, 1},
        {"local stations redraw when the authorisation changes",
         [](T& t) { return t.stationRows(11); }, "LocationAuthStatusChanged", nullptr, stale,
         title},
        {"local stations ask again for a new location", [](T& t) { return t.module(11, 1); },
         "LocationUpdate", nullptr, nullptr, calls("local 50"), true, 0, 1},
        {"top stations ask nothing more on their update", [](T& t) { return t.module(15, 1); },
         "RadioTop100Update", nullptr, nullptr, calls("top100"), false},
        {"latest episodes of the favourites", [](T& t) { return t.module(12, 3); },
         "TNRFavoritesUpdatedNotification", nullptr,
         [](T& t, M&, int round) {
             // Each round brings a podcast with an episode one minute old and makes it a
             // favourite, so a fresh reading has one more row.
             auto pod = t.podcast("latest-" + std::to_string(round));
             t.episode(pod, "l" + std::to_string(round), 60);
             t.user()->mutableOrderedSetValueForKey("favoritePodcasts").addObject(pod);
             t.save();
         },
         rows},
        {"a play status change redraws a station list", [](T& t) { return t.stationRows(21); },
         "PlayStatusChanged", nullptr, stale, title},
        {"a play status change redraws the football list",
         [](T& t) {
             // stationRows() sets content type 1; here it is replaced by 2 together with the flag,
             // before the module appears.
             auto m = t.stationRows(30);
             m->setIsBundesliga(true);
             m->setModuleContentType(2);
             return m;
         },
         "PlayStatusChanged", nullptr, stale, title},
        {"a play status change leaves a list of genres", [](T& t) { return t.stationRows(2); },
         "PlayStatusChanged", nullptr, stale, title, false},
        {"a saved logo redraws its station's row", [](T& t) { return t.stationRows(21); },
         "InageSaved", info(subdomainInfo("subdomain", "station-1")), stale, title},
        {"a saved logo of an unlisted station leaves the rows",
         [](T& t) { return t.stationRows(21); }, "InageSaved",
         info(subdomainInfo("subdomain", "elsewhere")), stale, title, false},
        {"a saved podcast logo redraws its episodes", [](T& t) { return t.episodeRows(21); },
         "InageSaved", info(subdomainInfo("subdomain", "pod")), stale, title},
        {"a saved logo redraws on a slow device too",
         [](T& t) {
             // Must come before the module is built and shown. The fixture's set-up chose the fast
             // device, and its tear-down clears the choice.
             t.setFastDevice(false);
             return t.stationRows(13);
         },
         "InageSaved", info(subdomainInfo("subdomain", "station-0")), stale, title},
        {"saved stations ask for the missing logos of a playlist's podcasts",
         [](T& t) {
             // The listed episode belongs to "with-logo", the same subdomain that the notification
             // names and the recorded request must end with. The podcast needs a logo entry for
             // there to be something to ask for.
             auto pod = t.podcast("with-logo");
             pod->setValueForKey("logo100x100", Value("http://127.0.0.1:9/logo.png"));
             auto e = t.episode(pod, "w1");
             t.save();
             auto m = t.module(21, 3, PlayableElements(std::vector<store::ManagedObjectPtr>{e}));
             m->setIsPlaylist(true);
             return m;
         },
         "StationsSaved", info(idsInfo("stationIds", "with-logo")), nullptr,
         calls("missingImages with-logo"), true, 0, 1},
        {"saved search results are read",
         [](T& t) {
             // The result exists and is marked as available but has no stations yet, so the list
             // starts out empty.
             auto r = t.main->insertNewObjectForEntityForName("SearchResult");
             r->setValueForKey("term", Value("rock"));
             r->setValueForKey("segment", Value("station"));
             r->setValueForKey("resultsAvailable", Value(true));
             t.save();
             auto m = t.module(22, 1);
             m->setSearchTerm("rock");
             m->setSearchSegment("station");
             // Called after the term and the segment are set, since those two pick out the result
             // to read.
             m->updateSearchFetchResultController();
             return m;
         },
         "SearchSaved", nullptr,
         [](T& t, M&, int round) {
             // The result is fetched again because the row cannot capture it. The ASSERTs leave
             // only this lambda, and the size check makes the front() calls below valid.
             auto fetched = t.main->executeFetchRequest(store::FetchRequest("SearchResult"));
             ASSERT_TRUE(fetched.ok());
             ASSERT_EQ(fetched->objects.size(), 1u);
             // Replaces the stations instead of adding to them: one in the first round, two in the
             // second, with the match count kept equal to their number.
             fetched->objects.front()->setValueForKey("stations", t.stations(round, "found"));
             fetched->objects.front()->setValueForKey("matchCount", Value(round));
         },
         rows},
        {"new titles of a listed station redraw",
         [](T& t) {
             // Switched on before the module appears, so that it takes part in updates of the
             // current titles.
             auto m = t.stationRows(21);
             m->setNeedsNowPlaying(true);
             return m;
         },
         "NowPlayingSaved", info(idsInfo("stationIds", "station-0")), stale, title},
        {"new titles of other stations leave the rows",
         [](T& t) {
             // The same set-up as in the row above, so the different station id is the only
             // possible reason for the rows staying as they are.
             auto m = t.stationRows(21);
             m->setNeedsNowPlaying(true);
             return m;
         },
         "NowPlayingSaved", info(idsInfo("stationIds", "elsewhere")), stale, title, false},
        {"a changed search filter shows on the filter button",
         [](T& t) {
             // Turns the station rows into a podcast search, with term and segment set before the
             // header is made.
             auto m = t.stationRows(22);
             m->setModuleContentType(2);
             m->setSearchTerm("talk");
             m->setSearchSegment("podcast");
             return m;
         },
         "SearchFilterChanged", nullptr,
         [](T&, M&, int round) {
             // One language in the first round and two in the second, so the stored selection
             // differs each time the module could read it.
             foundation::Array languages;
             for (int i = 0; i < round; ++i) languages.push_back(Value("lang" + std::to_string(i)));
             foundation::UserDefaults::standardUserDefaults().setObject(
                 Value(languages), "SelectedSearchFilterLanguages");
         },
         [](T&, M& m) {
             // A module without a header gives the same text before and after, which fails the
             // active round instead of dereferencing null.
             auto* header = m.headerCell() ? m.headerCell()->headerView() : nullptr;
             return header ? header->filterButton()->currentTitle().value_or("") : "(no header)";
         }},
        {"a favourite change redraws a station list", [](T& t) { return t.stationRows(21); },
         "TNRFavoritesUpdatedNotification", nullptr, stale, title},
    };
    return table;
}

INSTANTIATE_TEST_SUITE_P(Table, ObserverRowTest, ::testing::ValuesIn(observerRows()),
                         [](const ::testing::TestParamInfo<ObserverRow>& i) {
                             std::string name;
                             // GoogleTest allows only letters, digits and underscores in a name:
                             // "list type 15 re-reads STATIONS_TOP" becomes
                             // "list_type_15_re_reads_STATIONS_TOP". The cast matters because
                             // isalnum is undefined for negative char values.
                             for (char c : i.param.label)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace
}  // namespace tunora::liststest
