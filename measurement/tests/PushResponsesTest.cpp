// A tapped notification or action button: its handler, the pages and plays it leads to, the
// campaign event, the payload values it accepts, and the completion handler called once
// when the routing has run (held after a launch, at once in a running program).
#include <algorithm>

#include "PushTestSupport.h"
#include "measurement/TNRPushActions.h"
#include "notify/RecordingNotificationPresenter.h"
#include "notify/UserNotificationCenter.h"
#include "playback/PrerollManager.h"
#include "shell/TNRLinkRules.h"
#include "store/ManagedObject.h"
#include "testsupport/ScopedObserver.h"
#include "ui/AlertController.h"

namespace tunora::pushtest {
namespace {

using foundation::Value;
using Route = TNRPushActions::Route;

// The keys land at the top level with no "aps", so the payload has no category. A tap on the body
// with such a payload finds no handler, while a button's identifier still does.
Value payload(std::initializer_list<std::pair<const std::string, Value>> keys) {
    return Value::dictionary(keys);
}

// Puts the category where a push carries it, inside the "aps" dictionary, and leaves the given
// keys beside it at the top level, where the handlers read names and targets.
Value withCategory(const char* category,
                   std::initializer_list<std::pair<const std::string, Value>> keys = {}) {
    Value v = Value::dictionary(keys);
    v.set("aps", Value::dictionary({{"category", Value(category)}}));
    return v;
}

// --- the pure decision ---

TEST(PushActionsTest, PageTargetsOfPayloads) {
    // The subtarget of a search is expected in scope and that of the other targets in argument, so
    // a row shows which of the two was filled. An empty brace means no value, which is not equal
    // to an empty text.
    struct Case {
        Value userInfo;
        Route route;
        std::optional<std::string> argument, scope;
    };
    // A my_stuff subtarget that is not known gives UnknownSubtarget and keeps the text as argument
    // ("nonsense"). A missing one gives the same route without an argument. A genre whose
    // subtarget is an array still keeps its route and loses just the argument.
    const std::vector<Case> cases = {
        {payload({{"target", "discover"}}), Route::DiscoverRadio, {}, {}},
        {payload({{"target", "home"}}), Route::Home, {}, {}},
        {payload({{"target", "search"}, {"subtarget", "podcast"}}), Route::Search, {}, "podcast"},
        {payload({{"target", "search"}}), Route::Search, {}, {}},
        {payload({{"target", "my_stuff"}, {"subtarget", "forYou"}}), Route::MyStuffForYou, {}, {}},
        {payload({{"target", "my_stuff"}, {"subtarget", "songs"}}), Route::MyStuffSongs, {}, {}},
        {payload({{"target", "my_stuff"}, {"subtarget", "podcast_playlist"}}),
         Route::MyPodcastPlaylist,
         {},
         {}},
        {payload({{"target", "my_stuff"}, {"subtarget", "newest_podcast_episodes"}}),
         Route::MyLatestEpisodes,
         {},
         {}},
        {payload({{"target", "my_stuff"}, {"subtarget", "nonsense"}}),
         Route::UnknownSubtarget,
         "nonsense",
         {}},
        {payload({{"target", "my_stuff"}}), Route::UnknownSubtarget, {}, {}},
        {payload({{"target", "editor_picks"}}), Route::DiscoverEditorPicks, {}, {}},
        {payload({{"target", "top_100"}}), Route::DiscoverTop100, {}, {}},
        {payload({{"target", "top_100_podcast"}}), Route::DiscoverPodcastTop100, {}, {}},
        {payload({{"target", "podcasts"}}), Route::DiscoverPodcasts, {}, {}},
        {payload({{"target", "podcast_discover"}}), Route::DiscoverPodcasts, {}, {}},
        {payload({{"target", "podcast_category"}, {"subtarget", "CATEGORY_news"}}),
         Route::DiscoverPodcastCategory,
         "CATEGORY_news",
         {}},
        {payload({{"target", "podcast_language"}, {"subtarget", "german"}}),
         Route::DiscoverPodcastLanguage,
         "german",
         {}},
        {payload({{"target", "podcast_downloads"}}), Route::MyDownloadedEpisodes, {}, {}},
        {payload({{"target", "genre"}, {"subtarget", "rock"}}), Route::DiscoverGenre, "rock", {}},
        {payload({{"target", "topic"}, {"subtarget", "news"}}), Route::DiscoverTopic, "news", {}},
        {payload({{"target", "country"}, {"subtarget", "de"}}), Route::DiscoverCountry, "de", {}},
        {payload({{"target", "language"}, {"subtarget", "fr"}}), Route::DiscoverLanguage, "fr", {}},
        {payload({{"target", "city"}, {"subtarget", "Köln"}}), Route::DiscoverCity, "Köln", {}},
        {payload({{"target", "local_stations"}}), Route::DiscoverLocalStations, {}, {}},
        {payload({{"target", "nowhere"}}), Route::Unknown, {}, {}},
        {payload({}), Route::Unknown, {}, {}},
        // Values that are not non-empty texts count as absent.
        {payload({{"target", 5}}), Route::Unknown, {}, {}},
        {payload({{"target", ""}}), Route::Unknown, {}, {}},
        {payload({{"target", "genre"}, {"subtarget", Value::array({"rock"})}}),
         Route::DiscoverGenre,
         {},
         {}},
        {payload({{"target", "search"}, {"subtarget", ""}}), Route::Search, {}, {}},
        {Value("not a dictionary"), Route::Unknown, {}, {}},
    };
    for (const auto& c : cases) {
        // Names the payload in a failure message, since the rows share the same expectations
        // below.
        SCOPED_TRACE(c.userInfo.description());
        const auto page = TNRPushActions::pageTargetForPayload(c.userInfo);
        EXPECT_EQ(page.route, c.route) << TNRPushActions::routeName(page.route);
        EXPECT_EQ(page.argument, c.argument);
        EXPECT_EQ(page.searchScope, c.scope);
    }
}

// The two lookups are separate and both may come back empty. An action identifier is looked up
// among the buttons, and a category among the body handlers; the routing tests below show what
// happens when they disagree.
TEST(PushActionsTest, ButtonsWinOverTheCategoryAndTheBodyFollowsTheCategory) {
    using H = TNRPushActions::Handler;
    EXPECT_EQ(TNRPushActions::handlerForActionIdentifier("FAVOURITE_STATION_ACTION"),
              H::FavouriteStation);
    EXPECT_EQ(TNRPushActions::handlerForActionIdentifier("SHOW_PODCAST_ACTION"), H::GoToPodcast);
    // "default" is the identifier these tests use for a tap on the body. It has no button handler,
    // which is what lets the category decide.
    EXPECT_FALSE(TNRPushActions::handlerForActionIdentifier("default"));
    EXPECT_FALSE(TNRPushActions::handlerForActionIdentifier("OK"));
    EXPECT_EQ(TNRPushActions::handlerForCategory("GO_TO_STATION_CATEGORY"), H::GoToStation);
    EXPECT_EQ(TNRPushActions::handlerForCategory("GO_TO_PAGE_CATEGORY"), H::GoToPage);
    // A category without a handler is a normal answer, not an error: the lookup comes back empty.
    EXPECT_FALSE(TNRPushActions::handlerForCategory("EPISODE_AVAILABLE"));
    EXPECT_STREQ(TNRPushActions::userActionName(H::GoToRecentFavoritePodcast),
                 "GO_TO_RECENT_FAVORITE_PODCAST_ACTION");
    // Ids come out lower-cased, "RadioEins" as "radioeins", so that they match the subdomains in
    // the store.
    EXPECT_EQ(
        TNRPushActions::payloadSubdomain(payload({{"stationName", "RadioEins"}}), "stationName"),
        "radioeins");
    // A number is not converted to text: 7 gives no subdomain rather than "7".
    EXPECT_FALSE(TNRPushActions::payloadSubdomain(payload({{"stationName", 7}}), "stationName"));
    // The category is read from a dictionary under "aps". A plain text there gives none, even when
    // it spells a known category.
    EXPECT_FALSE(TNRPushActions::payloadCategory(payload({{"aps", "GO_TO_PAGE_CATEGORY"}})));
}

// --- handlers on the store ---

using PushResponses = PushTest;

// Runs each row through the application delegate and compares the recorded calls in order, so a
// page that opens after its play instead of before it fails the row. The store and the defaults
// are set up once and carry over from row to row.
TEST_F(PushResponses, EachPayloadReachesItsPagesAndPlays) {
    // Both stations are stored beforehand, so no row that names them asks for the matches first;
    // that path has its own tests below.
    storeStation("radioeins");
    storeStation("bundesliga-match-1", true);
    // The mixed case is deliberate input: the recent-station row expects "oldstation", so a saved
    // id is lower-cased like one from a payload.
    defaults().setObject(Value("OldStation"), "recentStationSubdomain");
    defaults().setObject(Value("lastpod"), "recentPodcastSubdomain");
    defaults().setObject(Value("ep-9"), "recentPodcastEpisode");
    defaults().setObject(Value("favstation"), "recentFavoriteStationSubdomain");
    // An empty calls list is a real expectation: the response must open and play nothing.
    struct Case {
        std::string action;
        Value userInfo;
        std::vector<std::string> calls;
    };
    const std::string body = "default";
    // The number at the end of a page, play or show entry is the type handed over, 0 in the
    // station rows and 1 in the podcast rows. Listening to an episode starts the play before its
    // page opens, whereas a station's page comes before its play.
    const std::vector<Case> cases = {
        // A stored station: its page, then it plays; mixed case shown and played lower-cased.
        {"LISTEN_TO_STATION_ACTION",
         payload({{"stationName", "RadioEins"}}),
         {"page radioeins 0", "showStickyPlayer", "play radioeins 0"}},
        // A match station: the match list instead of its page, and its commentary plays.
        {body,
         withCategory("LISTEN_TO_STATION_CATEGORY", {{"stationName", "bundesliga-match-1"}}),
         {"showDiscoverBundesliga", "play bundesliga-match-1 0"}},
        {"LISTEN_TO_STATION_ACTION", payload({{"stationName", 42}}), {}},
        {"LISTEN_TO_EPISODE_ACTION",
         payload({{"episodeName", "ep-1"}}),
         {"play episode ep-1", "episode page ep-1", "showStickyPlayer"}},
        {"GO_TO_EPISODE_ACTION",
         payload({{"episodeName", "ep-2"}}),
         {"episode page ep-2", "showStickyPlayer"}},
        {"GO_TO_EPISODE_ACTION", payload({{"episodeName", ""}}), {}},
        // The body of a go-to-station notification opens the page; its button favourites.
        {body,
         withCategory("GO_TO_STATION_CATEGORY", {{"stationName", "radioeins"}}),
         {"page radioeins 0", "showStickyPlayer"}},
        {"FAVOURITE_STATION_ACTION",
         withCategory("GO_TO_STATION_CATEGORY", {{"stationName", "radioeins"}}),
         {}},
        {"SHOW_STATION_ACTION",
         payload({{"stationName", "radioeins"}, {"AUTOPLAY_ON", true}}),
         {"page radioeins 0", "showStickyPlayer", "play radioeins 0"}},
        {"SHOW_PODCAST_ACTION",
         payload({{"podcastName", "SomePod"}}),
         {"page somepod 1", "showStickyPlayer"}},
        {"LISTEN_TO_RECENT_STATION_ACTION",
         payload({}),
         {"page oldstation 0", "showStickyPlayer", "play oldstation 0"}},
        {"LISTEN_TO_RECENT_PODCAST_ACTION",
         payload({}),
         {"page lastpod 1", "showStickyPlayer", "play lastpod 1"}},
        {"LISTEN_TO_RECENT_EPISODE_ACTION",
         payload({}),
         {"episode page ep-9", "play episode ep-9"}},
        {"LISTEN_TO_RECENT_FAVORITE_STATION_ACTION",
         payload({}),
         {"play favstation 0", "show favstation 0"}},
        {"LISTEN_TO_RECENT_FAVORITE_PODCAST_ACTION", payload({}), {}},
        {"GO_TO_RECENT_FAVORITE_STATION_ACTION", payload({}), {"show favstation 0"}},
        {"GO_TO_RECENT_FAVORITE_PODCAST_ACTION", payload({}), {"showMyStuffPodcasts"}},
        {"GO_TO_PAGE_ACTION",
         payload({{"target", "genre"}, {"subtarget", "rock"}}),
         {"showDiscoverGenre rock", "showStickyPlayer"}},
        {body,
         withCategory("GO_TO_PAGE_CATEGORY", {{"target", "my_stuff"}, {"subtarget", "x"}}),
         {"unknown subtarget x", "showStickyPlayer"}},
        {body, withCategory("GO_TO_PAGE_CATEGORY"), {"unknown target", "showStickyPlayer"}},
        {body, payload({{"stationName", "radioeins"}}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action + " " + c.userInfo.description());
        // Calls and events are emptied before each row, because the comparison below is with the
        // whole list and the event count starts from zero.
        app->calls.clear();
        hub->events.clear();
        app->handleNotificationAction(c.action, c.userInfo);
        EXPECT_EQ(app->calls, c.calls);
        // One campaign event per handled response (none when nothing handles it); the match
        // station sends its own second one.
        const auto campaigns = hub->eventsNamed("campaign_details");
        // A row counts as handled when it has an "aps" dictionary or comes from a button. The last
        // row is a body tap without a category, so it must send no event, while a row whose calls
        // are empty, such as the favourite button, still sends one.
        const bool handled = c.userInfo.contains("aps") || c.action != body;
        // An assertion rather than an expectation, because the lines below read campaigns[0]. The
        // match row is recognised by its two calls starting with the match list, and expects 2
        // events; the other handled rows expect 1.
        ASSERT_EQ(campaigns.size(),
                  handled
                      ? (c.calls.size() == 2 && c.calls[0] == "showDiscoverBundesliga" ? 2u : 1u)
                      : 0u);
        if (handled) {
            // None of the rows carries a campaign value of its own, yet the event has its five
            // keys each time. Missing values do not shorten it.
            EXPECT_EQ(campaigns[0].count(), 5u);
            EXPECT_EQ(campaigns[0]["source"].stringValue(), "push");
        }
    }
    // Without a favourite station the favourite-stations list opens.
    defaults().removeObjectForKey("recentFavoriteStationSubdomain");
    // The earlier row with the same button expected "show favstation 0", so the removed default is
    // the sole difference that leads to the list.
    app->calls.clear();
    app->handleNotificationAction("GO_TO_RECENT_FAVORITE_STATION_ACTION", payload({}));
    EXPECT_EQ(app->calls, (std::vector<std::string>{"showMyStuffStations"}));
}

// Follows a station name that the store does not know from the button to the play, the new row,
// the directory request and the campaign event. The matches fetch here stores nothing, so the name
// is treated as an ordinary station afterwards.
TEST_F(PushResponses, AnUnknownStationIsCreatedRequestedAndPlaysOnArrival) {
    app->handleNotificationAction("LISTEN_TO_STATION_ACTION",
                                  payload({{"stationName", "Neu-Sender"}, {"utm_campaign", "c1"}}));
    // The matches are asked for first: the name could have been a match's.
    EXPECT_EQ(app->calls, (std::vector<std::string>{"fetch matches", "play neu-sender 0"}));
    // Created once, lower-cased (no mixed-case twin), requested, marked to play on arrival.
    ASSERT_EQ(rowsOnDisk("Station", "subdomain ==[c] %@", {Value("neu-sender")}).size(), 1u);
    // The query above ignores case and would count a "Neu-Sender" twin as a second row. This one
    // compares exactly, so together they prove that there is one row and that it is lower-case.
    auto row = rowsOnDisk("Station", "subdomain == %@", {Value("neu-sender")});
    ASSERT_EQ(row.size(), 1u);
    // The mark is read from disk, so it has been saved and not merely set on the object in memory.
    EXPECT_TRUE(row[0]->valueForKey("autoplay").boolValue());
    // Exactly one request: creating the row and asking to play it must not each send their own.
    ASSERT_EQ(api->stationRequests.size(), 1u);
    EXPECT_EQ(api->stationRequests[0].first, "neu-sender");
    const auto campaign = hub->eventsNamed("campaign_details").at(0);
    // The term is the action identifier as it was received, and the campaign comes from the
    // payload's utm_campaign.
    EXPECT_EQ(campaign["term"].stringValue(), "LISTEN_TO_STATION_ACTION");
    EXPECT_EQ(campaign["campaign"].stringValue(), "c1");
    // The payload has no medium, and the event gives an empty text for it.
    EXPECT_EQ(campaign["medium"].stringValue(), "");
}

// A kick-off alert or push for a match not stored yet: the matches fetch writes its station,
// so the match list opens and the commentary plays, and the directory is never asked for it.
TEST_F(PushResponses, AnUnknownMatchIsFetchedAsAMatchBeforeItPlays) {
    // Written as the ingest writes it: named, with its commentary stream.
    app->matchesFetch = [&] {
        // This runs inside the fetch, before its continuation, so the match is already saved when
        // the routing goes on. That is why the station is found as a match and no placeholder row
        // is made.
        auto match = insert(main, "Station",
                            {{"subdomain", Value("4711002")},
                             {"name", Value("Name of 4711002")},
                             {"isBundesliga", Value(true)}});
        insert(main, "Stream", {{"streamURL", Value("http://127.0.0.1:9/match.mp3")}})
            ->setValueForKey("station", match);
        // A failed assertion leaves just this lambda; the test itself goes on to the checks below.
        ASSERT_TRUE(main->save().ok());
    };
    app->handleNotificationAction(
        "default", withCategory("LISTEN_TO_STATION_CATEGORY", {{"stationName", "4711002"}}));
    // The fetch comes first because the kind of station is not known until it has run. No station
    // page is expected: the match list takes its place.
    EXPECT_EQ(app->calls, (std::vector<std::string>{"fetch matches", "showDiscoverBundesliga",
                                                    "play 4711002 0"}));
    EXPECT_TRUE(api->stationRequests.empty());
    // One row that still has its fetched name shows that the routing neither added a second
    // station nor overwrote the match.
    const auto rows = rowsOnDisk("Station", "subdomain == %@", {Value("4711002")});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->valueForKey("name").stringValue(), "Name of 4711002");
    // Two events as for a stored match: one for the response and one that the match station sends.
    EXPECT_EQ(hub->eventsNamed("campaign_details").size(), 2u);
    // A stored station is not fetched again.
    app->calls.clear();
    // The same tap again with the row now on disk. The hook is still set, so a needless fetch
    // would appear in the calls as "fetch matches".
    app->handleNotificationAction(
        "default", withCategory("LISTEN_TO_STATION_CATEGORY", {{"stationName", "4711002"}}));
    EXPECT_EQ(app->calls, (std::vector<std::string>{"showDiscoverBundesliga", "play 4711002 0"}));
}

// The payload's category would open the station page on a body tap. The button wins over it, so
// the station becomes a favourite and no page, player or play is recorded.
TEST_F(PushResponses, FavouriteButtonAddsTheStationWithoutOpeningAnything) {
    storeStation("radioeins");
    // The payload spells the name in mixed case while the stored row is lower-case; the favourite
    // is still counted once.
    app->handleNotificationAction(
        "FAVOURITE_STATION_ACTION",
        withCategory("GO_TO_STATION_CATEGORY", {{"stationName", "RadioEins"}}));
    EXPECT_TRUE(app->calls.empty());
    EXPECT_EQ(em->radioFavoritesCount(), 1u);
}

// Payload ids follow the rules of links: a malformed one stores nothing and opens nothing.
TEST_F(PushResponses, MalformedPayloadIdsStoreNoFavouriteAndOpenNothing) {
    // The samples break the id rules in different ways: path steps, a space, a slash, dots alone,
    // nothing at all, percent-escaped slashes and a letter outside ASCII.
    for (const char* bad : {"../../etc/passwd", "radio eins", "radio/eins", "..", "",
                            "radio%2F..%2Feins", "\xc3\xa4rger"}) {
        SCOPED_TRACE(bad);
        app->calls.clear();
        // Each id goes through two handlers that write favourites and one that opens and plays a
        // station, since all three read an id from the payload. The favourite counts are checked
        // after the loop, so a single accepted id would show there.
        app->handleNotificationAction(
            "FAVOURITE_STATION_ACTION",
            withCategory("GO_TO_STATION_CATEGORY", {{"stationName", bad}}));
        app->handleNotificationAction(
            "FAVOURITE_PODCAST_ACTION",
            withCategory("GO_TO_PODCAST_CATEGORY", {{"podcastName", bad}}));
        app->handleNotificationAction("SHOW_STATION_ACTION",
                                      payload({{"stationName", bad}, {"AUTOPLAY_ON", true}}));
        EXPECT_EQ(app->calls, std::vector<std::string>{});
    }
    // The letters themselves are allowed, so the length alone can refuse this id. It is one
    // character over the limit.
    EXPECT_FALSE(TNRPushActions::payloadSubdomain(
        payload({{"stationName", std::string(TNRLinkRules::kMaxIdLength + 1, 'a')}}),
        "stationName"));
    EXPECT_EQ(em->radioFavoritesCount(), 0u);
    EXPECT_EQ(em->podcastFavoritesCount(), 0u);
    // A malformed recent id (written by an earlier campaign) is refused as well.
    defaults().setObject(Value("x/../y"), "recentStationSubdomain");
    app->calls.clear();
    app->handleNotificationAction("LISTEN_TO_RECENT_STATION_ACTION", payload({}));
    // Looks for this one play entry and makes no statement about other calls the action may
    // record.
    EXPECT_EQ(std::count(app->calls.begin(), app->calls.end(), "play x/../y 0"), 0);
}

TEST_F(PushResponses, SearchTargetHandsItsScopeToTheSearchTab) {
    // A scope is saved beforehand so that keeping it can be told apart from clearing it.
    defaults().setObject(Value("station"), "SearchScope");
    // Without a subtarget the page opens and the saved scope stays as it was.
    app->handleNotificationAction("GO_TO_PAGE_ACTION", payload({{"target", "search"}}));
    EXPECT_EQ(defaults().stringForKey("SearchScope"), "station");
    app->handleNotificationAction("GO_TO_PAGE_ACTION",
                                  payload({{"target", "search"}, {"subtarget", "podcast"}}));
    EXPECT_EQ(defaults().stringForKey("SearchScope"), "podcast");
    // The calls are not cleared between the two actions, so both pairs appear. The scope is not
    // part of the page's entry, which is why it is read from the defaults above.
    EXPECT_EQ(app->calls, (std::vector<std::string>{"showSearch", "showStickyPlayer", "showSearch",
                                                    "showStickyPlayer"}));
}

// A podcast has no stream of its own to expect here: the play entry names an episode, chosen by
// its published date among the stored ones.
TEST_F(PushResponses, AutoplayOfAPodcastPlaysItsNewestStoredEpisode) {
    auto podcast =
        insert(main, "Station", {{"subdomain", Value("pod")}, {"isPodcastStation", Value(true)}});
    auto older = insert(main, "PodcastEpisode",
                        {{"id", Value("e-old")},
                         {"published", Value(foundation::Date::fromTimeIntervalSince1970(1000))}});
    // Published at 2000 seconds against 1000 for the other, so "e-new" must be chosen.
    auto newer = insert(main, "PodcastEpisode",
                        {{"id", Value("e-new")},
                         {"published", Value(foundation::Date::fromTimeIntervalSince1970(2000))}});
    // The episodes belong to the podcast through this relation, and it has to be set before the
    // save for the lookup to find them.
    older->setValueForKey("station", podcast);
    newer->setValueForKey("station", podcast);
    ASSERT_TRUE(main->save().ok());
    app->handleNotificationAction(
        "default",
        withCategory("GO_TO_PODCAST_CATEGORY", {{"podcastName", "pod"}, {"AUTOPLAY_ON", true}}));
    EXPECT_EQ(app->calls,
              (std::vector<std::string>{"page pod 1", "showStickyPlayer", "play episode e-new"}));
}

// The steps build on one another and share one virtual clock, one application delegate and one
// completion counter: a tap held after the launch, a later tap, the alarm, then notifications
// arriving in the foreground. Moving a step changes the totals that later steps expect.
TEST_F(PushResponses, ATapRightAfterTheLaunchWaitsForItsScreensALaterOneIsRoutedAtOnce) {
    notify::UserNotificationCenter::Options options;
    options.storePath = foundation::paths::documentsDirectory() + "/notifications.plist";
    options.presenter = std::make_shared<notify::RecordingNotificationPresenter>();
    auto centerOwner = std::make_shared<notify::UserNotificationCenter>(options);
    // The test's own centre is made current before the delegate registers at the launch below, and
    // is taken away again at the end.
    notify::UserNotificationCenter::setCurrentForTesting(centerOwner);
    auto& center = *centerOwner;
    int closed = 0;
    // Counts how often the full-screen player is asked to close. The lambda refers to a local
    // counter, so the observer must not outlive this test.
    testsupport::ScopedObserver token(foundation::NotificationCenter::defaultCenter(),
                                      "removeFullscreenPlayer", app.get(),
                                      foundation::NotificationCenter::Delivery::PostingThread,
                                      [&](const foundation::Notification&) { ++closed; });
    // Starts the bonus at zero so that the one added by the tap can be read directly.
    defaults().setInteger(0, PrerollManager::RemainingAdFreeStreamStartsKey);
    auto& loop = foundation::RunLoop::main();
    app->becomeUserNotificationCenterDelegate();  // the launch
    // The tap comes 1 s after the launch, inside the 3 s during which routing is held.
    loop.advance(1);

    notify::NotificationResponse response;
    response.notification.request.identifier = "push-1";
    response.notification.request.content.userInfo =
        withCategory("GO_TO_PAGE_CATEGORY", {{"target", "home"}});
    response.actionIdentifier = "default";
    int completions = 0;
    app->userNotificationCenter(center, response, [&] { ++completions; });
    // The bonus at once, the routing held until 3 s after the launch.
    EXPECT_EQ(defaults().integerForKey(PrerollManager::RemainingAdFreeStreamStartsKey), 1);
    // 1 + 1.9 makes 2.9 s since the launch, just short of the 3 s, so neither the routing nor the
    // completion handler may have run.
    loop.advance(1.9);
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(app->calls.empty());
    // Now 3.1 s have passed and the held routing is due. The run until idle then finishes whatever
    // it queued.
    loop.advance(0.2);
    loop.runUntilIdle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(app->calls, (std::vector<std::string>{"showHome", "showStickyPlayer"}));
    EXPECT_EQ(closed, 2);  // the entry's and the go-to-page handler's own

    // The program has run a while: the next tap is routed without waiting, completed once.
    app->calls.clear();
    // The clock is not advanced before the checks, so a tap that was still being held would leave
    // the counter at 1.
    app->userNotificationCenter(center, response, [&] { ++completions; });
    loop.runUntilIdle();
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(app->calls, (std::vector<std::string>{"showHome", "showStickyPlayer"}));
    // Five more seconds would bring out a routing left on a timer, or a completion called a second
    // time.
    loop.advance(5);
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(app->calls.size(), 2u);

    // The alarm's notification: the alarm, at once, once.
    response.notification.request.identifier = TNRAppDelegatePush::kAlarmNotificationIdentifier;
    app->calls.clear();
    // The response still carries the payload for the home page. The identifier is what decides, so
    // "alarm" is recorded and no page opens; the loop is not run before the check, so the
    // completion comes within the call itself.
    app->userNotificationCenter(center, response, [&] { ++completions; });
    EXPECT_EQ(completions, 3);
    EXPECT_EQ(app->calls, (std::vector<std::string>{"alarm"}));
    loop.advance(5);
    EXPECT_EQ(completions, 3);
    EXPECT_EQ(app->calls, (std::vector<std::string>{"alarm"}));

    // Foreground: the alarm shows nothing, local ones an alert, remote ones an alert and the
    // ad-free bonus; each completes once.
    std::vector<unsigned> presented;
    // Only the identifier is set, because it is what tells the three kinds apart here. The value
    // passed to the completion handler is kept: 0 shows nothing and 4 shows an alert.
    auto present = [&](const std::string& identifier) {
        notify::Notification n;
        n.request.identifier = identifier;
        app->userNotificationCenter(center, n, [&](unsigned o) { presented.push_back(o); });
    };
    defaults().setInteger(0, PrerollManager::RemainingAdFreeStreamStartsKey);
    present(TNRAppDelegatePush::kAlarmNotificationIdentifier);
    present("EPISODE_AVAILABLE");
    // Read before the remote one is presented, to show that the alarm and the local notification
    // add no bonus.
    EXPECT_EQ(defaults().integerForKey(PrerollManager::RemainingAdFreeStreamStartsKey), 0);
    present("push-2");
    EXPECT_EQ(presented, (std::vector<unsigned>{0, 4, 4}));
    EXPECT_EQ(defaults().integerForKey(PrerollManager::RemainingAdFreeStreamStartsKey), 1);
    // The observer goes first, while the counter it refers to still exists, and then the centre is
    // cleared so that later tests do not meet this one.
    token.reset();
    notify::UserNotificationCenter::setCurrentForTesting(nullptr);
}

// A station name alone does not make a body tap routable. Even with the test-device answer
// switched on, nothing is opened and no campaign event is sent.
TEST_F(PushResponses, WithoutACategoryTestDevicesSeeWhyNothingHappened) {
    hub->testDevice = true;
    app->handleNotificationAction("default", payload({{"stationName", "x"}}));
    EXPECT_TRUE(app->calls.empty());
    EXPECT_TRUE(hub->eventsNamed("campaign_details").empty());
}

TEST_F(PushResponses, PayloadAlertOffersItsCategorysButtons) {
    Value userInfo = payload({{"stationName", "radioeins"}});
    // Both parts matter: the category decides which buttons the alert offers, and the alert
    // dictionary gives it something to show.
    userInfo.set(
        "aps", Value::dictionary({{"category", "GO_TO_STATION_CATEGORY"},
                                  {"alert", Value::dictionary({{"title", "T"}, {"body", "B"}})}}));
    auto alert = app->alertControllerForNotification(userInfo);
    ASSERT_TRUE(alert);
    // Asserted before the buttons are read by index; the cancel button is the third.
    ASSERT_EQ(alert->actions().size(), 3u);
    EXPECT_EQ(alert->actions()[2]->style(), ui::AlertActionStyle::Cancel);
    // Pressing an alert button goes the way of a notification button: the campaign event carries
    // its identifier as term, though declining opens nothing.
    alert->actions()[2]->trigger();
    EXPECT_EQ(hub->eventsNamed("campaign_details").at(0)["term"].stringValue(),
              "DONT_SHOW_STATION_ACTION");
    EXPECT_TRUE(app->calls.empty());

    // Replaces "aps" with one that has the category but no alert text, and then no alert
    // controller is made.
    userInfo.set("aps", Value::dictionary({{"category", "GO_TO_STATION_CATEGORY"}}));
    EXPECT_FALSE(app->alertControllerForNotification(userInfo));
}

}  // namespace
}  // namespace tunora::pushtest
