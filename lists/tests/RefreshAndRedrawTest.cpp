// Refresh intervals, the debounced now-playing poll and its ends, and the redraw gates, on
// virtual time.
#include "../../toolkit/tests/SnapshotCompare.h"
#include "ListTestSupport.h"
#include "foundation/NotificationCenter.h"
#include "lists/StationListCell.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/Renderer.h"

namespace tunora::liststest {
namespace {

using foundation::Value;

class RefreshTest : public ListTest {
protected:
    void advance(double seconds) {
        foundation::RunLoop::main().advance(seconds);
        foundation::RunLoop::main().runUntilIdle();
    }
    // A station module that polls titles, shown and active.
    std::shared_ptr<PlayableTableVC> pollingModule() {
        auto module = stationList(stations(3));
        module->setNeedsNowPlaying(true);
        return show(module);
    }
    std::size_t polls() { return recording->count("nowPlaying"); }
};

TEST_F(RefreshTest, AFillingPlaylistRefreshesEveryThreeSecondsForFourCyclesThenEveryMinute) {
    auto playlist = station("playlist", "Playlist", true);
    std::vector<store::ManagedObjectPtr> podcasts, episodes;
    for (int i = 0; i < 5; ++i) podcasts.push_back(station("p" + std::to_string(i), "P", true));
    for (int i = 0; i < 3; ++i) {
        auto e = main->insertNewObjectForEntityForName("PodcastEpisode");
        e->setValueForKey("id", Value("e" + std::to_string(i)));
        episodes.push_back(e);
    }
    playlist->setValueForKey("playlistPodcasts", podcasts);
    playlist->setValueForKey("playlistEpisodes", episodes);
    save();
    int fetches = 0;
    auto module = PlayableTableVC::instantiate();
    module->setModuleListType(18);
    module->setModuleContentType(3);
    module->setIsPlaylist(true);
    module->setPlaylistPodcastMO(playlist);
    module->setFetchServerDataBlock([&] { ++fetches; });
    show(module);
    EXPECT_EQ(fetches, 1) << "once on coming to the foreground";
    EXPECT_EQ(module->refreshInterval(), 3);
    // Four cycles of 3 s, then the interval is a minute.
    for (int cycle = 1; cycle <= 4; ++cycle) {
        advance(3);
        EXPECT_EQ(fetches, 1 + cycle) << cycle;
    }
    EXPECT_EQ(module->refreshInterval(), 60);
    advance(59);
    EXPECT_EQ(fetches, 5);
    advance(1);
    EXPECT_EQ(fetches, 6);

    // Once every podcast has an episode, it is a minute from the start.
    for (int i = 3; i < 5; ++i) {
        auto e = main->insertNewObjectForEntityForName("PodcastEpisode");
        e->setValueForKey("id", Value("e" + std::to_string(i)));
        episodes.push_back(e);
    }
    playlist->setValueForKey("playlistEpisodes", episodes);
    module->enteringForeground();
    EXPECT_EQ(module->refreshInterval(), 60);
}

TEST_F(RefreshTest, DebouncedRestartsStartOneTimerTwoSecondsAfterTheLast) {
    auto module = pollingModule();
    advance(3);
    const auto start = polls();
    ASSERT_EQ(start, 1u) << "the activation's restart polled once";
    module->debouncedRestartNowPlayingTimer();
    advance(0.4);
    module->debouncedRestartNowPlayingTimer();
    advance(0.4);
    module->debouncedRestartNowPlayingTimer();
    advance(1.9);
    EXPECT_EQ(polls(), start);
    advance(0.2);
    EXPECT_EQ(polls(), start + 1) << "the first poll at once";
    EXPECT_EQ(recording->snapshot().back(), "nowPlaying station-0,station-1,station-2");
    advance(30);
    EXPECT_EQ(polls(), start + 2) << "then every 30 s, one timer";
}

// Hidden, deactivated or sent to the background within the debounce: no poll after.
TEST_F(RefreshTest, AModuleLeftWithinTheDebounceNeverPollsAgain) {
    struct Case {
        const char* label;
        std::function<void(PlayableTableVC&, ListTest&)> leave;
    };
    const Case cases[] = {
        {"deactivated", [](PlayableTableVC& m, ListTest&) { m.deactivateController(); }},
        {"backgrounded",
         [](PlayableTableVC&, ListTest&) {
             foundation::NotificationCenter::defaultCenter().post(
                 "UIApplicationDidEnterBackgroundNotification");
         }},
        {"hidden by a pushed screen",
         [](PlayableTableVC& m, ListTest&) {
             m.navigationController()->pushViewController(std::make_shared<ui::ViewController>(),
                                                          false);
         }},
    };
    for (const auto& c : cases) {
        auto module = pollingModule();
        advance(3);
        module->debouncedRestartNowPlayingTimer();  // as the end of a scroll does
        advance(1);
        c.leave(*module, *this);
        const auto before = polls();
        advance(120);
        EXPECT_EQ(polls(), before) << c.label;
        window->setRootViewController(nullptr);
        nav.reset();
        settle();
    }
}

TEST_F(RefreshTest, AnEditingTableSendsNoTitleRequests) {
    auto module = pollingModule();
    advance(3);
    module->setEditingMode(true);
    const auto before = polls();
    module->nowPlayingTimerAction();
    advance(60);
    EXPECT_EQ(polls(), before);
}

TEST_F(RefreshTest, AnEmptyStationModulePollsOnceRowsAppear) {
    auto module = stationList({});
    module->setNeedsNowPlaying(true);
    show(module);
    advance(5);
    EXPECT_EQ(polls(), 0u);
    module->setPlayableElements(PlayableElements(stations(2)));
    module->updateGUI();
    advance(1.1);
    EXPECT_EQ(polls(), 1u);
}

// Minutes of an empty list: the 30 s timer, foregrounds and the ends of scrolls each check for
// rows, and all of them share the one pending re-check, so rows bring one request, not one per
// check made while the list was empty.
TEST_F(RefreshTest, AnEmptyStationListKeepsOneRecheckThroughMinutesOfRestarts) {
    auto module = stationList({});
    module->setNeedsNowPlaying(true);
    show(module);
    for (int minute = 0; minute < 4; ++minute) {
        foundation::NotificationCenter::defaultCenter().post(
            "UIApplicationWillEnterForegroundNotification");
        advance(17);
        module->debouncedRestartNowPlayingTimer();  // the end of a scroll, a search update
        advance(43);
    }
    EXPECT_EQ(polls(), 0u) << "nothing to ask for while empty";
    // The last restart: its timer's next poll is 30 s after it.
    module->debouncedRestartNowPlayingTimer();
    advance(2.5);
    module->setPlayableElements(PlayableElements(stations(2)));
    module->updateGUI();
    advance(1.1);
    EXPECT_EQ(polls(), 1u) << "rows bring one request";
    advance(20);
    EXPECT_EQ(polls(), 1u) << "and nothing more before the timer's next poll";
    advance(10);
    EXPECT_EQ(polls(), 2u) << "which comes on time";
}

// Deactivation ends the re-check: a hidden list whose rows arrive asks for nothing, and its
// next activation polls once.
TEST_F(RefreshTest, ADeactivatedEmptyStationListStopsRechecking) {
    auto module = stationList({});
    module->setNeedsNowPlaying(true);
    show(module);
    advance(95);
    module->deactivateController();
    advance(30);
    module->setPlayableElements(PlayableElements(stations(2)));
    module->tableView().reloadData();  // as a layout pass of the hidden table would
    settle();
    ASSERT_EQ(module->tableView().numberOfRowsInSection(0), 2);
    advance(120);
    EXPECT_EQ(polls(), 0u) << "a deactivated list sends nothing";
    module->activateController();
    advance(2.1);
    EXPECT_EQ(polls(), 1u) << "the activation's restart polls once";
    advance(20);
    EXPECT_EQ(polls(), 1u);
}

// A poll's new titles reload the lists that show those stations; the other lists on the page
// keep their rows as drawn. Rows handed to the list without a reload tell whether it reloaded.
TEST_F(RefreshTest, NewTitlesReloadOnlyTheListsShowingTheirStations) {
    auto rows = stations(4);
    auto module = pollingModule();
    auto& table = module->tableView();
    ASSERT_EQ(table.numberOfRowsInSection(0), 3);
    module->setPlayableElements(PlayableElements(rows));
    auto announce = [&](std::vector<std::string> ids) {
        foundation::Array moved;
        for (auto& id : ids) moved.emplace_back(id);
        foundation::NotificationCenter::defaultCenter().post(
            "NowPlayingSaved", nullptr, Value::dictionary({{"stationIds", Value(moved)}}));
        settle();
    };
    announce({"elsewhere-1", "elsewhere-2"});
    EXPECT_EQ(table.numberOfRowsInSection(0), 3) << "no station of this list changed";
    announce({"elsewhere-1", "station-2"});
    EXPECT_EQ(table.numberOfRowsInSection(0), 4) << "one of its stations has a new title";
}

// A new title for one station reloads its list, and only that station's row draws anew: the
// other rows keep their cells, and their texts and logos are not drawn again.
TEST_F(RefreshTest, ANewTitleDrawsOnlyItsOwnRowAgain) {
    auto rows = stations(5);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i]->setValueForKey("country", Value("Germany"));
        rows[i]->setValueForKey("nowPlaying", Value("Artist - Song " + std::to_string(i)));
    }
    save();
    auto module = stationList(rows);
    module->setNeedsNowPlaying(true);
    show(module);
    auto& table = module->tableView();
    ASSERT_EQ(table.numberOfRowsInSection(0), 5);
    struct Shown {
        ui::TableViewCell::Ptr cell;
        std::vector<std::pair<const ui::View*, std::uint64_t>> drawn;
    };
    auto contentOf = [](StationListCell& c) -> std::vector<const ui::View*> {
        return {&c.titleLabel(), &c.detailsLabel(), &c.songLabel(), &c.logo()};
    };
    std::vector<Shown> before;
    for (long i = 0; i < 5; ++i) {
        auto cell = table.cellForRowAtIndexPath({0, i});
        auto* station = dynamic_cast<StationListCell*>(cell.get());
        ASSERT_TRUE(station);
        Shown shown{cell, {}};
        for (auto* v : contentOf(*station)) shown.drawn.emplace_back(v, v->layer()->contentVersion());
        before.push_back(shown);
    }
    rows[2]->setValueForKey("nowPlaying", Value("Artist - The Next Song"));
    save();
    foundation::NotificationCenter::defaultCenter().post(
        "NowPlayingSaved", nullptr,
        Value::dictionary({{"stationIds", Value(foundation::Array{Value("station-2")})}}));
    settle();
    module->view()->layoutIfNeeded();
    for (long i = 0; i < 5; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        auto cell = table.cellForRowAtIndexPath({0, i});
        ASSERT_EQ(cell.get(), before[i].cell.get());
        auto& station = dynamic_cast<StationListCell&>(*cell);
        if (i == 2) {
            EXPECT_EQ(station.songLabel().text(), "Artist - The Next Song");
            EXPECT_GT(station.songLabel().layer()->contentVersion(), before[i].drawn[2].second);
            continue;
        }
        for (auto& [view, version] : before[i].drawn)
            EXPECT_EQ(view->layer()->contentVersion(), version) << view->className();
    }
}

