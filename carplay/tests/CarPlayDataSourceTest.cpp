// The playable-content tree: menu ids by index path, children, items, loading requests,
// the play requests of chosen items, and the observers it starts.
#include "CarTestSupport.h"
#include "carplay/CarPlayContentDelegate.h"
#include "carplay/CarPlayDataSource.h"
#include "carplay/CarPlayNotifications.h"
#include "catalogue/EntityManager.h"
#include "playback/PlayerNotifications.h"
#include "store/FetchRequest.h"
#include "testsupport/ScopedObserver.h"

namespace tunora::cartest {
namespace {

using foundation::Value;
using Path = car::ContentIndexPath;
using DS = CarPlayDataSource;

// Gives each test a new data source and a delegate built on it, both registered with the shared
// manager, so that tests can ask the source directly or go through the simulated head unit.
class CarPlayDataSourceTest : public CarTest {
protected:
    // The base class is set up first, and its teardown comes last, so the source lives entirely
    // within the base's setup.
    void SetUp() override {
        CarTest::SetUp();
        source = std::make_shared<CarPlayDataSource>();
        delegate = std::make_shared<CarPlayContentDelegate>(source);
        auto& manager = car::PlayableContentManager::sharedManager();
        manager.setDataSource(source);
        manager.setDelegate(delegate);
    }
    void TearDown() override {
        // The manager is shared by all tests, so it is reset before the source and the delegate
        // are released; otherwise the next test would start with what this one registered.
        car::PlayableContentManager::sharedManager().resetForTesting();
        source.reset();
        delegate.reset();
        CarTest::TearDown();
    }
    std::shared_ptr<CarPlayDataSource> source;
    std::shared_ptr<CarPlayContentDelegate> delegate;
};

// The first index picks the tab, the second its row, and deeper ones a sublist or an item. In {0,
// 3, 1, 4}, 0 is the home tab, 3 your podcasts, 1 the new episodes and 4 an episode.
TEST_F(CarPlayDataSourceTest, EveryIndexPathMapsToOneMenuId) {
    // Two highlight lists: the radio tab has 5 rows.
    stationList("H1", {}, "One", "highlights", 0);
    // The highlight lists hold no stations and still count as rows. With local radios, ad-free
    // radios and the top 100 they make up the 5 rows.
    stationList("H2", {}, "Two", "highlights", 1);
    save();
    struct Case {
        Path path;
        int id;
    };
    // Item indexes such as 7 or 9 point at nothing in the store: the id follows from the shape of
    // the path, not from what the lists hold. Each level is also tried one past its last row, and
    // {2, 9, 5, 2} shows that an unknown row makes everything below it unknown.
    const std::vector<Case> cases = {
        {{}, DS::UnknownItem},
        {{0}, DS::HomeTab},
        {{1}, DS::RadioTab},
        {{2}, DS::PodcastTab},
        {{3}, DS::UnknownItem},
        {{0, 0}, DS::HomeContinueEpisode},
        {{0, 1}, DS::HomeRecentRadios},
        {{0, 2}, DS::HomeDownloads},
        {{0, 3}, DS::HomeYourPodcasts},
        {{0, 4}, DS::HomeRadioFavorites},
        {{0, 5}, DS::HomeYourPlaylist},
        {{0, 6}, DS::UnknownItem},
        {{0, 1, 7}, DS::RadioItem},
        {{0, 2, 7}, DS::EpisodeItem},
        {{0, 3, 0}, DS::HomePodcastFavorites},
        {{0, 3, 1}, DS::HomeNewEpisodes},
        {{0, 3, 2}, DS::HomeRecentEpisodes},
        {{0, 3, 3}, DS::UnknownItem},
        {{0, 3, 0, 4}, DS::PodcastItem},
        {{0, 3, 1, 4}, DS::EpisodeItem},
        {{0, 3, 2, 4}, DS::EpisodeItem},
        {{0, 3, 0, 4, 9}, DS::EpisodeItem},
        {{0, 4, 1}, DS::RadioItem},
        {{0, 5, 1}, DS::EpisodeItem},
        {{1, 0}, DS::RadioLocalRadios},
        {{1, 1}, DS::RadioAdFreeRadios},
        {{1, 2}, DS::RadioHighlightsX},
        {{1, 3}, DS::RadioHighlightsX},
        {{1, 4}, DS::RadioTop100Radios},
        {{1, 5}, DS::UnknownItem},
        {{1, 3, 8}, DS::RadioItem},
        {{2, 0}, DS::PodcastLocalPodcasts},
        {{2, 1}, DS::PodcastTrendingPodcasts},
        {{2, 2}, DS::PodcastTop100Podcasts},
        {{2, 3}, DS::UnknownItem},
        {{2, 1, 5}, DS::PodcastItem},
        {{2, 1, 5, 2}, DS::EpisodeItem},
        {{2, 9, 5, 2}, DS::UnknownItem},
    };
    for (const auto& c : cases) {
        // Spells the path for the failure message, as "0.3.1.4.", since the loop would otherwise
        // not tell which case failed.
        std::string p;
        for (auto i : c.path) p += std::to_string(i) + ".";
        EXPECT_EQ(source->menuItemIdForIndexPath(c.path), c.id) << p;
    }
}

// The counterpart of the test above: with no highlight lists the top 100 moves up from index 4 to
// index 2, so its place must not be taken as fixed.
TEST_F(CarPlayDataSourceTest, WithoutHighlightsTheRadioTabHasThreeRows) {
    EXPECT_EQ(source->numberOfChildItemsAtIndexPath({1}), 3u);
    EXPECT_EQ(source->menuItemIdForIndexPath({1, 0}), DS::RadioLocalRadios);
    EXPECT_EQ(source->menuItemIdForIndexPath({1, 1}), DS::RadioAdFreeRadios);
    EXPECT_EQ(source->menuItemIdForIndexPath({1, 2}), DS::RadioTop100Radios);
    EXPECT_EQ(source->numberOfChildItemsAtIndexPath({}), 3u);
    EXPECT_EQ(source->numberOfChildItemsAtIndexPath({0}), 6u);
    EXPECT_EQ(source->numberOfChildItemsAtIndexPath({0, 3}), 3u);
    // Nothing played: the continue row is a placeholder that counts no children and is
    // not followed.
    EXPECT_EQ(source->numberOfChildItemsAtIndexPath({0, 0}), 0u);
    auto placeholder = source->contentItemAtIndexPath({0, 0});
    EXPECT_FALSE(placeholder->identifier());
    EXPECT_FALSE(placeholder->isPlayable());
    EXPECT_EQ(placeholder->title(), "Continue listening");
    EXPECT_TRUE(source->episodeContentItems().empty());
    // An index past the end of a list still gives an item, marked by the identifier "error",
    // rather than a null pointer.
    auto missing = source->contentItemAtIndexPath({1, 2, 40});
    EXPECT_EQ(missing->identifier().value_or(""), "error");
}

// Loading one row requests that row's list alone, while loading the root requests the lists
// together and starts the observers and the poll timer.
TEST_F(CarPlayDataSourceTest, LoadingTheRootStartsObserversTimerAndTheListRequests) {
    // Drops the calls recorded so far, so that the exact comparison below sees just this load.
    recording->clear();
    source->beginLoadingChildItemsAtIndexPath({1, 0}, {});
    EXPECT_EQ(recording->snapshot(), std::vector<std::string>{"local"});
    recording->clear();
    bool done = false;
    // Becomes true only if the completion has run by the time the call returns and was given no
    // error.
    source->beginLoadingChildItemsAtIndexPath({}, [&](auto e) { done = !e; });
    EXPECT_TRUE(done);
    EXPECT_EQ(source->observerCount(), 7u);
    ASSERT_TRUE(source->nowPlayingTimer());
    auto calls = recording->snapshot();
    // The list requests this client records, in the order of their ids.
    std::vector<std::string> lists;
    // Other recorded calls are left out, so the check covers which lists are requested and in what
    // order, not what else the load asks for.
    for (const auto& c : calls)
        if (c == "local" || c == "localPodcasts" || c == "podcastTop100") lists.push_back(c);
    EXPECT_EQ(lists, (std::vector<std::string>{"local", "localPodcasts", "podcastTop100"}));
    // Loading again does not add observers twice.
    source->beginLoadingChildItemsAtIndexPath({}, {});
    EXPECT_EQ(source->observerCount(), 7u);
    // Ends the observers and the timer together, undoing what loading the root started.
    source->deactiveObservers();
    EXPECT_EQ(source->observerCount(), 0u);
    EXPECT_FALSE(source->nowPlayingTimer());
}

// Building an item for a station without a name sends one request for that station; a named one
// sends none. Both are then followed by the poll.
TEST_F(CarPlayDataSourceTest, StationItemsAskForWhatTheyMissAndFollowNowPlaying) {
    auto nameless = station("nameless", "");
    auto named = station("named", "Named");
    stationList("STATIONS_TOP", {nameless, named});
    save();
    // The root has to be loaded first, as this starts the observers and the timer that the later
    // steps depend on. The calls it makes are cleared next, so they do not count.
    source->beginLoadingChildItemsAtIndexPath({}, {});
    recording->clear();
    ASSERT_EQ(source->numberOfChildItemsAtIndexPath({1, 2}), 2u);
    auto first = source->contentItemAtIndexPath({1, 2, 0});
    EXPECT_EQ(first->identifier().value_or(""), "nameless");
    EXPECT_TRUE(first->isPlayable());
    EXPECT_EQ(recording->count("station nameless 0"), 1u);
    auto second = source->contentItemAtIndexPath({1, 2, 1});
    EXPECT_EQ(recording->count("station named"), 0u);
    // The item in second has already been handed out. The record is changed and saved before the
    // notification, and the same item object must then show the new subtitle without being asked
    // for again.
    named->setValueForKey("nowPlaying", Value("A Song"));
    save();
    foundation::NotificationCenter::defaultCenter().post(
        CarPlayNotification::NowPlayingSaved, nullptr,
        Value::dictionary({{"stationIds", Value::array({Value("named")})}}));
    // Lets the posted notification be delivered and handled before the subtitle is read.
    settle();
    EXPECT_EQ(second->subtitle(), "A Song");
    // The poll asks for every station handed out.
    recording->clear();
    // Moves time just past one poll, so a single request is expected. It names both stations in
    // one call, and not in the order of the list, where nameless comes first.
    advance(30.5);
    EXPECT_EQ(recording->count("nowPlaying named,nameless"), 1u);
}

// A save or an image names a radio, a podcast or something the store does not know: the
// registered item follows its record, and no notification adds a record or asks the backend.
TEST_F(CarPlayDataSourceTest, SavedAndImageNotificationsUpdateItemsWithoutMakingRecords) {
    auto radio = station("radio-a", "Radio A");
    auto podcast = station("pod-a", "Pod A", true);
    stationList("STATIONS_TOP", {radio});
    stationList("PODCASTS_TOP", {podcast});
    save();
    source->beginLoadingChildItemsAtIndexPath({}, {});
    ASSERT_EQ(source->numberOfChildItemsAtIndexPath({1, 2}), 1u);
    ASSERT_EQ(source->numberOfChildItemsAtIndexPath({2, 2}), 1u);
    auto radioItem = source->contentItemAtIndexPath({1, 2, 0});
    auto podcastItem = source->contentItemAtIndexPath({2, 2, 0});
    ASSERT_TRUE(radioItem && podcastItem);
    // Taken before and after each notification. A record made for "unknown-one" would show as one
    // more.
    auto stationCount = [&] {
        auto fetched = main->executeFetchRequest(store::FetchRequest("Station"));
        return fetched.ok() ? fetched->objects.size() : 0u;
    };
    // Each notification is tried with a radio, a podcast and an unknown id. The new names differ
    // from case to case, so a title left over from an earlier case cannot pass.
    struct Case {
        const char* notification;
        const char* subdomain;
        std::shared_ptr<car::ContentItem> item;  // none: nothing registered
        const char* newName;
    } cases[] = {
        {CarPlayNotification::StationsSaved, "radio-a", radioItem, "Radio A2"},
        {CarPlayNotification::InageSaved, "radio-a", radioItem, "Radio A3"},
        {CarPlayNotification::StationsSaved, "pod-a", podcastItem, "Pod A2"},
        {CarPlayNotification::InageSaved, "pod-a", podcastItem, "Pod A3"},
        {CarPlayNotification::StationsSaved, "unknown-one", nullptr, ""},
        {CarPlayNotification::InageSaved, "unknown-two", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.notification) + " " + c.subdomain);
        // The item tells which record to rename. The unknown cases have no item and skip this.
        if (c.item)
            (c.item == radioItem ? radio : podcast)->setValueForKey("name", Value(c.newName));
        // Saved and settled before the count and the clearing of the calls, so that the checks
        // below see just what the notification causes.
        save();
        settle();
        const auto before = stationCount();
        recording->clear();
        // The two notifications carry different user info: a save lists its ids in the array
        // "stationIds", an image names one "subdomain". The std::string makes this a comparison of
        // text, not of pointers.
        const bool saved = std::string(c.notification) == CarPlayNotification::StationsSaved;
        foundation::NotificationCenter::defaultCenter().post(
            c.notification, nullptr,
            saved ? Value::dictionary({{"stationIds", Value::array({Value(c.subdomain)})}})
                  : Value::dictionary({{"subdomain", Value(c.subdomain)}}));
        settle();
        EXPECT_EQ(stationCount(), before);
        // A request for a single station is recorded with the prefix "station ", as in "station
        // nameless 0". Searching backwards from position 0 matches at the start alone, so npos
        // means that the call is of another kind.
        for (const auto& call : recording->snapshot())
            EXPECT_EQ(call.rfind("station ", 0), std::string::npos) << call;
        if (c.item) EXPECT_EQ(c.item->title(), c.newName);
    }
}

// The list sent with a play request must belong to the path that is played, even if another list
// was built after it. The list's name in the posted user info shows which one was used.
TEST_F(CarPlayDataSourceTest, PlayInfoComesFromTheChosenPathsListEvenAfterOtherBuilds) {
    auto podcast = station("pod", "The Podcast", true);
    auto downloaded = episode(podcast, "d1", 2, "00:10:00");
    downloaded->setValueForKey("downloaded", Value(true));
    downloaded->setValueForKey("downloadedDate",
                               Value(foundation::Date::fromTimeIntervalSince1970(5)));
    // This episode is not downloaded, so the podcast has two episodes and the downloads have one.
    // It is made after d1 but given the lower number, and comes first in the podcast.
    auto other = episode(podcast, "p1", 1, "00:10:00");
    stationList("PODCASTS_TOP", {podcast});
    auto radio = station("radio-a", "Radio A");
    stationList("STATIONS_TOP", {radio});
    save();
    std::vector<foundation::Notification> posted;
    // Delivered on the posting thread, so a request is already in the vector when playContentItem
    // returns and can be checked without settling.
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), "", delegate.get(),
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) { posted.push_back(n); });
    // The head unit counts the downloads, then builds a podcast-tab episode, then plays the
    // first download.
    ASSERT_EQ(source->numberOfChildItemsAtIndexPath({0, 2}), 1u);
    // This order is the point of the test: the podcast's episodes are built between counting the
    // downloads and playing one, so a source that used its latest list would send the wrong one.
    ASSERT_EQ(source->numberOfChildItemsAtIndexPath({2, 2, 0}), 2u);
    auto podcastEpisode = source->contentItemAtIndexPath({2, 2, 0, 0});
    EXPECT_EQ(podcastEpisode->identifier().value_or(""), "p1");
    ASSERT_TRUE(unit->playContentItem({0, 2, 0}));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, PlayRequest::PlayNotification);
    // Path {0, 2, 0} must still give d1, although p1 was the last item built.
    EXPECT_EQ(posted[0].userInfo["episodeId"].stringValue(), "d1");
    EXPECT_EQ(posted[0].userInfo["station"]["dataSource"]["stationListName"].stringValue(),
              "Your downloaded episodes");
    EXPECT_TRUE(posted[0].userInfo["noPrerollAd"].boolValue());
    EXPECT_EQ(car::PlayableContentManager::sharedManager().nowPlayingIdentifiers(),
              std::vector<std::string>{"d1"});
    // The podcast-tab episode plays under its own list (named after the episode).
    ASSERT_TRUE(unit->playContentItem({2, 2, 0, 0}));
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].userInfo["episodeId"].stringValue(), "p1");
    EXPECT_EQ(posted[1].userInfo["station"]["dataSource"]["stationListName"].stringValue(),
              "Episode p1");
    // A station plays without a list; one that plays already is paused.
    ASSERT_TRUE(unit->playContentItem({1, 2, 0}));
    EXPECT_EQ(posted.back().userInfo["station"]["subdomain"].stringValue(), "radio-a");
    // Set on the record without a save. The same path that asked for play a moment ago now asks
    // for a pause.
    radio->setValueForKey("streamPlayingStatus", Value(2));
    ASSERT_TRUE(unit->playContentItem({1, 2, 0}));
    EXPECT_EQ(posted.back().name, PlayRequest::PauseNotification);
    // The observer writes into posted by reference, so it is ended while the vector still exists.
    token.reset();
}

