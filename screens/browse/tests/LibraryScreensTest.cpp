// The library's full lists (favourite stations and podcasts, the playlist, downloads):
// what they list, their empty state and the announcements they follow while shown.
#include "BrowseTestSupport.h"
#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/StringUtils.h"
#include "lists/PlayableTableVC.h"
#include "lists/StandardTableViewController.h"
#include "lists/StationListHeaderCell.h"
#include "screens/browse/ActionModuleViewController.h"
#include "screens/browse/MyDownloadedEpisodesVC.h"
#include "screens/browse/MyDownloadedPodcastsVC.h"
#include "screens/browse/MyFavoritePodcastsVC.h"
#include "screens/browse/MyFavoriteStationsVC.h"
#include "store/ManagedObjectContext.h"
#include "testsupport/ScopedObserver.h"
#include "toolkit/EditToolbarView.h"
#include "ui/AlertController.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Storyboard.h"
#include "ui/TableView.h"

namespace tunora::browsetest {
namespace {

using foundation::Value;

// Records the routes the call-to-action buttons take.
class RoutesRecorder : public testing::FakeAppDelegate {
public:
    // The overrides record and do nothing else, so a test can compare the whole list and notice a
    // wrong, repeated or swapped route.
    void showDiscoverRadio() override { routes.push_back("showDiscoverRadio"); }
    void showDiscoverPodcasts() override { routes.push_back("showDiscoverPodcasts"); }
    void showSearch() override { routes.push_back("showSearch"); }
    void showSearchPodcasts() override { routes.push_back("showSearchPodcasts"); }
    std::vector<std::string> routes;
};

// Fixture for the library's full lists. A test fills the store through `main` and `em`, saves,
// creates a screen and pushes it; the screen then shows either its list or its call to action,
// depending on what it counts. Settings such as playlist mode, the podcast or the starting row are
// given before the push, since the screen uses them when it appears.
class LibraryScreensTest : public BrowseTest {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        PlayableTableVC::registerScenes();
    }
    // The screens leave the navigation controller and the window first, and settle() lets that
    // finish before the base fixture is torn down. `nav` is null in a test that pushed nothing.
    void TearDown() override {
        if (nav) nav->setViewControllers({}, false);
        window->setRootViewController(nullptr);
        nav.reset();
        settle();
        BrowseTest::TearDown();
    }
    // Gives null when the scene is of another class than T, which is why several callers assert
    // the result before using it.
    template <class T>
    std::shared_ptr<T> scene(const char* id) {
        auto board = ui::Storyboard::storyboardWithName("Radio");
        return std::dynamic_pointer_cast<T>(board->instantiateViewControllerWithIdentifier(id));
    }
    // Pushes the screen over a plain root of a navigation controller and lets it appear.
    void push(const ui::ViewController::Ptr& screen) {
        // The navigation controller is made at the first push and kept, so later screens stack on
        // it. The root settles first, so the screen is pushed onto a controller already in the
        // window.
        if (!nav) {
            nav = ui::NavigationController::create(std::make_shared<ui::ViewController>());
            window->setRootViewController(nav);
            settle();
        }
        nav->pushViewController(screen, false);
        settle(1);
    }
    // Podcasts are "Station" objects too, told apart by isPodcastStation. The name derives from
    // the subdomain: "s3" is called "Name s3". Nothing is saved here; the caller does that once
    // its objects are complete.
    store::ManagedObjectPtr station(const std::string& subdomain, bool podcast = false) {
        return insert(main, "Station",
                      {{"subdomain", Value(subdomain)},
                       {"name", Value("Name " + subdomain)},
                       {"isPodcastStation", Value(podcast)}});
    }
    // `downloaded` and `downloading` are independent, so an episode can be neither. Without a
    // podcast the "station" relation stays unset. The download date is the current time in each
    // case; a test that depends on the order sets its own.
    store::ManagedObjectPtr episode(const std::string& id, const store::ManagedObjectPtr& podcast,
                                    bool downloaded, bool downloading) {
        auto e = insert(main, "PodcastEpisode",
                        {{"id", Value(id)},
                         {"title", Value("Episode " + id)},
                         {"downloaded", Value(downloaded)},
                         {"downloading", Value(downloading)},
                         {"downloadedDate", Value(foundation::Clock::current().now())}});
        if (podcast) e->setValueForKey("station", podcast);
        return e;
    }
    // A failed assertion returns from this helper alone: the failure is recorded and the test
    // carries on.
    void save() { ASSERT_TRUE(main->save().ok()); }
    // Both containers are checked, here and in actionShown(). If both were visible or both hidden,
    // neither function would be true, so a half-finished switch fails whichever one a test
    // expects.
    static bool listShown(LibraryListVC& s) {
        return !s.listContainer()->isHidden() && s.actionContainer()->isHidden();
    }
    static bool actionShown(LibraryListVC& s) {
        return s.listContainer()->isHidden() && !s.actionContainer()->isHidden();
    }
    // The shown view whose text (a label's, a button's title) is `text`.
    static ui::View* withText(ui::View& root, const std::string& text) {
        if (root.isHidden()) return nullptr;
        if (auto* label = dynamic_cast<ui::Label*>(&root); label && label->text() == text)
            return &root;
        if (auto* button = dynamic_cast<ui::Button*>(&root);
            button && button->currentTitle() == text)
            return &root;
        for (const auto& sub : root.subviews())
            if (auto* found = withText(*sub, text)) return found;
        return nullptr;
    }
    std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(LibraryScreensTest, FavouriteStationsOpenAtTheRowTheFooterAsksFor) {
    // Twelve favourites, s0 to s11, enough rows for the list to have to scroll.
    for (int i = 0; i < 12; ++i)
        em->favoriteStations()->addObject(station("s" + std::to_string(i)));
    save();
    auto screen = scene<MyFavoriteStationsVC>("MyFavoriteStationsVC");
    ASSERT_TRUE(screen);
    // Rows count from 0, so 6 asks for the seventh row.
    screen->setInitialScrollToRow(6);
    push(screen);
    auto module = screen->listModule();
    ASSERT_TRUE(module);
    EXPECT_EQ(module->moduleListType(), 3);
    EXPECT_EQ(module->moduleContentType(), 1);
    EXPECT_EQ(module->fetchLimit(), 1000u);
    EXPECT_TRUE(module->allowUserEditing());
    EXPECT_TRUE(module->needsNowPlaying());
    EXPECT_TRUE(listShown(*screen));
    auto rows = module->tableView().indexPathsForVisibleRows();
    ASSERT_FALSE(rows.empty());
    // Row 6 might be visible in a tall table without any scrolling; an offset above 0 shows that
    // the list really moved.
    EXPECT_GT(module->tableView().contentOffset().y, 0);
    bool seventhShown = false;
    for (const auto& ip : rows) seventhShown |= ip.row == 6;
    EXPECT_TRUE(seventhShown);
    EXPECT_TRUE(loggedLine("Trying to log screen_view 'full_list_favorite_station'"));
}

TEST_F(LibraryScreensTest, AnEmptyPlaylistShowsTheCallToActionUnderItsOwnName) {
    auto screen = scene<MyFavoritePodcastsVC>("MyFavoritePodcastsVC");
    ASSERT_TRUE(screen);
    // The same class serves favourites and playlist. This switch, set before the push, changes the
    // title, the logged screen name, the list type (7 here, 4 for favourites) and the
    // announcements the screen follows.
    screen->setIsUserPlaylist(true);
    push(screen);
    EXPECT_EQ(screen->title(), foundation::LocalizedString("Your Podcast Playlist"));
    EXPECT_TRUE(loggedLine("Trying to log screen_view 'podcast_user_playlist'"));
    EXPECT_TRUE(actionShown(*screen));
    auto* action = dynamic_cast<ActionModuleViewController*>(screen->actionModule().get());
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->iconImg());
    EXPECT_EQ(action->firstString(),
              foundation::LocalizedString("tnr_label_actionmodul_podcast_playlist_empty_title"));
    EXPECT_EQ(action->secondString(),
              foundation::LocalizedString("tnr_label_actionmodul_podcast_playlist_empty_details"));
    EXPECT_EQ(action->firstBtnTitle(), foundation::LocalizedString("tnr_label_discover"));
    EXPECT_EQ(action->secondBtnTitle(), foundation::LocalizedString("tnr_label_search_podcasts"));
    ASSERT_TRUE(screen->listModule());
    EXPECT_EQ(screen->listModule()->moduleListType(), 7);
    EXPECT_EQ(screen->listModule()->moduleContentType(), 3);
    // The screen listens even while its list is hidden; otherwise the announcement below could not
    // bring the list back.
    EXPECT_TRUE(screen->observesPlaylist());