// What the window draws again for a new title: the song line of its station's row and nothing
// else (not the table's area, not the row's background or icons), in a long list and in a
// short one under its header.
TEST_F(RefreshTest, ANewTitleRepaintsOnlyItsOwnSongLine) {
    for (bool longVersion : {true, false}) {
        SCOPED_TRACE(longVersion ? "long list" : "short list with a header");
        auto rows = stations(5, longVersion ? "long" : "short");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i]->setValueForKey("country", Value("Germany"));
            rows[i]->setValueForKey("nowPlaying", Value("Artist - Song " + std::to_string(i)));
        }
        save();
        auto module = stationList(rows);
        module->setIsLongVersion(longVersion);
        module->setNeedsNowPlaying(true);
        show(module);
        auto& table = module->tableView();
        ASSERT_EQ(table.numberOfRowsInSection(0), 5);
        if (!longVersion) ASSERT_TRUE(table.headerViewForSection(0));
        ui::Renderer renderer(2);
        auto render = [&] {
            window->layoutIfNeeded();
            renderer.render(*window);
            return renderer.lastDamage();
        };
        render();
        ASSERT_TRUE(render().isEmpty()) << "nothing changed";

        const std::string id = rows[2]->valueForKey("subdomain").string();
        rows[2]->setValueForKey("nowPlaying", Value("Artist - The Next Song"));
        save();
        foundation::NotificationCenter::defaultCenter().post(
            "NowPlayingSaved", nullptr,
            Value::dictionary({{"stationIds", Value(foundation::Array{Value(id)})}}));
        settle();
        const ui::Rect damage = render();
        auto* row = dynamic_cast<StationListCell*>(table.cellForRowAtIndexPath({0, 2}).get());
        ASSERT_TRUE(row);
        ASSERT_EQ(row->songLabel().text(), "Artist - The Next Song");
        // The label's area, a point around it and out to whole pixels.
        const ui::Rect song =
            row->songLabel().convertRectToView(row->songLabel().bounds(), window.get());
        const ui::Rect allowed = song.insetBy(-1.5, -1.5);
        EXPECT_FALSE(damage.isEmpty());
        EXPECT_EQ(damage.unionWith(allowed), allowed)
            << "drawn again: " << damage.origin.x << "," << damage.origin.y << " "
            << damage.size.width << "x" << damage.size.height << "; the song line: "
            << song.origin.x << "," << song.origin.y << " " << song.size.width << "x"
            << song.size.height;
        EXPECT_TRUE(render().isEmpty()) << "the frame after draws nothing";
        // What the frame shows is what a full drawing of the window shows.
        auto frame = renderer.render(*window);
        auto full = ui::Renderer(2).render(*window);
        ASSERT_EQ(frame->pixelWidth(), full->pixelWidth());
        ASSERT_EQ(frame->pixelHeight(), full->pixelHeight());
        EXPECT_EQ(tunora::testing::meanPixelDifference(*frame, *full), 0);
        window->setRootViewController(nullptr);
        nav.reset();
        settle();
    }
}

