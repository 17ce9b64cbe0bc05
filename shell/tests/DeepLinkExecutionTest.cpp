// Running a parsed link on the root controller: every link kind reaches its detail screen,
// its requests and, for an "autoplay" link, a play request only when the record can play.
#include <set>
#include <string>

#include "RouteTestSupport.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "playback/PlayerNotifications.h"
#include "shell/PlayableDetailsInput.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/MutableOrderedSet.h"
#include "testsupport/ScopedObserver.h"
#include "ui/PopupBarController.h"

namespace tunora::shelltest {
namespace {

// What the store holds before the link comes.
enum class Given {
    // The store stays empty, so a link has to create the record it shows; give() still saves the
    // context.
    Nothing,
    Station,
    // Station "abc" with one Stream record in its ordered set "streamURLs". That single difference
    // from Station moves an autoplay link from marking the record to playing at once.
    PlayableStation,
    Podcast,
    // Podcast "pod" that owns episode "pod_ep0" with a stream. The podcast record has no stream of
    // its own; it counts as playable through that episode.
    PlayablePodcast,
    Episode,
    PlayableEpisode,
    // Station "abc" with the isBundesliga flag set. The link is the same as for a plain station,
    // so the flag alone accounts for the page not being pushed.
    Bundesliga
};

// One row of the table: a link, the store it meets, and the state expected once the run loop has
// settled. The rows fill these fields by position, so a new field must go at the end or be added
// to each row. In the rows below, plays and autoplayMarked are never both true: a record either
// plays now or waits for its details.
struct DeepLinkExecutionCase {
    std::string url;
    Given given;
    std::string pushed;   // scene pushed on the selected tab, or ""
    std::string shownId;  // the subdomain or id the screen was given
    // Entries are written as the id, a space, and 1 for a podcast or 0 for a station, such as "pod
    // 1" and "abc 0". The request a station page makes for itself need not be listed, because the
    // test adds it.
    std::vector<std::string> stationRequests;
    std::vector<std::string> episodeRequests;
    bool plays;           // a play request was posted now
    // Read only when plays is true; in the other rows its value has no effect.
    bool noPreroll;       // ... without a pre-roll
    bool autoplayMarked;  // the record waits to play on its details
};

// GoogleTest finds this by argument-dependent lookup and prints the link for a failing row.
// Several rows share a link and differ only in what the store holds, so the row's index in the
// test name is needed to tell them apart.
void PrintTo(const DeepLinkExecutionCase& c, std::ostream* os) { *os << c.url; }

// Fixture that fills the store, hands a link to the delegate and reads back the pushed page and
// the play requests. It holds no test parameter, so the plain tests further down can use it as
// well as the table.
class DeepLinkExecution : public RouteTest {
protected:
    void SetUp() override {
        // The base set-up goes first because the context is taken from its delegate.
        RouteTest::SetUp();
        context = delegate->managedObjectContext();
        // Delivery on the posting thread puts a play request into the list during the post itself,
        // so no extra turn of the run loop is needed before counting. No sender is given to the
        // observer; the handler filters instead, and because it reads the tabs member at each
        // post, it follows whatever controller is current.
        token = testsupport::ScopedObserver(foundation::NotificationCenter::defaultCenter(),
                                            PlayRequest::PlayNotification, nullptr,
                                            foundation::NotificationCenter::Delivery::PostingThread,
                                            [this](const foundation::Notification& n) {
                                                // Play requests posted by other objects are dropped,
                                                // so the count covers only those of the root
                                                // controller.
                                                if (n.sender == tabs.get())
                                                    plays.push_back(n.userInfo);
                                            });
    }
    void TearDown() override {
        // The handler captures this fixture and uses its tabs and plays, so it is removed before
        // the base class takes its own objects down.
        token.reset();
        RouteTest::TearDown();
    }
    // Inserts the record without saving. Callers add relations or flags first, and give() saves
    // everything in one go.
    std::shared_ptr<store::ManagedObject> station(const std::string& subdomain, bool podcast) {
        auto s = context->insertNewObjectForEntityForName("Station");
        s->setValueForKey("subdomain", foundation::Value(subdomain));
        s->setValueForKey("name", foundation::Value("Name of " + subdomain));
        s->setValueForKey("isPodcastStation", foundation::Value(podcast));
        return s;
    }
    // Like station(), leaves the record unsaved so that the caller can attach it to its podcast
    // first.
    std::shared_ptr<store::ManagedObject> episode(const std::string& id, bool playable) {
        auto e = context->insertNewObjectForEntityForName("PodcastEpisode");
        e->setValueForKey("id", foundation::Value(id));
        e->setValueForKey("title", foundation::Value("Episode " + id));
        // For an episode that cannot play the key is left unset rather than set to an empty text.
        if (playable) e->setValueForKey("streamURL", foundation::Value("http://127.0.0.1:9/e.mp3"));
        return e;
    }
    // Builds the records for one starting state and saves once at the end. The ids used here,
    // "abc", "pod" and "pod_ep1", are the ones the links in the table name, so changing one here
    // means changing the rows too.
    void give(Given given) {
        switch (given) {
            case Given::Nothing:
                break;
            case Given::Station:
                station("abc", false);
                break;
            case Given::PlayableStation: {
                auto s = station("abc", false);
                auto stream = context->insertNewObjectForEntityForName("Stream");
                // A station gets its stream through a separate Stream record, while an episode
                // carries the address in its own "streamURL".
                stream->setValueForKey("streamURL", foundation::Value("http://127.0.0.1:9/abc"));
                s->mutableOrderedSetValueForKey("streamURLs").addObject(stream);
                break;
            }
            case Given::Podcast:
                station("pod", true);
                break;
            case Given::PlayablePodcast: {
                auto p = station("pod", true);
                // The relation is set from the episode's side only; nothing is written to the
                // podcast record here.
                episode("pod_ep0", true)->setValueForKey("station", p);
                break;
            }
            case Given::Episode:
                episode("pod_ep1", false)->setValueForKey("station", station("pod", true));
                break;
            case Given::PlayableEpisode:
                episode("pod_ep1", true)->setValueForKey("station", station("pod", true));
                break;
            case Given::Bundesliga:
                station("abc", false)->setValueForKey("isBundesliga", foundation::Value(true));
                break;
        }
        // A failed save ends only this helper: a fatal GoogleTest assertion returns from the
        // function it stands in, and the calling test goes on with its next line.
        ASSERT_TRUE(context->save());
    }
    // Hands the link to the delegate as the system would; the root controller runs it.
    void open(const std::string& link) {
        // The check guards the dereference below. As in give(), a failure returns from this helper
        // and not from the test.
        auto url = foundation::URL::fromString(link);
        ASSERT_TRUE(url) << link;
        delegate->handleIncomingURL(*url);
        // Settling before returning lets callers check the navigation stack and the requests
        // straight away.
        settle();
    }
    // The page pushed on the radio tab, if any: its scene and the object it shows.
    struct Shown {
        std::string scene;
        std::shared_ptr<store::ManagedObject> object;
    };
    // Gives no value in two cases: nothing lies above the tab's root page, or the top page does
    // not implement PlayableDetailsInput. An unexpected page of another type therefore also reads
    // as nothing shown.
    std::optional<Shown> shown() {
        auto* nav = tabs->radioNavController();
        // The root page counts as one controller, so a pushed page needs a stack of at least two.
        if (nav->viewControllers().size() < 2) return std::nullopt;
        auto* top = nav->topViewController();
        if (auto* page = dynamic_cast<PlayableDetailsInput*>(top)) {
            std::string name = top->className();
            // Turns the class name into the scene name used in the table: "StationDetailsVC" has
            // 16 characters, loses its last two and becomes "Radio/StationDetails". The length
            // test keeps a class called just "VC" from ending up with an empty name.
            if (name.size() > 2 && name.ends_with("VC")) name.resize(name.size() - 2);
            return Shown{"Radio/" + name, page->shownObject()};
        }
        return std::nullopt;
    }

