// The car template scene: connect and disconnect, selection and play requests, the
// now-playing template and its buttons.
#include "CarTestSupport.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Log.h"
#include "playback/PlayerNotifications.h"
#include "store/FetchRequest.h"
#include "testsupport/ScopedObserver.h"
#include "ui/Image.h"

namespace tunora::cartest {
namespace {

using foundation::Value;

class CarPlaySceneTest : public CarTest {};

TEST_F(CarPlaySceneTest, ConnectLogsSetsTheCarUserRequestsListsAndShowsThreeTabs) {
    car::NowPlayingTemplate::sharedTemplate()->updateNowPlayingButtons(
        {car::NowPlayingPlaybackRateButton::create({})});
    connect();
    EXPECT_EQ(carAnalytics->events, std::vector<std::string>{"car_connected"});
    EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults().boolForKey("TNRCarUser"));
    EXPECT_TRUE(car::NowPlayingTemplate::sharedTemplate()->nowPlayingButtons().empty());
    // The list requests of every build (the virtual ones this client records), in order.
    auto calls = recording->snapshot();
    std::vector<std::string> lists;
    for (const auto& c : calls)
        if (c == "local" || c == "top100" || c == "localPodcasts" || c == "podcastTop100" ||
            c.rfind("list ", 0) == 0)
            lists.push_back(c);
    EXPECT_EQ(lists,
              (std::vector<std::string>{"local", "top100", "localPodcasts", "podcastTop100"}));

    auto tabs =
        std::dynamic_pointer_cast<car::TabBarTemplate>(unit->interfaceController()->rootTemplate());
    ASSERT_TRUE(tabs);
    ASSERT_EQ(tabs->templates().size(), 3u);
    EXPECT_EQ(tabs->templates()[0], scene->favoritesTab());
    EXPECT_EQ(tabs->templates()[0]->tabTitle(), "My Stuff");
    EXPECT_EQ(tabs->templates()[1]->tabTitle(), "Radio");
    EXPECT_EQ(tabs->templates()[2]->tabTitle(), "Podcasts");
    for (const auto& t : tabs->templates()) EXPECT_TRUE(t->tabImage()) << t->tabTitle();

    unit->disconnect();
    settle();
    EXPECT_FALSE(foundation::UserDefaults::standardUserDefaults().boolForKey("TNRCarUser"));
    EXPECT_FALSE(scene->interfaceController());
    connect();
    EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults().boolForKey("TNRCarUser"));
    EXPECT_EQ(carAnalytics->events, (std::vector<std::string>{"car_connected", "car_connected"}));
}

TEST_F(CarPlaySceneTest, APodcastRowOrArtworkOpensItsEpisodesNewestFirstAndPlaysNothing) {
    auto podcast = station("pod", "The Podcast", true);
    episode(podcast, "old", 5);
    episode(podcast, "undated", std::nullopt);
    episode(podcast, "new", 1);
    episode(podcast, "same-a", 3);
    episode(podcast, "same-b", 3);
    save();
    em->addFavoriteStation("pod", EntityManager::kTypePodcast);
    settle();
    testing::NotificationCounter plays(PlayRequest::PlayNotification);
    connect();
    // My stuff: the favourite podcasts' image row is the third section.
    ASSERT_EQ(rowTexts(*scene->favoritesTab(), 2).size(), 1u);
    ASSERT_TRUE(unit->tapArtwork(2, 0, 0));
    settle();
    auto list = top();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), "The Podcast");
    EXPECT_EQ(rowTexts(*list, 0),
              (std::vector<std::string>{"Episode new", "Episode same-a", "Episode same-b",
                                        "Episode old", "Episode undated"}));
    EXPECT_EQ(recording->count("episodes pod 0 20"), 1u);  // the build asks for fresh ones
    EXPECT_EQ(plays.count, 0);
    ASSERT_TRUE(unit->back());
    settle();
    // The image row's title pushes the favourite podcasts; a podcast row there opens it too.
    ASSERT_TRUE(unit->tapHeader(2, 0));
    settle();
    ASSERT_EQ(top()->title(), "My podcasts");
    ASSERT_TRUE(unit->tapRow(0, 0));
    settle();
    EXPECT_EQ(top()->title(), "The Podcast");
    EXPECT_EQ(plays.count, 0);
}