// A list's reload that brings back what it shows (a refresh answer with nothing new) draws
// nothing again, for station, podcast and episode rows with their icons.
TEST_F(RefreshTest, AReloadOfUnchangedRowsDrawsNothing) {
    ui::Image::setResourceDirectories({std::string(TUNORA_RESOURCES_DIR) + "/images"});
    struct Case {
        const char* label;
        long long contentType;
    };
    for (const Case& c : {Case{"stations", 1}, Case{"podcasts", 2}, Case{"episodes", 3}}) {
        SCOPED_TRACE(c.label);
        std::vector<store::ManagedObjectPtr> rows;
        auto podcast = station(std::string(c.label) + "-podcast", "Podcast", true);
        for (int i = 0; i < 4; ++i) {
            const std::string n = std::to_string(i);
            if (c.contentType == 3) {
                auto e = main->insertNewObjectForEntityForName("PodcastEpisode");
                e->setValueForKey("id", Value(std::string(c.label) + n));
                e->setValueForKey("title", Value("Episode " + n));
                e->setValueForKey("duration", Value("10:00"));
                e->setValueForKey("station", podcast);
                // A stored episode shows its download mark at the animation's last frame.
                e->setValueForKey("downloaded", Value(i % 2 == 1));
                rows.push_back(e);
            } else {
                auto r = station(std::string(c.label) + "-" + n, "Row " + n, c.contentType == 2);
                r->setValueForKey("country", Value("Germany"));
                r->setValueForKey("nowPlaying", Value("Artist - Song " + n));
                rows.push_back(r);
            }
        }
        save();
        auto module = stationList(rows);
        module->setModuleContentType(c.contentType);
        module->setIsLongVersion(false);
        show(module);
        ASSERT_EQ(module->tableView().numberOfRowsInSection(0), 4);
        ui::Renderer renderer(2);
        auto render = [&] {
            window->layoutIfNeeded();
            renderer.render(*window);
            return renderer.lastDamage();
        };
        // A row's first reuse gives its progress bar round ends: a first reload settles that.
        module->updateGUI();
        settle();
        render();
        ASSERT_TRUE(render().isEmpty()) << "nothing changed";
        std::vector<std::pair<ui::View*, ui::View*>> backgrounds;
        for (auto& cell : module->tableView().visibleCells())
            backgrounds.emplace_back(cell->backgroundView().get(),
                                     cell->selectedBackgroundView().get());
        module->setPlayableElements(PlayableElements(rows));
        module->updateGUI();
        settle();
        const ui::Rect damage = render();
        EXPECT_TRUE(damage.isEmpty()) << "drawn again: " << damage.origin.x << ","
                                      << damage.origin.y << " " << damage.size.width << "x"
                                      << damage.size.height;
        // No new background views either (each would be a view made and dropped per fill).
        const auto cells = module->tableView().visibleCells();
        ASSERT_EQ(cells.size(), backgrounds.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i]->backgroundView().get(), backgrounds[i].first) << i;
            EXPECT_EQ(cells[i]->selectedBackgroundView().get(), backgrounds[i].second) << i;
        }
        window->setRootViewController(nullptr);
        nav.reset();
        settle();
    }
    ui::Image::setResourceDirectories({});
}