    // The delegate's own context, so the records inserted by the tests sit where the link code
    // works, and the autoplay mark can be read back from it.
    std::shared_ptr<store::ManagedObjectContext> context;
    testsupport::ScopedObserver token;
    // The userInfo of each play request in the order posted. The list is not cleared within a
    // test, so its size counts from set-up on.
    std::vector<foundation::Value> plays;
};

// Adds the table's parameter to the fixture; kept apart because a test suite that takes parameters
// cannot also hold plain TEST_F tests.
class DeepLinkKinds : public DeepLinkExecution,
                      public ::testing::WithParamInterface<DeepLinkExecutionCase> {};

// Each row goes through the same order: fill the store, silence the backend if the mark must
// survive, open the link, then check the consumed link state, the page, the requests and playback.
// Requests are compared even in the silenced rows, since a request counts as made whether or not
// it is answered.
TEST_P(DeepLinkKinds, ReachTheirScreenRequestsAndPlayback) {
    const auto& c = GetParam();
    give(c.given);
    // The opened page asks the backend for its episodes; an answer would use the mark before
    // it is checked, so the backend answers nothing here.
    if (c.autoplayMarked) {
        devbackend::Fault fault;
        fault.status = 500;
        server->setFault("/*", fault);
    }
    open(c.url);
    // The three link fields must be empty whether the link was run or refused; a value left behind
    // could be run again when the root controller next appears.
    EXPECT_FALSE(delegate->deepLink());
    EXPECT_FALSE(delegate->deepLinkPlayableId());
    EXPECT_FALSE(delegate->deepLinkAction());
    auto page = shown();
    if (c.pushed.empty()) {
        // The streamed scene is evaluated only when the expectation fails, which is exactly when
        // page holds a value, so the access is valid.
        EXPECT_FALSE(page) << page->scene;
    } else {
        // Fatal, because the following lines read through page and its object.
        ASSERT_TRUE(page);
        EXPECT_EQ(page->scene, c.pushed);
        ASSERT_TRUE(page->object);
        // Episodes are identified by "id"; stations and podcasts share one entity and are
        // identified by "subdomain".
        const char* key = c.pushed == "Radio/EpisodeDetails" ? "id" : "subdomain";
        EXPECT_EQ(page->object->valueForKey(key).stringValue(), c.shownId);
    }
    {
        // The lock is held for this block only and is released before the playback checks look up
        // records again.
        std::lock_guard lock(api->mutex);
        // Which records were asked for (a record may be asked for twice: created by its
        // page, then marked to play).
        using Set = std::set<std::string>;
        // Turning the lists into sets drops repeats: the row with "pod 1" listed twice expects
        // just {"pod 1"}. The check is on which records were asked for, not on how often.
        Set expected(c.stationRequests.begin(), c.stationRequests.end());
        // The station page asks for its own record once it is on screen.
        if (c.pushed == "Radio/StationDetails") expected.insert(c.shownId + " 0");
        // For the plain link to a stored station the row lists nothing, the page's own "abc 0" is
        // inserted, and the set must be exactly {"abc 0"}. An additional request for another
        // record fails the row just as a missing one does.
        EXPECT_EQ(Set(api->stationRequests.begin(), api->stationRequests.end()), expected);
        Set episodes(c.episodeRequests.begin(), c.episodeRequests.end());
        // The episode page asks for its own record once it has loaded.
        if (c.pushed == "Radio/EpisodeDetails") episodes.insert(c.shownId);
        // For a stored, playable episode the row lists no episode request, yet "pod_ep1" is
        // expected here from its page. The request for its podcast is counted above as "pod 1".
        EXPECT_EQ(Set(api->episodeRequests.begin(), api->episodeRequests.end()), episodes);
    }
    // Fatal, because the next line reads the first entry. A second play request for the same link
    // also fails here.
    ASSERT_EQ(plays.size(), c.plays ? 1u : 0u);
    // In the table the station rows that play expect false, and the podcast and episode rows that
    // play expect true.
    if (c.plays) EXPECT_EQ(plays[0]["noPrerollAd"].boolValue(), c.noPreroll);
    if (c.autoplayMarked) {
        // The slash after "pod" separates the two podcast forms: "/p/pod/pod_ep1?autoplay" matches
        // and is looked up as an episode, "/p/pod?autoplay" does not. The later search for "/p/"
        // then tells the lookup whether to seek a podcast or a station.
        const bool episode = c.url.find("/p/pod/") != std::string::npos;
        auto record = episode ? EntityManager::sharedInstance().episodeForId(c.shownId, context)
                              : EntityManager::sharedInstance().stationWithSubdomain(
                                    c.shownId, context, c.url.find("/p/") != std::string::npos);
        ASSERT_TRUE(record);
        // The mark is still set because the failing backend delivered no details that would have
        // used it up.
        EXPECT_TRUE(record->valueForKey("autoplay").boolValue());
    }
}

// Rows are grouped by link kind, and neighbouring rows usually differ in one thing, either the
// link's query or the store's contents, so a failing row points to the rule it covers. Field order
// is link, store, scene, shown id, station requests, episode requests, then the three playback
// flags.
INSTANTIATE_TEST_SUITE_P(
    Table, DeepLinkKinds,
    ::testing::Values(
        // A station: its page; a missing one is created and asked for.
        DeepLinkExecutionCase{"https://www.tunora.de/s/abc",
                              Given::Nothing,
                              "Radio/StationDetails",
                              "abc",
                              {"abc 0"},
                              {},
                              false,
                              false,
                              false},
        DeepLinkExecutionCase{"https://www.tunora.de/s/abc",
                              Given::Station,
                              "Radio/StationDetails",
                              "abc",
                              {},
                              {},
                              false,
                              false,
                              false},
        // Autoplay plays a station that has its details, with the pre-roll gate in front.
        DeepLinkExecutionCase{"https://www.tunora.de/s/abc?autoplay",
                              Given::PlayableStation,
                              "Radio/StationDetails",
                              "abc",
                              {},
                              {},
                              true,
                              false,
                              false},
        DeepLinkExecutionCase{"https://www.tunora.de/s/abc?autoplay=1",
                              Given::PlayableStation,
                              "Radio/StationDetails",
                              "abc",
                              {},
                              {},
                              true,
                              false,
                              false},
        // A bare or new station waits for its details and plays then.
        DeepLinkExecutionCase{"https://www.tunora.de/s/abc?autoplay",
                              Given::Station,
                              "Radio/StationDetails",
                              "abc",
                              {"abc 0"},
                              {},
                              false,
                              false,
                              true},
        DeepLinkExecutionCase{"https://www.tunora.de/s/abc?autoplay",
                              Given::Nothing,
                              "Radio/StationDetails",
                              "abc",
                              {"abc 0"},
                              {},
                              false,
                              false,
                              true},
        // Only a query that begins with "autoplay" plays.
        DeepLinkExecutionCase{"https://www.tunora.de/s/abc?x=1&autoplay",
                              Given::PlayableStation,
                              "Radio/StationDetails",
                              "abc",
                              {},
                              {},
                              false,
                              false,
                              false},
        // A station's own subdomain of the brand's site.
        DeepLinkExecutionCase{"https://abc.tunora.de/",
                              Given::Station,
                              "Radio/StationDetails",
                              "abc",
                              {},
                              {},
                              false,
                              false,
                              false},
        // A podcast: fetched, and its page.
        DeepLinkExecutionCase{"https://www.tunora.de/p/pod",
                              Given::Podcast,
                              "Radio/PodcastDetails",
                              "pod",
                              {"pod 1"},
                              {},
                              false,
                              false,
                              false},
        DeepLinkExecutionCase{"https://www.tunora.de/p/pod?autoplay",
                              Given::PlayablePodcast,
                              "Radio/PodcastDetails",
                              "pod",
                              {"pod 1"},
                              {},
                              true,
                              true,
                              false},
        DeepLinkExecutionCase{"https://www.tunora.de/p/pod?autoplay",
                              Given::Podcast,
                              "Radio/PodcastDetails",
                              "pod",
                              {"pod 1", "pod 1"},
                              {},
                              false,
                              false,
                              true},
        // A long-form podcast link loses its query and only shows.
        DeepLinkExecutionCase{"https://www.tunora.de/podcast/pod?autoplay",
                              Given::PlayablePodcast,
                              "Radio/PodcastDetails",
                              "pod",
                              {"pod 1"},
                              {},
                              false,
                              false,
                              false},
        // An episode: its podcast fetched, its page; a missing one created and asked for.
        DeepLinkExecutionCase{"https://www.tunora.de/p/pod/pod_ep1",
                              Given::Nothing,
                              "Radio/EpisodeDetails",
                              "pod_ep1",
                              {"pod 1"},
                              {"pod_ep1"},
                              false,
                              false,
                              false},
        DeepLinkExecutionCase{"https://www.tunora.de/p/pod/pod_ep1?autoplay",
                              Given::PlayableEpisode,
                              "Radio/EpisodeDetails",
                              "pod_ep1",
                              {"pod 1"},
                              {},
                              true,
                              true,
                              false},
        DeepLinkExecutionCase{"https://www.tunora.de/p/pod/pod_ep1?autoplay",
                              Given::Episode,
                              "Radio/EpisodeDetails",
                              "pod_ep1",
                              {"pod 1"},
                              {"pod_ep1"},
                              false,
                              false,
                              true},
        // The podcast id of an episode link passes the id rules too.
        DeepLinkExecutionCase{"https://www.tunora.de/p/a%20b/pod_ep1",
                              Given::Nothing,
                              "",
                              "",
                              {},
                              {},
                              false,
                              false,
                              false},
        DeepLinkExecutionCase{"https://www.tunora.de/p/%2E%2E/pod_ep1?autoplay",
                              Given::PlayableEpisode,
                              "",
                              "",
                              {},
                              {},
                              false,
                              false,
                              false},
        // A football-match station shows nothing.
        DeepLinkExecutionCase{"https://www.tunora.de/s/abc",
                              Given::Bundesliga,
                              "",
                              "",
                              {},
                              {},
                              false,
                              false,
                              false}));

// Counts the radio tab's stack, where 1 is the bare root: 2 after the first link, still 2 after a
// repeated run and after a second identical link, and 3 once another station is opened.
TEST_F(DeepLinkExecution, ALinkRunsOnceAndASecondForTheSameStationPushesNothing) {
    give(Given::Station);
    open("https://www.tunora.de/s/abc");
    ASSERT_TRUE(shown());
    // Run again with nothing parsed: nothing happens.
    tabs->performDeepLinkingWithUrl(*foundation::URL::fromString("https://www.tunora.de/s/abc"));
    settle();
    EXPECT_EQ(tabs->radioNavController()->viewControllers().size(), 2u);
    // The same station again: its page is on top already.
    open("https://www.tunora.de/s/abc");
    EXPECT_EQ(tabs->radioNavController()->viewControllers().size(), 2u);
    // Another station goes on top.
    open("https://www.tunora.de/s/xyz");
    // Root page, "abc" and "xyz". The second station is not in the store, so its record is created
    // on the way, as in the table's row with an empty store.
    EXPECT_EQ(tabs->radioNavController()->viewControllers().size(), 3u);
}

// Opens the popup player first and then a station link, and expects both that the player has
// closed and that the page was pushed on the radio tab.
TEST_F(DeepLinkExecution, TheOpenPlayerClosesBeforeThePagePushes) {
    auto& popup = tabs->popupBarController();
    popup.presentPopupBar(std::make_shared<ui::ViewController>(), false);
    settle();
    popup.openPopup(false);
    settle();
    // Establishes that the player really was open; without it the later check for a closed player
    // would pass even if the popup had never opened.
    ASSERT_TRUE(delegate->fullscreenPlayerVisible());
    open("https://www.tunora.de/s/abc");
    EXPECT_FALSE(delegate->fullscreenPlayerVisible());
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->scene, "Radio/StationDetails");
}

// Runs three action links one after the other on the same controllers, so each step has to leave
// the screen ready for the next.
TEST_F(DeepLinkExecution, ActionLinksRunTheirAction) {
    open("https://www.tunora.de/action/show_sleeptimer");
    EXPECT_EQ(presented(), "SleepTimerVC");
    EXPECT_FALSE(delegate->deepLinkAction());
    // The timer screen has to go before the last step, which expects presented() to be empty; left
    // open, it would be mistaken for the result of the unknown action.
    tabs->dismissViewControllerAnimated(false);
    settle();

    open("https://www.tunora.de/action/delete_ppid");
    // The deletion request reaches the development backend.
    const bool asked = foundation::RunLoop::main().runUntil(
        [&] {
            // Looks for the name anywhere in the path and is evaluated repeatedly while the main
            // run loop turns, because the request reaches the server some time after open() has
            // returned.
            for (const auto& r : server->requests())
                if (r.path.find("user_data_deletion") != std::string::npos) return true;
            return false;
        },
        30);
    EXPECT_TRUE(asked);

    // An action with an unknown name must neither present a screen nor push a page.
    open("https://www.tunora.de/action/unknown_action");
    EXPECT_EQ(presented(), "");
    EXPECT_FALSE(shown());
}

// Covers a link that arrives while the delegate has no root controller: it is parsed and kept, and
// runs when the controller comes on screen.
TEST_F(DeepLinkExecution, ALinkBeforeTheRootControllerWaitsForItsAppearance) {
    delegate->setTabBarController(nullptr);
    auto url = foundation::URL::fromString("https://www.tunora.de/s/abc");
    ASSERT_TRUE(delegate->canHandleDeepLinkWithURL(*url));
    // The parsed link is still stored here, in contrast to the other tests, where it is gone as
    // soon as it has run.
    ASSERT_TRUE(delegate->deepLink());
    // The delegate gets its controller back before the window shows it, so the link finds its
    // target when the appearance triggers it.
    delegate->setTabBarController(tabs);
    // The root controller comes on screen again.
    window->setRootViewController(nullptr);
    settle();
    window->setRootViewController(tabs);
    settle();
    // Running the kept link uses it up, so a further appearance has nothing left to run.
    EXPECT_FALSE(delegate->deepLink());
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->scene, "Radio/StationDetails");
}

}  // namespace
}  // namespace tunora::shelltest