TEST_F(CarPlaySceneTest, AnEpisodeRowPlaysItsListAndARadioRowPlaysWithoutAList) {
    auto podcast = station("pod", "The Podcast", true);
    auto first = episode(podcast, "e1", 1, "00:30:00");
    auto second = episode(podcast, "e2", 2, "00:20:00");
    markPlayed(first, 10);
    markPlayed(second, 20);
    auto radio = station("radio-a", "Radio A");
    markPlayed(radio, 5);
    save();
    std::vector<Value> infos;
    std::vector<const void*> senders;
    testsupport::ScopedObserver token(foundation::NotificationCenter::defaultCenter(),
                                      PlayRequest::PlayNotification, nullptr,
                                      foundation::NotificationCenter::Delivery::PostingThread,
                                      [&](const foundation::Notification& n) {
                                          infos.push_back(n.userInfo);
                                          senders.push_back(n.sender);
                                      });
    connect();
    // The recently played episodes header row (section 6) pushes its list.
    ASSERT_TRUE(unit->tapRow(6, 0));
    settle();
    ASSERT_EQ(top()->title(), "Recently played episodes");
    ASSERT_TRUE(unit->tapRow(0, 1));
    settle();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(senders[0], scene.get());
    EXPECT_EQ(infos[0]["episodeId"].stringValue(), "e2");
    EXPECT_TRUE(infos[0]["noPrerollAd"].boolValue());
    EXPECT_EQ(infos[0]["station"]["dataSource"]["stationListName"].stringValue(),
              "Recently played episodes");
    // Now playing was pushed first, with the rate button of an episode.
    EXPECT_EQ(unit->interfaceController()->topTemplate(),
              car::NowPlayingTemplate::sharedTemplate());
    ASSERT_EQ(car::NowPlayingTemplate::sharedTemplate()->nowPlayingButtons().size(), 1u);
    EXPECT_STREQ(car::NowPlayingTemplate::sharedTemplate()->nowPlayingButtons()[0]->className(),
                 "NowPlayingPlaybackRateButton");
    ASSERT_TRUE(unit->back());
    ASSERT_TRUE(unit->back());
    settle();
    // A recently played station: its artwork plays it with no list; no buttons for a radio.
    ASSERT_TRUE(unit->tapArtwork(1, 0, 0));
    settle();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[1]["station"]["subdomain"].stringValue(), "radio-a");
    EXPECT_EQ(infos[1]["station"]["dataSource"]["stationListName"].stringValue(), "Radio A");
    EXPECT_TRUE(infos[1]["noPrerollAd"].boolValue());
    EXPECT_TRUE(car::NowPlayingTemplate::sharedTemplate()->nowPlayingButtons().empty());
    // Artwork selection leaves the row started last (the episode's) as it was.
    ASSERT_TRUE(scene->lastPlayedItem());
    EXPECT_EQ(scene->lastPlayedItem()->text(), "Episode e2");
    EXPECT_EQ(scene->lastPlayableMO(), second);
    token.reset();
}

// A download played from the car's downloads list hands the player that list in the order
// shown, newest download first (the one still downloading included), as the store keeps it:
// by the episodes' download dates, with no position written on any episode.
TEST_F(CarPlaySceneTest, ADownloadPlaysWithTheDownloadsInTheirShownOrder) {
    auto podcast = station("pod", "The Podcast", true);
    const std::pair<const char*, double> downloads[] = {
        {"d-old", 100}, {"d-new", 300}, {"d-mid", 200}, {"d-loading", 400}};
    for (const auto& [id, when] : downloads) {
        auto e = episode(podcast, id, 1);
        e->setValueForKey(std::string_view(id) == "d-loading" ? "downloading" : "downloaded",
                          Value(true));
        e->setValueForKey("downloadedDate", Value(foundation::Date::fromTimeIntervalSince1970(when)));
    }
    episode(podcast, "not-downloaded", 1);
    save();
    std::vector<Value> infos;
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), PlayRequest::PlayNotification, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) { infos.push_back(n.userInfo); });
    std::vector<std::string> errors;
    foundation::log::setSink([&](foundation::LogLevel level, std::string_view, std::string_view,
                                 std::string_view message) {
        if (level >= foundation::LogLevel::Error) errors.emplace_back(message);
    });
    connect();
    // The downloads header row (section 4) pushes its list.
    ASSERT_TRUE(unit->tapRow(4, 0));
    settle();
    ASSERT_EQ(top()->title(), "My downloads");
    const std::vector<std::string> shown = {"Episode d-loading", "Episode d-new", "Episode d-mid",
                                            "Episode d-old"};
    ASSERT_EQ(rowTexts(*top(), 0), shown);
    ASSERT_TRUE(unit->tapRow(0, 2));
    settle();
    foundation::log::setSink({});
    token.reset();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0]["episodeId"].stringValue(), "d-mid");
    // The list the player steps through, fetched as the player fetches it.
    const Value source = infos[0]["station"]["dataSource"];
    auto predicate = PlayingInfo::predicateFromValue(source["stationListPredicate"]);
    ASSERT_TRUE(predicate) << source["stationListPredicate"]["format"].stringValue();
    store::FetchRequest request("PodcastEpisode");
    request.setPredicate(*predicate);
    request.setSortDescriptors(
        PlayingInfo::sortDescriptorsFromValue(source["stationListSortDescriptors"]));
    auto fetched = main->executeFetchRequest(request);
    ASSERT_TRUE(fetched.ok()) << fetched.error().description();
    std::vector<std::string> order;
    for (const auto& e : fetched->objects) order.push_back(e->valueForKey("title").stringValue());
    EXPECT_EQ(order, shown);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(CarPlaySceneTest, SelectingASecondRowMovesThePlayingMark) {
    auto a = station("radio-a", "Radio A");
    auto b = station("radio-b", "Radio B");
    stationList("STATIONS_TOP", {a, b});
    save();
    connect();
    ASSERT_TRUE(unit->tapTab(1));
    // The radio tab's last section holds the top list's image row.
    const auto last = scene->radioTab()->sections().size() - 1;
    ASSERT_TRUE(unit->tapHeader(last, 0));
    settle();
    auto list = top();
    ASSERT_EQ(rowTexts(*list, 0), (std::vector<std::string>{"Radio A", "Radio B"}));
    ASSERT_TRUE(unit->tapRow(0, 0));
    settle();
    ASSERT_TRUE(unit->back());
    settle();
    ASSERT_TRUE(unit->tapRow(0, 1));
    settle();
    auto first = std::dynamic_pointer_cast<car::ListItem>(list->sections()[0].items()[0]);
    auto second = std::dynamic_pointer_cast<car::ListItem>(list->sections()[0].items()[1]);
    EXPECT_FALSE(first->isPlaying());
    EXPECT_TRUE(second->isPlaying());
    EXPECT_EQ(scene->lastPlayedItem(), second);
    EXPECT_EQ(scene->lastPlayableMO(), b);
}