// An identifier is looked up in the list shown last, not in all lists built so far.
TEST_F(CarPlayDataSourceTest, AnIdentifierGivesTheItemOfTheLastListShown) {
    auto podcast = station("pod", "The Podcast", true);
    episode(podcast, "e1", 1, "00:10:00");
    stationList("PODCASTS_TOP", {podcast});
    auto radio = station("radio-a", "Radio A");
    stationList("STATIONS_TOP", {radio});
    save();
    car::ContentItem::Ptr found;
    // Called for its effect, not its result: counting the children makes this the list shown last.
    source->numberOfChildItemsAtIndexPath({1, 2});
    source->contentItemForIdentifier("radio-a", [&](auto item, auto) { found = item; });
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title(), "Radio A");
    source->numberOfChildItemsAtIndexPath({2, 2, 0});
    source->contentItemForIdentifier("e1", [&](auto item, auto) { found = item; });
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title(), "Episode e1");
    EXPECT_TRUE(found->isStreamingContent());
    // The same identifier was found before the podcast's episodes were counted. As found still
    // holds the episode, the check passes only if the callback runs and hands over null.
    source->contentItemForIdentifier("radio-a", [&](auto item, auto) { found = item; });
    EXPECT_FALSE(found);
}

// The episodes last 10 minutes, which is 600 seconds. One is marked completed, one stopped at 596
// with 4 seconds left, and one at 300. The first two must show the completed text; the third must
// not, and its progress is 300 / 600 = 0.5.
TEST_F(CarPlayDataSourceTest, ACompletedOrAlmostEndedEpisodeShowsTheCompletedText) {
    auto podcast = station("pod", "The Podcast", true);
    auto completed = episode(podcast, "c", 1, "00:10:00");
    completed->setValueForKey("completed", Value(true));
    auto nearEnd = episode(podcast, "n", 2, "00:10:00");
    nearEnd->setValueForKey("lastPlayedPosition", Value(596.0));
    auto midway = episode(podcast, "m", 3, "00:10:00");
    midway->setValueForKey("lastPlayedPosition", Value(300.0));
    stationList("PODCASTS_TOP", {podcast});
    save();
    // The index follows the numbers given to the episodes: 0 is "c", 1 is "n" and 2 is "m". The
    // path goes through the podcast top list to its first podcast.
    auto subtitle = [&](std::size_t i) {
        return source->contentItemAtIndexPath({2, 2, 0, i})->subtitle();
    };
    EXPECT_NE(subtitle(0).find("Played"), std::string::npos) << subtitle(0);
    EXPECT_NE(subtitle(1).find("Played"), std::string::npos) << subtitle(1);
    EXPECT_EQ(subtitle(2).find("Played"), std::string::npos) << subtitle(2);
    EXPECT_DOUBLE_EQ(source->contentItemAtIndexPath({2, 2, 0, 2})->playbackProgress(), 0.5);
}

// Reads the tree as the head unit does, through the manager rather than by calling the source
// directly.
TEST_F(CarPlayDataSourceTest, TheHeadUnitWalksTheTree) {
    auto radio = station("radio-a", "Radio A");
    stationList("STATIONS_TOP", {radio});
    save();
    // A depth of 2 reaches the tabs and their rows. The top 100 is at index 2 of the radio tab
    // because the store holds no highlight lists.
    auto tree = unit->walkTree(2);
    EXPECT_EQ(tree["count"].integerValue(), 3);
    EXPECT_EQ(tree["children"][1]["title"].stringValue(), "Radio");
    EXPECT_EQ(tree["children"][1]["children"][2]["title"].stringValue(),
              "Top 100 on Tunora Vantra");
    // One level deeper, the rows' own items appear, here the one station of the list.
    auto top = unit->walkTree(3)["children"][1]["children"][2];
    EXPECT_EQ(top["children"][0]["identifier"].stringValue(), "radio-a");
}

}  // namespace
}  // namespace tunora::cartest