    // The playlist's own announcement brings the list back.
    auto pod = station("pod", true);
    em->episodesInUserPlaylist()->addObject(episode("e1", pod, false, false));
    save();
    // Sent after the save, so that the episode is in the store when the screen counts again.
    em->notifyAboutUserPlaylistUpdate();
    settle(1);
    EXPECT_TRUE(listShown(*screen));

    // Gone from the screen: no more announcements reach it.
    nav->popViewController(false);
    // The local `screen` keeps the controller alive after the pop, so its observer flags can still
    // be read.
    settle(1);
    EXPECT_FALSE(screen->observesPlaylist());
    EXPECT_FALSE(screen->observesFavorites());
}

TEST_F(LibraryScreensTest, FavouritePodcastsOutsidePlaylistMode) {
    // One saved favourite is enough for the list to appear. Playlist mode is left off, so this
    // also checks the screen's default.
    em->favoritePodcasts()->addObject(station("p1", true));
    save();
    auto screen = scene<MyFavoritePodcastsVC>("MyFavoritePodcastsVC");
    push(screen);
    EXPECT_EQ(screen->title(), foundation::LocalizedString("tnr_label_my_favorites_table_entry"));
    EXPECT_TRUE(loggedLine("Trying to log screen_view 'full_list_favorite_podcast'"));
    EXPECT_EQ(screen->listModule()->moduleListType(), 4);
    EXPECT_EQ(screen->listModule()->tableView().numberOfRowsInSection(0), 1);
    EXPECT_TRUE(listShown(*screen));
    EXPECT_FALSE(screen->observesPlaylist()) << "only the playlist follows the playlist";
}

TEST_F(LibraryScreensTest, DeletingTheLastFavouriteSwitchesToTheCallToAction) {
    em->favoriteStations()->addObject(station("only"));
    save();
    auto screen = scene<MyFavoriteStationsVC>("MyFavoriteStationsVC");
    push(screen);
    ASSERT_TRUE(listShown(*screen));
    auto module = screen->listModule();
    // The header's tap starts editing; the row is marked and deleted.
    module->handleHeaderTap();
    settle();
    ASSERT_TRUE(module->tableView().isEditing());
    // The row is selected in code, not by a touch, so updateEditingBars() is called by hand before
    // the toolbar is looked at. The test of the last download goes the same way by real taps.
    module->tableView().selectRowAtIndexPath(ui::IndexPath{0, 0}, false,
                                             ui::TableViewScrollPosition::None);
    module->updateEditingBars();
    ASSERT_TRUE(module->editingToolbar());
    tap(*module->editingToolbar()->deleteBtn());
    settle(1);
    // The favourite is gone from the store as well as from the table, and no confirmation had to
    // be answered, unlike with downloads.
    EXPECT_EQ(em->favoriteStations()->count(), 0u);
    EXPECT_TRUE(actionShown(*screen));
    // Its text is shared with the alarm's station chooser: it speaks of neither.
    auto* action = dynamic_cast<ActionModuleViewController*>(screen->actionModule().get());
    ASSERT_TRUE(action);
    // A text that is not set counts as empty and passes. Lower-casing first means "Wake" at the
    // start of a sentence is found as well.
    for (const std::string& text :
         {action->firstString().value_or(""), action->secondString().value_or("")})
        for (const char* word : {"wake", "alarm", "have not played"})
            EXPECT_EQ(foundation::StringUtils::lowercase(text).find(word), std::string::npos)
                << text;
}

TEST_F(LibraryScreensTest, AnEpisodeStillDownloadingCountsAsADownload) {
    // Neither flag alone decides: this episode is not downloaded yet, but as it is downloading the
    // screen must count one element and list one row.
    episode("loading", station("pod", true), false, true);
    save();
    auto screen = scene<MyDownloadedEpisodesVC>("MyDownloadedEpisodesVC");
    ASSERT_TRUE(screen);
    push(screen);
    EXPECT_EQ(screen->numberOfElements(), 1u);
    EXPECT_TRUE(listShown(*screen));
    EXPECT_EQ(screen->listModule()->moduleListType(), 6);
    EXPECT_EQ(screen->listModule()->tableView().numberOfRowsInSection(0), 1);
    EXPECT_TRUE(loggedLine("Trying to log screen_view 'podcast_downloads'"));
    // Two observers while the screen is shown and none once it is popped, so a screen that has
    // gone no longer reacts to announcements.
    EXPECT_EQ(screen->observerCount(), 2u);

    // The download is deleted elsewhere; the announcement switches the screen.
    auto all = em->itemsForEntity("PodcastEpisode", store::Predicate(), main);
    // The episode stays in the store with both flags false, which is enough to take it off the
    // list. The save comes before the post, so the screen counts the new state when it hears the
    // announcement.
    for (const auto& e : all) e->setValueForKey("downloading", Value(false));
    save();
    foundation::NotificationCenter::defaultCenter().post("EpisodeDownloadDeleted");
    settle(1);
    EXPECT_TRUE(actionShown(*screen));
    nav->popViewController(false);
    settle(1);
    EXPECT_EQ(screen->observerCount(), 0u);
}

TEST_F(LibraryScreensTest, APodcastWithOneDownloadedAndOneDownloadingEpisodeIsListedOnce) {
    auto pod = station("pod", true);
    // Two episodes of one podcast, one with each flag, must give one row, since the screen counts
    // podcasts and not episodes. The other podcast's episode has neither flag, so that podcast
    // stays out: the count is 1, not 2 or 3.
    episode("a", pod, true, false);
    episode("b", pod, false, true);
    auto other = station("other", true);
    episode("c", other, false, false);
    save();
    auto screen = std::make_shared<MyDownloadedPodcastsVC>();
    push(screen);
    EXPECT_EQ(screen->numberOfElements(), 1u);
    ASSERT_TRUE(screen->listModule());
    EXPECT_EQ(screen->listModule()->moduleListType(), 5);
    EXPECT_EQ(screen->listModule()->tableView().numberOfRowsInSection(0), 1);
    EXPECT_TRUE(listShown(*screen));
    EXPECT_TRUE(loggedLine("Trying to log screen_view 'podcast_downloads_level1'"));
}

TEST_F(LibraryScreensTest, AHandedOverPodcastNarrowsTheDownloads) {
    auto a = station("a", true);
    auto b = station("b", true);
    episode("a1", a, true, false);
    episode("a2", a, false, true);
    episode("b1", b, true, false);
    save();
    // Never pushed: the count comes from the store and needs no view on screen. Without a podcast
    // it covers a1, a2 and b1.
    auto all = scene<MyDownloadedEpisodesVC>("MyDownloadedEpisodesVC");
    EXPECT_EQ(all->numberOfElements(), 3u);
    auto narrowed = scene<MyDownloadedEpisodesVC>("MyDownloadedEpisodesVC");
    // With podcast a handed over, b1 drops out and a1 and a2 remain: 2 of the 3.
    narrowed->setPodcastMO(a);
    push(narrowed);
    EXPECT_EQ(narrowed->numberOfElements(), 2u);
    EXPECT_EQ(narrowed->listModule()->tableView().numberOfRowsInSection(0), 2);
    EXPECT_TRUE(listShown(*narrowed));
}

TEST_F(LibraryScreensTest, APodcastDeletedMeanwhileListsNothing) {
    auto a = station("a", true);
    episode("a1", a, true, false);
    save();
    // The test's own pointer keeps the object in memory after the deletion is saved, so the screen
    // can still be handed a podcast that the store no longer has.
    main->deleteObject(a);
    save();
    auto screen = scene<MyDownloadedEpisodesVC>("MyDownloadedEpisodesVC");
    screen->setPodcastMO(a);
    push(screen);
    EXPECT_EQ(screen->numberOfElements(), 0u);
    EXPECT_TRUE(actionShown(*screen));
    // The log line tells this case from a podcast that exists but has no downloads; on screen both
    // end in the call to action.
    EXPECT_TRUE(loggedLine("Downloaded episodes of a podcast no longer in the store"));
}

TEST_F(LibraryScreensTest, AStoreThatIsNotReadyCountsNothing) {
    // A favourite and a download are saved on purpose: the zeros below then come from the missing
    // context and not from an empty store.
    em->favoriteStations()->addObject(station("s"));
    episode("e", station("pod", true), true, false);
    save();
    // A manager without a store, as before the store opened.
    auto notReady = std::make_shared<EntityManager>();
    notReady->setMainContext(nullptr);
    // Replaced before the screens are made, so that none of them can get hold of the filled
    // manager.
    EntityManager::setSharedInstanceForTesting(notReady);
    auto stations = std::make_shared<MyFavoriteStationsVC>();
    auto podcasts = std::make_shared<MyFavoritePodcastsVC>();
    auto playlist = std::make_shared<MyFavoritePodcastsVC>();
    playlist->setIsUserPlaylist(true);
    auto episodes = std::make_shared<MyDownloadedEpisodesVC>();
    auto downloads = std::make_shared<MyDownloadedPodcastsVC>();
    for (const std::shared_ptr<LibraryListVC>& s : std::vector<std::shared_ptr<LibraryListVC>>{
             stations, podcasts, playlist, episodes, downloads}) {
        EXPECT_EQ(s->numberOfElements(), 0u) << s->className();
        // These screens are never pushed, so the choice between list and call to action is
        // triggered directly.
        s->updateModuleVisibiltyAnimated(false);
        EXPECT_TRUE(actionShown(*s)) << s->className();
    }
    // The fixture's own manager goes back in before TearDown runs.
    EntityManager::setSharedInstanceForTesting(em);
}

// By touches: the podcast menu's downloads row, the header to edit, the row marked, delete
// and confirm: the invitation to discover takes the list's place.
TEST_F(LibraryScreensTest, TheLastDownloadDeletedByTouchesLeavesTheCallToAction) {
    auto pod = station("pod", true);
    episode("only", pod, true, false);
    save();
    // The application saves its main context before the deletion is announced; the fake
    // application of these tests has none, so this stands in for its save (registered first,
    // it runs before the screen hears the announcement).
    testsupport::ScopedObserver saveBeforeAnnouncement(
        foundation::NotificationCenter::defaultCenter(), "EpisodeDownloadDeleted", nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [this](const foundation::Notification&) { (void)main->save(); });
    StandardTableViewController::registerScenes();
    auto menu = StandardTableViewController::instantiate();
    menu->setModuleContentType(1);
    menu->setIsLongVersion(true);
    push(menu);
    // Row 1 is the downloads row, row 2 the playlist one, as the menu test at the end shows.
    tap(*menu->tableView().cellForRowAtIndexPath({0, 1}));
    settle(1);
    // The navigation controller hands out a plain pointer; shared_from_this() gives the test a
    // share in the screen. The cast also checks that the menu opened the right class.
    auto screen = std::dynamic_pointer_cast<MyDownloadedEpisodesVC>(
        nav->topViewController()->shared_from_this());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(listShown(*screen));
    auto module = screen->listModule();
    ASSERT_TRUE(module->headerCell());
    tap(*module->headerCell());
    settle(1);
    ASSERT_TRUE(module->tableView().isEditing());
    // While the table is editing, a tap marks the row instead of opening it, which the selection
    // count confirms before delete is tapped.
    tap(*module->tableView().cellForRowAtIndexPath({0, 0}));
    ASSERT_EQ(module->tableView().indexPathsForSelectedRows().size(), 1u);
    ASSERT_TRUE(module->editingToolbar());
    tap(*module->editingToolbar()->deleteBtn());
    settle(1);
    // The alert may be presented by the list module or by the navigation controller, so both are
    // asked, the module first.
    auto* alert = dynamic_cast<ui::AlertController*>(module->presentedViewController()
                                                         ? module->presentedViewController()
                                                         : nav->presentedViewController());
    ASSERT_TRUE(alert);
    std::shared_ptr<ui::Button> confirm;
    // The button is matched by the title of the alert's first action, so the test depends neither
    // on the wording nor on the order of the buttons.
    for (const auto& b : alert->actionButtons())
        if (b->currentTitle() == alert->actions()[0]->title()) confirm = b;
    ASSERT_TRUE(confirm);
    tap(*confirm);
    settle(1);
    EXPECT_FALSE(nav->presentedViewController()) << "the alert closed";
    // The screen follows the deletion's announcement.
    EXPECT_EQ(screen->numberOfElements(), 0u);
    EXPECT_TRUE(actionShown(*screen));
    saveBeforeAnnouncement.reset();
    // The invitation's buttons take the listener to discover and to search podcasts.
    auto recorder = std::make_shared<RoutesRecorder>();
    // Swapped in this late so that the recorder sees the two taps below and no earlier routes. The
    // order in the expected list also ties the first button to discover and the second to search.
    TNRAppDelegate::setSharedInstanceForTesting(recorder);
    auto* action = dynamic_cast<ActionModuleViewController*>(screen->actionModule().get());
    ASSERT_TRUE(action);
    settle(1);
    ASSERT_TRUE(action->firstBtn() && action->secondBtn());
    tap(*action->firstBtn());
    tap(*action->secondBtn());
    EXPECT_EQ(recorder->routes,
              (std::vector<std::string>{"showDiscoverPodcasts", "showSearchPodcasts"}));
    // Puts the fixture's delegate back, since the recorder belongs to this test alone.
    TNRAppDelegate::setSharedInstanceForTesting(delegate);
}

TEST_F(LibraryScreensTest, AFavouriteWithoutANameIsListedAndOnlyTheFirstThousandShow) {
    // Inserted directly because station() would give it a name.
    auto nameless = insert(main, "Station", {{"subdomain", Value("nameless")}});
    em->favoriteStations()->addObject(nameless);
    for (int i = 0; i < 1000; ++i)
        em->favoriteStations()->addObject(station("s" + std::to_string(i)));
    save();
    auto screen = scene<MyFavoriteStationsVC>("MyFavoriteStationsVC");
    push(screen);
    // The count has no upper limit, the table has: 1 nameless and 1000 named favourites make 1001
    // elements, of which 1000 become rows, in line with the module's fetch limit.
    EXPECT_EQ(screen->numberOfElements(), 1001u);
    EXPECT_TRUE(listShown(*screen));
    EXPECT_EQ(screen->listModule()->tableView().numberOfRowsInSection(0), 1000);
    EXPECT_EQ(em->favoriteStations()->count(), 1001u) << "the store is unchanged";
}

TEST_F(LibraryScreensTest, OnlyTheNewestThousandDownloadsAreListed) {
    auto pod = station("pod", true);
    for (int i = 0; i < 1001; ++i) {
        auto e = episode("e" + std::to_string(i), pod, true, false);
        // Replaces the current time set by episode(), giving each download a date one second after
        // the one before: e0 is the oldest and e1000 the newest.
        e->setValueForKey("downloadedDate",
                          Value(foundation::Date::fromTimeIntervalSince1970(1700000000 + i)));
    }
    save();
    auto screen = scene<MyDownloadedEpisodesVC>("MyDownloadedEpisodesVC");
    push(screen);
    EXPECT_EQ(screen->numberOfElements(), 1001u);
    auto module = screen->listModule();
    ASSERT_EQ(module->tableView().numberOfRowsInSection(0), 1000);
    // Newest first puts e1000 in row 0. With 1001 downloads and 1000 rows, it is the oldest, e0,
    // that finds no place.
    EXPECT_EQ(module->itemAtIndexPath({0, 0})->valueForKey("id"), Value("e1000"));
}

TEST_F(LibraryScreensTest, ADownloadedPodcastsRowOpensThatPodcastsDownloads) {
    auto a = station("a", true);
    auto b = station("b", true);
    // Podcast a has one download and b has two, counting the one still under way, so the number of
    // rows also tells which podcast was opened.
    episode("a1", a, true, false);
    episode("b1", b, true, false);
    episode("b2", b, false, true);
    save();
    auto screen = std::make_shared<MyDownloadedPodcastsVC>();
    push(screen);
    auto& table = screen->listModule()->tableView();
    ASSERT_EQ(table.numberOfRowsInSection(0), 2);
    // The second row is expected to be b; the tap must hand that very podcast on to the episodes
    // screen.
    tap(*table.cellForRowAtIndexPath({0, 1}));
    settle(1);
    auto* episodes = dynamic_cast<MyDownloadedEpisodesVC*>(nav->topViewController());
    ASSERT_TRUE(episodes);
    EXPECT_EQ(episodes->podcastMO(), b);
    EXPECT_EQ(episodes->numberOfElements(), 2u);
    EXPECT_EQ(episodes->listModule()->tableView().numberOfRowsInSection(0), 2);
}

TEST_F(LibraryScreensTest, ThePodcastMenuOpensThePlaylistInPlaylistMode) {
    StandardTableViewController::registerScenes();
    // Both settings are made before the push; together they give the menu the three rows expected
    // below.
    auto menu = StandardTableViewController::instantiate();
    menu->setModuleContentType(1);
    menu->setIsLongVersion(true);
    push(menu);
    ASSERT_EQ(menu->tableView().numberOfRowsInSection(0), 3);
    auto row = menu->tableView().cellForRowAtIndexPath({0, 2});
    ASSERT_TRUE(row);
    tap(*row);
    settle(1);
    auto* shown = dynamic_cast<MyFavoritePodcastsVC*>(nav->topViewController());
    ASSERT_TRUE(shown);
    // The class alone proves little, as the favourite podcasts use it too; the mode shows that the
    // playlist was opened.
    EXPECT_TRUE(shown->isUserPlaylist());
}

}  // namespace
}  // namespace tunora::browsetest