TEST_F(CarPlaySceneTest, TheRateButtonStepsThePlayersRate) {
    auto podcast = station("pod", "The Podcast", true);
    auto e = episode(podcast, "e1", 1, "00:30:00");
    markPlayed(e, 1);
    save();
    connect();
    // The continue-listening row plays the last episode.
    ASSERT_TRUE(unit->tapRow(0, 0));
    settle();
    auto& np = *car::NowPlayingTemplate::sharedTemplate();
    ASSERT_EQ(np.nowPlayingButtons().size(), 1u);
    ASSERT_TRUE(unit->tapButton(0));  // reaches the player's rate change without failing
    // A second play while now playing shows is logged and changes nothing on the stack.
    const auto depth = unit->interfaceController()->templates().size();
    scene->play(e, {e}, std::string("List"));
    settle();
    EXPECT_EQ(unit->interfaceController()->templates().size(), depth);
}

TEST_F(CarPlaySceneTest, RebuildingUnderNowPlayingLeavesTheTabBarAlone) {
    connect();
    auto tabs = scene->tabTemplate();
    const auto shown = tabs->templates();
    unit->interfaceController()->pushTemplate(car::NowPlayingTemplate::sharedTemplate(), true);
    settle();
    scene->rebuildTemplates();
    EXPECT_EQ(tabs->templates(), shown);
    EXPECT_NE(scene->favoritesTab(), shown[0]);  // the fields hold the new ones
    ASSERT_TRUE(unit->back());
    settle();
    scene->rebuildTemplates();
    EXPECT_EQ(tabs->templates()[0], scene->favoritesTab());
}

TEST_F(CarPlaySceneTest, SortedEpisodesIsAStrictOrderNewestFirstUndatedLast) {
    auto podcast = station("pod", "P", true);
    std::vector<store::ManagedObjectPtr> made;
    // Many equal dates, which a non-strict order may scramble or worse.
    for (int i = 0; i < 40; ++i)
        made.push_back(episode(podcast, "e" + std::to_string(i),
                               i % 4 == 3 ? std::nullopt : std::optional<double>(i % 3)));
    save();
    auto sorted = CarPlaySceneDelegate::sortedEpisodes(podcast);
    ASSERT_EQ(sorted.size(), 40u);
    bool undated = false;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        auto a = sorted[i - 1]->valueForKey("published"), b = sorted[i]->valueForKey("published");
        if (!a.isDate()) undated = true;
        if (undated) {
            EXPECT_FALSE(b.isDate()) << i;
            continue;
        }
        if (b.isDate()) {
            EXPECT_GE(a.date(), b.date()) << i;
        }
    }
}

TEST_F(CarPlaySceneTest, LogosFallBackWhenMissingOrNotAnImage) {
    auto none = station("none", "");
    auto bad = station("bad", "Bad");
    bad->setValueForKey("logo100x100Data", Value(foundation::Data{'n', 'o', 't'}));
    save();
    auto fallback = CarPlaySceneDelegate::logoImage(nullptr);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->size().width, ui::Image::named("default_station_logo_175")->size().width);
    EXPECT_EQ(CarPlaySceneDelegate::logoImage(bad), fallback);
    EXPECT_EQ(CarPlaySceneDelegate::logoImage(none), fallback);
    // A station without a name still makes a row (empty text), not a crash.
    auto row = scene->listItem(none, {none}, std::nullopt);
    EXPECT_EQ(row->text(), "");
    EXPECT_EQ(row->image(), fallback);
}

}  // namespace
}  // namespace tunora::cartest