TEST_F(RefreshTest, AReloadWhileScrollingIsDroppedOnAFastDeviceAndMadeUpAfter) {
    auto rows = stations(6);
    auto module = show(stationList({rows.begin(), rows.begin() + 3}));
    auto& table = module->tableView();
    ASSERT_EQ(table.numberOfRowsInSection(0), 3);
    module->scrollViewWillBeginDragging(table);
    module->setPlayableElements(PlayableElements(rows));
    module->updateGUI();
    settle();
    EXPECT_TRUE(module->tableDidSkipReload());
    EXPECT_EQ(table.numberOfRowsInSection(0), 3);
    module->scrollViewDidEndDragging(table, false);
    settle();
    EXPECT_FALSE(module->tableDidSkipReload());
    EXPECT_EQ(table.numberOfRowsInSection(0), 6);
}

TEST_F(RefreshTest, ASlowDeviceReloadsWhileScrolling) {
    setFastDevice(false);
    auto rows = stations(6);
    auto module = show(stationList({rows.begin(), rows.begin() + 3}));
    auto& table = module->tableView();
    module->scrollViewWillBeginDragging(table);
    module->setPlayableElements(PlayableElements(rows));
    module->updateGUI();
    EXPECT_FALSE(module->tableDidSkipReload());
    EXPECT_EQ(table.numberOfRowsInSection(0), 6);
}

