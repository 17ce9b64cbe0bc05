// How the car's tabs and pushed lists follow the catalogue: the tab layouts over different
// stores, debounced section updates, the filled empty section, the now-playing poll and the
// observers across reconnects. All on the virtual clock.
#include "CarTestSupport.h"
#include "carplay/CarPlayNotifications.h"
#include "catalogue/EntityManager.h"
#include "ui/Image.h"

namespace tunora::cartest {
namespace {

using foundation::Value;
namespace N = CarPlayNotification;

// The tests drive the scene in two ways: calling rebuildTemplates directly, or connecting, posting
// a notification and moving the clock. Changed rows are saved before the message goes out. Updates
// are often told apart by object identity, because a rebuilt section holds new row items even
// where the text is the same.
class CarPlayUpdatesTest : public CarTest {
protected:
    // Posts without a sender and settles, so an immediate handler has done its work on return. A
    // debounced one has not: the caller must still advance the clock past 3 s.
    void post(const char* name) {
        foundation::NotificationCenter::defaultCenter().post(name, nullptr);
        settle();
    }
    // Counts the artworks in a section's first row. An absent section, an empty one and a first
    // row of another kind all give 0, so a 0 alone does not say which of these holds.
    std::size_t images(const car::ListTemplate& list, std::size_t section) {
        if (section >= list.sections().size() || list.sections()[section].items().empty()) return 0;
        auto row =
            std::dynamic_pointer_cast<car::ListImageRowItem>(list.sections()[section].items()[0]);
        return row ? row->gridImages().size() : 0;
    }
};

// One store content and the tabs expected from it. Headers are listed by position, with "-" for a
// section that has none: an empty section keeps its place, so the later indexes do not shift.
struct LayoutCase {
    const char* name;
    bool recents, favourites, playedEpisode, emptyHighlight;
    std::vector<std::string> favouriteHeaders;
    std::vector<std::string> radioHeaders;
    std::size_t highlightRows;
};

// Runs without connecting: each case fills the store and rebuilds the templates directly, so no
// debounce has to be waited out.
TEST_F(CarPlayUpdatesTest, TabLayoutsFollowTheStore) {
    const std::vector<LayoutCase> cases = {
        {"empty store",
         false,
         false,
         false,
         false,
         {"-", "-", "My podcasts", "-", "-", "-", "-", "My favourites"},
         {"Local stations", "-", "Highlights", "Top 100 on Tunora Vantra"},
         1},
        {"recents, favourites and a played episode",
         true,
         true,
         true,
         false,
         {"Continue listening", "Recently played stations", "My podcasts", "-", "-", "-", "-",
          "My favourites"},
         {"Local stations", "-", "Highlights", "Top 100 on Tunora Vantra"},
         1},
        {"an empty highlight list is dropped",
         false,
         false,
         false,
         true,
         {"-", "-", "My podcasts", "-", "-", "-", "-", "My favourites"},
         {"Local stations", "-", "Highlights", "Top 100 on Tunora Vantra"},
         1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store content per case: the earlier rows go.
        for (const char* entity : {"Station", "PodcastEpisode", "StationList"})
            for (const auto& o : rowsOnDisk(entity))
                if (auto mine = main->existingObjectWithID(o->objectID()); mine.ok())
                    main->deleteObject(mine.value());
        save();
        // Each case gets its own ids, so whatever was kept for radio-1, its favourite for
        // instance, cannot match radio-2 in the next case.
        const std::string k = std::to_string(n++);
        auto radio = station("radio-" + k, "Radio " + k);
        if (c.recents) markPlayed(radio, 10);
        auto podcast = station("pod-" + k, "Pod " + k, true);
        // The episode exists in every case. Only marking it played may turn the continue-listening
        // placeholder into "Episode e1".
        auto e = episode(podcast, "e" + k, 1, "00:10:00");
        if (c.playedEpisode) markPlayed(e, 5);
        stationList("H1-" + k, {radio}, "First highlights", "highlights", 0);
        // H1 with its one station is always there, so the highlights section shows one row. Were
        // the empty H2 kept, the third case would count two.
        if (c.emptyHighlight) stationList("H2-" + k, {}, "Empty highlights", "highlights", 1);
        save();
        if (c.favourites) {
            em->addFavoriteStation("radio-" + k, EntityManager::kTypeRadio);
            settle();
        }
        scene->rebuildTemplates();
        // Whole vectors are compared, so a missing, extra or moved section fails even when the
        // remaining headers are right.
        EXPECT_EQ(sectionHeaders(*scene->favoritesTab()), c.favouriteHeaders);
        EXPECT_EQ(sectionHeaders(*scene->radioTab()), c.radioHeaders);
        // The continue-listening row: the episode, or the placeholder.
        EXPECT_EQ(
            rowTexts(*scene->favoritesTab(), 0),
            std::vector<std::string>{c.playedEpisode ? "Episode e" + k : "Continue listening"});
        EXPECT_EQ(rowTexts(*scene->favoritesTab(), 1).size(), c.recents ? 1u : 0u);
        // No favourite: a placeholder row with the show-all text.
        auto last = scene->favoritesTab()->sections().back().items();
        ASSERT_EQ(last.size(), 1u);
        // The section has one row either way, so its class decides: artwork for a favourite, a
        // plain item for the placeholder.
        EXPECT_STREQ(last[0]->className(), c.favourites ? "ListImageRowItem" : "ListItem");
        EXPECT_EQ(rowTexts(*scene->radioTab(), 2).size(), c.highlightRows);
    }
}

// Reuse is checked by comparing image pointers, not looks: a logo decoded again would have the
// same pixels but be another object.
TEST_F(CarPlayUpdatesTest, ARebuiltRowDecodesOnlyTheLogosThatChanged) {
    // Logos of one colour each, as PNG bytes.
    auto logo = [](ui::Color color) {
        auto image = std::make_shared<ui::Image>(30, 30);
        // Packs opaque ARGB. Red {1, 0, 0, 1} gives 255 << 16, hence 0xffff0000. The shifts bind
        // tighter than the ors, so no further brackets are needed.
        const auto argb = 0xff000000u | std::uint32_t(color.r * 255) << 16 |
                          std::uint32_t(color.g * 255) << 8 | std::uint32_t(color.b * 255);
        std::fill(image->pixels(), image->pixels() + 30 * 30, argb);
        auto png = image->pngData();
        // ASSERT_TRUE would not compile in a lambda that returns a value, so a failed encoding is
        // reported here and empty data is returned instead.
        EXPECT_TRUE(png.ok());
        return Value(png.ok() ? png.value() : foundation::Data{});
    };
    const std::vector<ui::Color> colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    std::vector<store::ManagedObjectPtr> stations;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        stations.push_back(station("radio-" + std::to_string(i), "Radio"));
        stations.back()->setValueForKey("logo300x300Data", logo(colors[i]));
    }
    auto top = stationList("STATIONS_TOP", stations);
    save();
    connect();
    // Reads the row from the tab on each call, because an update replaces it. A missing row or one
    // of another kind gives an empty vector, which the size assertions catch before any index is
    // used.
    auto topRow = [&] {
        const auto& items = scene->radioTab()->sections().back().items();
        auto row =
            items.empty() ? nullptr : std::dynamic_pointer_cast<car::ListImageRowItem>(items[0]);
        return row ? row->gridImages() : std::vector<std::shared_ptr<ui::Image>>{};
    };
    // Holding these pointers also keeps the images alive, so a newly decoded one cannot take an
    // old address and pass for a reused image.
    const auto first = topRow();
    ASSERT_EQ(first.size(), 3u);
    for (std::size_t i = 0; i < colors.size(); ++i)
        EXPECT_EQ(first[i]->pixelColor(15, 15), colors[i]) << i;

    // The list saved again with the same logos: the rebuilt row shows the images it had.
    top->setValueForKey(
        "stations", std::vector<store::ManagedObjectPtr>{stations[2], stations[0], stations[1]});
    save();
    post(N::RadioTop100Update);
    advance(3.5);
    const auto second = topRow();
    ASSERT_EQ(second.size(), 3u);
    // The saved order is now stations 2, 0, 1, so the first artwork must be the very object that
    // was third before, and so on.
    EXPECT_EQ(second[0], first[2]);
    EXPECT_EQ(second[1], first[0]);
    EXPECT_EQ(second[2], first[1]);

    // A logo that changed is decoded anew; a station whose logo bytes equal another's shares
    // its image.
    stations[0]->setValueForKey("logo300x300Data", logo({1, 1, 0, 1}));
    // Station 1 takes on the blue logo of station 2, encoded separately. Sharing therefore has to
    // come from equal bytes, not from the same station or the same data object.
    stations[1]->setValueForKey("logo300x300Data", logo(colors[2]));
    save();
    post(N::RadioTop100Update);
    advance(3.5);
    const auto third = topRow();
    ASSERT_EQ(third.size(), 3u);
    // The list order is still 2, 0, 1: station 2 is unchanged, station 0 went from red to yellow
    // and needs a new image, and station 1 now shares the blue one.
    EXPECT_EQ(third[0], first[2]);
    EXPECT_NE(third[1], first[0]);
    EXPECT_EQ(third[1]->pixelColor(15, 15), (ui::Color{1, 1, 0, 1}));
    EXPECT_EQ(third[2], first[2]);
}

// Timeline of the first part: the radio message goes out at 0 s and is due at 3, the podcast
// message at 1 s and is due at 4. The checks fall at 2.9, 3.1 and 4.1 s.
TEST_F(CarPlayUpdatesTest, EachMessageIsDebouncedOnItsOwn) {
    auto a = station("radio-a", "Radio A");
    auto pa = station("pod-a", "Pod A", true);
    auto top = stationList("STATIONS_TOP", {a});
    auto podTop = stationList("PODCASTS_TOP", {pa});
    save();
    connect();
    const auto radioTop = scene->radioTab()->sections().size() - 1;
    ASSERT_EQ(images(*scene->radioTab(), radioTop), 1u);
    ASSERT_EQ(images(*scene->podcastTab(), 2), 1u);
    top->setValueForKey("stations",
                        std::vector<store::ManagedObjectPtr>{a, station("radio-b", "B")});
    podTop->setValueForKey(
        "stations", std::vector<store::ManagedObjectPtr>{pa, station("pod-b", "Pod B", true)});
    // Both lists are changed and saved before the first message, so a tab still showing one image
    // is waiting for its own update, not for data.
    save();
    post(N::RadioTop100Update);
    advance(1);
    post(N::PodcastTop100Update);
    advance(1.9);
    EXPECT_EQ(images(*scene->radioTab(), radioTop), 1u);  // nothing before 3 s
    advance(0.2);
    EXPECT_EQ(images(*scene->radioTab(), radioTop), 2u);
    EXPECT_EQ(images(*scene->podcastTab(), 2), 1u);
    advance(1);
    // Both sections were rebuilt: a later message does not drop an earlier one.
    EXPECT_EQ(images(*scene->radioTab(), radioTop), 2u);
    EXPECT_EQ(images(*scene->podcastTab(), 2), 2u);
    // A burst of one message gives one update, 3 s after the last.
    post(N::FavoritesUpdated);
    advance(2);
    post(N::FavoritesUpdated);
    em->addFavoriteStation("radio-a", EntityManager::kTypeRadio);
    settle();
    // Now 4 s after the first message of the burst and 2 s after the second. Had the second not
    // restarted the wait, the favourite would already show; it is due at 5 s and checked at 5.2.
    advance(2);
    EXPECT_STREQ(scene->favoritesTab()->sections().back().items()[0]->className(), "ListItem");
    advance(1.2);
    EXPECT_STREQ(scene->favoritesTab()->sections().back().items()[0]->className(),
                 "ListImageRowItem");
}

TEST_F(CarPlayUpdatesTest, ASectionBuiltEmptyIsFilledByALaterUpdate) {
    connect();
    ASSERT_TRUE(rowTexts(*scene->favoritesTab(), 1).empty());
    EXPECT_FALSE(scene->favoritesTab()->sections()[1].header());
    auto radio = station("radio-a", "Radio A");
    markPlayed(radio, 1);
    save();
    post(N::LastPlayedUpdate);  // at once, no delay
    ASSERT_EQ(images(*scene->favoritesTab(), 1), 1u);
    EXPECT_EQ(scene->favoritesTab()->sections()[1].header().value_or(""),
              "Recently played stations");
    // Still eight sections: the update fills the empty one in place. Adding a section instead
    // would shift the fixed indexes of those after it.
    EXPECT_EQ(scene->favoritesTab()->sections().size(), 8u);
    // Found again by its row from now on.
    post(N::StreamStatusChanged);
    EXPECT_EQ(images(*scene->favoritesTab(), 1), 1u);
    // The ad-free section the same way, with the stored headline.
    foundation::UserDefaults::standardUserDefaults().setObject(
        Value::dictionary({{"headline", Value("Without ads")}}), "AdfreeRadios");
    // The list and the stored headline go by the same name. The headline becomes the section's
    // header, which is absent while the section is empty.
    stationList("AdfreeRadios", {radio});
    save();
    post(N::AddfreeRadiosUpdated);
    advance(3.1);
    EXPECT_EQ(images(*scene->radioTab(), 1), 1u);
    EXPECT_EQ(scene->radioTab()->sections()[1].header().value_or(""), "Without ads");
}

TEST_F(CarPlayUpdatesTest, IgnoredNotificationsLeaveTheListsAndUpdatesRunUnderNowPlaying) {
    connect();
    // A rebuild would put a new item here, so the same pointer afterwards shows that the section
    // was not touched.
    const auto before = scene->favoritesTab()->sections()[0].items()[0];
    for (const char* name : {N::StationChanged, N::InageSaved, N::DynamicGroupUpdate}) post(name);
    // Longer than the 3 s debounce, so a delayed update would have shown up by now as well.
    advance(4);
    EXPECT_EQ(scene->favoritesTab()->sections()[0].items()[0], before);
    unit->interfaceController()->pushTemplate(car::NowPlayingTemplate::sharedTemplate(), true);
    settle();
    auto radio = station("radio-a", "Radio A");
    markPlayed(radio, 1);
    save();
    post(N::LastPlayedUpdate);
    EXPECT_EQ(images(*scene->favoritesTab(), 1), 1u);
}

// Two items must show the new position: the one started from the car, which the scene still holds,
// and the one that replaces it when the section is rebuilt.
TEST_F(CarPlayUpdatesTest, APositionUpdateMovesTheCarStartedEpisodesProgress) {
    auto podcast = station("pod", "Pod", true);
    auto e = episode(podcast, "e1", 1, "00:10:00");
    markPlayed(e, 1);
    save();
    connect();
    post(N::PlaybackPositionUpdate);  // nothing started from the car: nothing happens
    auto row =
        std::dynamic_pointer_cast<car::ListItem>(scene->favoritesTab()->sections()[0].items()[0]);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->playbackProgress(), 0);
    ASSERT_TRUE(unit->tapRow(0, 0));
    settle();
    // The position is in seconds: 150 of the episode's 600 (00:10:00) gives a progress of 0.25.
    e->setValueForKey("lastPlayedPosition", Value(150.0));
    save();
    post(N::PlaybackPositionUpdate);
    EXPECT_DOUBLE_EQ(scene->lastPlayedItem()->playbackProgress(), 0.25);
    auto rebuilt =
        std::dynamic_pointer_cast<car::ListItem>(scene->favoritesTab()->sections()[0].items()[0]);
    EXPECT_NE(rebuilt, row);
    EXPECT_DOUBLE_EQ(rebuilt->playbackProgress(), 0.25);
}

TEST_F(CarPlayUpdatesTest, ThePollAsksAtOnceEveryTenSecondsAndEndsAtTheTabBarAndAtDisconnect) {
    auto a = station("radio-a", "Radio A");
    auto b = station("radio-b", "Radio B");
    stationList("STATIONS_TOP", {a, b});
    save();
    connect();
    ASSERT_TRUE(unit->tapTab(1));
    const auto last = scene->radioTab()->sections().size() - 1;
    // Drops what connecting and changing tab recorded, so the counts below start with the opening
    // of the list.
    recording->clear();
    ASSERT_TRUE(unit->tapHeader(last, 0));
    settle();
    EXPECT_EQ(recording->count("nowPlaying radio-a,radio-b"), 1u);  // at once
    // Counted from the opening, the checks fall at 9.9, 10.1 and 20.1 s: one request at once, then
    // one more after each full ten seconds.
    advance(9.9);
    EXPECT_EQ(recording->count("nowPlaying"), 1u);
    advance(0.2);
    EXPECT_EQ(recording->count("nowPlaying"), 2u);
    advance(10);
    EXPECT_EQ(recording->count("nowPlaying"), 3u);
    // A new now-playing title reaches the pushed list's rows.
    auto pushed = top();
    a->setValueForKey("nowPlaying", Value("Song A"));
    save();
    post(N::NowPlayingSaved);
    auto row = std::dynamic_pointer_cast<car::ListItem>(pushed->sections()[0].items()[0]);
    EXPECT_EQ(row->detailText().value_or(""), "Song A");
    EXPECT_EQ(unit->interfaceController()->topTemplate(), pushed);  // same template, same place

    ASSERT_TRUE(unit->back());
    settle();
    EXPECT_FALSE(scene->radioTimer());
    EXPECT_FALSE(scene->hasNowPlayingObserver());
    post(N::NowPlayingSaved);  // no refresh restarts the poll for the list that went
    EXPECT_FALSE(scene->radioTimer());
    // Time for three more ticks, so a poll still running would raise the count above 3.
    advance(30);
    EXPECT_EQ(recording->count("nowPlaying"), 3u);

    ASSERT_TRUE(unit->tapHeader(last, 0));
    settle();
    EXPECT_EQ(recording->count("nowPlaying"), 4u);
    // Disconnects with the list still open, so here the poll has to be ended by the disconnect
    // itself and not by a return to the tab bar.
    unit->disconnect();
    settle();
    advance(30);
    EXPECT_EQ(recording->count("nowPlaying"), 4u);
    EXPECT_FALSE(scene->radioTimer());
}

// Observers left over from the three earlier connections would each repeat the requests, so the
// later comparison of the whole recording would find extra calls.
TEST_F(CarPlayUpdatesTest, AfterReconnectsEachNotificationIsHandledOnce) {
    for (int i = 0; i < 3; ++i) {
        connect();
        unit->disconnect();
        settle();
    }
    // Disconnected: nothing handled.
    recording->clear();
    post(N::LocationUpdate);
    EXPECT_EQ(recording->count("local"), 0u);
    connect();
    // Connecting itself requests the local lists, so those calls are cleared before the message's
    // own are checked.
    recording->clear();
    post(N::LocationUpdate);
    EXPECT_EQ(recording->snapshot(), (std::vector<std::string>{"local", "localPodcasts"}));
    // A pending update does not outlive the disconnect.
    auto a = station("radio-a", "Radio A");
    stationList("STATIONS_TOP", {a});
    save();
    post(N::RadioTop100Update);
    // A copy, taken after the message and before the disconnect. The 4 s that follow exceed the
    // debounce, so an update that survived would have replaced the last section's item.
    const auto before = scene->radioTab()->sections();
    unit->disconnect();
    settle();
    advance(4);
    EXPECT_EQ(scene->radioTab()->sections().back().items()[0], before.back().items()[0]);
}

}  // namespace
}  // namespace tunora::cartest
