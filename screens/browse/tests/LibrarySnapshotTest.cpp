// What the library lists and the episode table look like, light and dark, compared with
// reviewed references.
#include "../../../toolkit/tests/SnapshotCompare.h"
#include "BrowseTestSupport.h"
#include "catalogue/EntityManager.h"
#include "lists/PlayableTableVC.h"
#include "screens/browse/MyDownloadedEpisodesVC.h"
#include "screens/browse/MyFavoritePodcastsVC.h"
#include "screens/browse/MyFavoriteStationsVC.h"
#include "screens/browse/PodcastEpisodeTableViewCell.h"
#include "screens/browse/PodcastEpisodesTableViewController.h"
#include "store/ManagedObjectContext.h"
#include "ui/NavigationController.h"
#include "ui/Renderer.h"
#include "ui/TableView.h"

namespace tunora::browsetest {
namespace {

using foundation::Value;

// Draws library screens in a 390 by 700 window and compares each picture with a reference, once
// light and once dark. A test inserts what it needs into the shared context, saves, hands a screen
// to showInNavigation and ends in expectLooks. The bool parameter picks the style and the suffix
// of the reference name, so a new picture needs two references.
class LibrarySnapshotTest : public BrowseTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        PlayableTableVC::registerScenes();
        // The cache is static and outlives a test; cleared here, it cannot carry a logo from one
        // test's picture into another's.
        PlayableTableVC::clearStationLogoCache();
        PlayableTableVC::setStreamStatusSourceForTesting([] { return 0u; });
    }
    void TearDown() override {
        // nav is still null when a test stopped at an ASSERT before showing its screen, as
        // TearDown runs then too. The screens are released before settle, so that what they leave
        // on the run loop is done while the base fixture still stands.
        if (nav) nav->setViewControllers({}, false);
        window->setRootViewController(nullptr);
        nav.reset();
        settle();
        PlayableTableVC::setStreamStatusSourceForTesting(nullptr);
        BrowseTest::TearDown();
    }
    bool dark() const { return GetParam(); }
    void showInNavigation(const ui::ViewController::Ptr& screen) {
        window = ui::Window::create({0, 0, 390, 700});
        // Set before the screen is attached, so that its first layout already has the style under
        // test.
        window->setOverrideUserInterfaceStyle(dark() ? ui::UserInterfaceStyle::Dark
                                                     : ui::UserInterfaceStyle::Light);
        nav = ui::NavigationController::create(screen);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        settle(2);
    }
    void expectLooks(const std::string& name) {
        settle(1);
        // Layout still pending after the settle is done now, or the picture could show old frames.
        // With the name "downloads" and the dark style the reference is "downloads_dark".
        window->layoutIfNeeded();
        testing::expectMatchesReference(*ui::Renderer::snapshot(*window, 1),
                                        name + (dark() ? "_dark" : "_light"));
    }
    store::ManagedObjectPtr station(const std::string& subdomain, const std::string& name,
                                    bool podcast = false) {
        // Only inserted: the caller saves, together with what it adds to the station.
        return insert(main, "Station",
                      {{"subdomain", Value(subdomain)},
                       {"name", Value(name)},
                       {"isPodcastStation", Value(podcast)}});
    }
    // A fixed day, so that the relative day names do not change with the calendar.
    foundation::Date day(int n) const {
        // A larger n is an older day: day(0) is 1700000000, day(10) is 864000 seconds earlier,
        // 1699136000.
        return foundation::Date::fromTimeIntervalSince1970(1700000000 - 86400.0 * n);
    }
    std::shared_ptr<ui::NavigationController> nav;
};

TEST_P(LibrarySnapshotTest, FavouriteStations) {
    const char* names[] = {"Welle Nordstern", "Radio Abendwind", "Kanalwelle Classic Rock",
                           "Radio Spreeblick", "Stadtpuls Chillout"};
    int i = 0;
    for (const char* n : names)
        em->favoriteStations()->addObject(station("fav" + std::to_string(i++), n));
    ASSERT_TRUE(main->save().ok());
    auto screen = std::make_shared<MyFavoriteStationsVC>();
    showInNavigation(screen);
    expectLooks("favourite_stations");
}

TEST_P(LibrarySnapshotTest, TheEmptyPlaylist) {
    auto screen = std::make_shared<MyFavoritePodcastsVC>();
    // Set before the screen is shown, so that it first loads as the playlist.
    screen->setIsUserPlaylist(true);
    showInNavigation(screen);
    expectLooks("empty_playlist");
}

TEST_P(LibrarySnapshotTest, Downloads) {
    auto pod = station("pod", "Geschichten am Abend", true);
    // Folge 12, 11 and 10, each downloaded a day before the one above; only the first is still
    // downloading.
    for (int i = 0; i < 3; ++i) {
        auto e = insert(main, "PodcastEpisode",
                        {{"id", Value("d" + std::to_string(i))},
                         {"title", Value("Folge " + std::to_string(12 - i) + ": Die lange Nacht")},
                         {"duration", Value("1820")},
                         {"published", Value(day(i + 10))},
                         {"downloaded", Value(i != 0)},
                         {"downloading", Value(i == 0)},
                         {"downloadedDate", Value(day(i))}});
        e->setValueForKey("station", pod);
    }
    ASSERT_TRUE(main->save().ok());
    showInNavigation(std::make_shared<MyDownloadedEpisodesVC>());
    expectLooks("downloads");
}

TEST_P(LibrarySnapshotTest, TheEpisodeTableWithARowExpanded) {
    auto pod = station("pod", "Geschichten am Abend", true);
    for (int i = 0; i < 5; ++i) {
        auto e = insert(
            main, "PodcastEpisode",
            {{"id", Value("t" + std::to_string(i))},
             {"title", Value("Folge " + std::to_string(20 - i) + ": Vom Meer und den Inseln")},
             {"contentDescription",
              Value("Eine Reise entlang der Küste, mit Gesprächen über Wind, Wetter und die "
                    "Menschen, die am Wasser leben. Dazu Musik aus den Häfen und ein Rezept "
                    "für Fischsuppe.")},
             {"published", Value(day(i * 9 + 30))},
             {"streamPlayingStatus", Value(i == 1 ? 2 : 0)}});
        // Episode t2 stays without a duration, so the picture also covers a row that has none.
        if (i != 2) e->setValueForKey("duration", Value("2710"));
        e->setValueForKey("station", pod);
    }
    ASSERT_TRUE(main->save().ok());
    auto table = std::make_shared<PodcastEpisodesTableViewController>();
    table->setManagedObjectContext(main);
    table->setPodcastStationSubdomain("pod");
    showInNavigation(table);
    auto row = table->tableView().cellForRowAtIndexPath({0, 1});
    // Null when the table has no such cell; stopping here keeps the tap from dereferencing it.
    ASSERT_TRUE(row);
    tap(*row);
    // Checked before the picture, so that a tap without effect is reported as such and not as a
    // difference in looks.
    ASSERT_TRUE(dynamic_cast<PodcastEpisodeTableViewCell&>(*row).isExpanded());
    expectLooks("episode_table_expanded");
}

INSTANTIATE_TEST_SUITE_P(Styles, LibrarySnapshotTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace tunora::browsetest