TEST_F(RefreshTest, WhileAStreamLoadsOnlyTheFirstRedrawGoesThrough) {
    auto rows = stations(6);
    auto module = show(stationList({rows.begin(), rows.begin() + 2}));
    auto& table = module->tableView();
    streamStatus = 1;
    module->setPlayableElements(PlayableElements({rows.begin(), rows.begin() + 3}));
    module->updateGUI();
    settle();
    EXPECT_EQ(table.numberOfRowsInSection(0), 3);
    module->setPlayableElements(PlayableElements({rows.begin(), rows.begin() + 4}));
    module->updateGUI();
    settle();
    EXPECT_EQ(table.numberOfRowsInSection(0), 3) << "dropped while loading";
    streamStatus = 2;
    module->updateGUI();
    settle();
    EXPECT_EQ(table.numberOfRowsInSection(0), 4) << "made up once loading ended";
}

TEST_F(RefreshTest, ARefreshCycleOfAnEmptySystemNameListResetsItsThrottleFirst) {
    int fetches = 0;
    auto module = stationList({});
    module->setSystemName("EMPTY_LIST");
    module->setFetchServerDataBlock([&] { ++fetches; });
    show(module);
    advance(60);
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(recording->count("resetThrottling EMPTY_LIST"), 1u);
}

}  // namespace
}  // namespace tunora::liststest
