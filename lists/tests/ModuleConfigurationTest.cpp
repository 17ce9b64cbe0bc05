// The module's configuration and life cycle: the long version, tracking names, header and
// footer taps, the first scroll.
#include "ListTestSupport.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "store/FetchedResultsController.h"
#include "ui/PopupBar.h"
#include "ui/PopupBarController.h"
#include "ui/RefreshControl.h"

namespace tunora::liststest {
namespace {

using foundation::Value;

// Each field gets a value other than its default; otherwise a copied field could not be told from
// one left alone. The first group of checks covers what the long version takes over or sets
// itself, the second what must stay at its default.
TEST_F(ListTest, LongListInstanceCopiesExactlyTheListedFields) {
    auto source = PlayableTableVC::instantiate();
    source->setModuleListType(22);
    source->setModuleContentType(2);
    source->setListName("Name");
    source->setSystemName("SYS");
    source->setAnalyticsModule("analytics");
    source->setFetchEntityName("Station");
    source->setFetchPredicate(store::Predicate::predicateWithFormat("name != nil", {}));
    source->setSortDescriptors({store::SortDescriptor("name", true)});
    // Deliberately neither 0 nor 5000, since the long version must replace the limit and not
    // inherit it.
    source->setFetchLimit(7);
    source->setFetchOffset(2);
    source->setPlaceholderText("placeholder");
    source->setShowIndices(true);
    source->setShowLoadingStateIfNeeded(true);
    source->setTotalCount(44);
    source->setPodcastSubdomain("pod");
    source->setRadioSubdomain("radio");
    source->setUniquePartOfRequest("unique");
    source->setTagIsPodcast(true);
    source->setTagType("genres");
    source->setIsPlaylist(true);
    source->setPlaylistPodcastSubdomain("playlist");
    source->setIsCarousel(true);
    source->setHideHeader(true);
    source->setHasShowMoreFooter(true);
    source->setHeaderShowAllStr("all");
    source->setIsBundesliga(true);
    source->setSearchTerm("term");
    source->setSearchSegment("podcast");
    source->setCarouselShouldUpdateOnPlayChanges(true);
    source->setCollectionViewShouldAcceptProposedContentOffset(true);
    // The block does nothing; only its presence is checked below.
    source->setFetchServerDataBlock([] {});
    source->setPlayableElements(PlayableElements(stations(2)));

    auto copy = source->longListInstance();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isLongVersion());
    // The source never sets this flag. It follows from the source being a carousel, even though
    // the copy itself is none.
    EXPECT_TRUE(copy->needsNowPlaying()) << "a carousel's long version polls";
    EXPECT_EQ(copy->listName(), "Name");
    EXPECT_EQ(copy->fetchLimit(), 5000u);
    EXPECT_FALSE(copy->allowUserEditing());
    EXPECT_EQ(copy->fetchEntityName(), "Station");
    EXPECT_TRUE(copy->fetchPredicate());
    EXPECT_EQ(copy->sortDescriptors().size(), 1u);
    EXPECT_EQ(copy->placeholderText(), "placeholder");
    EXPECT_EQ(copy->moduleContentType(), 2);
    EXPECT_TRUE(copy->showIndices());
    EXPECT_TRUE(copy->showLoadingStateIfNeeded());
    EXPECT_EQ(copy->moduleListType(), 22);
    // Stops the test here if the rows are missing, because the next line dereferences them.
    ASSERT_TRUE(copy->playableElements());
    EXPECT_EQ(copy->playableElements()->count(), 2u);
    EXPECT_EQ(copy->totalCount(), 44u);
    EXPECT_EQ(copy->podcastSubdomain(), "pod");
    EXPECT_EQ(copy->radioSubdomain(), "radio");
    EXPECT_EQ(copy->systemName(), "SYS");
    EXPECT_EQ(copy->uniquePartOfRequest(), "unique");
    EXPECT_TRUE(copy->tagIsPodcast());
    EXPECT_EQ(copy->tagType(), "genres");
    EXPECT_TRUE(copy->isPlaylist());
    EXPECT_EQ(copy->playlistPodcastSubdomain(), "playlist");
    // Not copied.
    EXPECT_FALSE(copy->isCarousel());
    EXPECT_FALSE(copy->hideHeader());
    EXPECT_FALSE(copy->hasShowMoreFooter());
    EXPECT_FALSE(copy->headerShowAllStr());
    EXPECT_FALSE(copy->analyticsModule());
    // The source skips two rows; the long version starts at the first.
    EXPECT_EQ(copy->fetchOffset(), 0u);
    EXPECT_FALSE(copy->isBundesliga());
    EXPECT_FALSE(copy->searchTerm());
    EXPECT_FALSE(copy->searchSegment());
    EXPECT_FALSE(copy->fetchServerDataBlock());
    EXPECT_FALSE(copy->carouselShouldUpdateOnPlayChanges());
    EXPECT_FALSE(copy->collectionViewShouldAcceptProposedContentOffset());
}

// Type 24 gets the larger limit of 10000, the others here 5000. Editing is switched on for 13 and
// 14 alone, although no source in the loop asks for it.
TEST_F(ListTest, LongListInstanceLimitsAndEditingByListType) {
    struct Case {
        long long type;
        unsigned long limit;
        bool editing;
    };
    for (const Case& c : {Case{24, 10000, false}, Case{13, 5000, true}, Case{14, 5000, true},
                          Case{15, 5000, false}, Case{3, 5000, false}}) {
        auto source = PlayableTableVC::instantiate();
        source->setModuleListType(c.type);
        auto copy = source->longListInstance();
        EXPECT_EQ(copy->fetchLimit(), c.limit) << c.type;
        EXPECT_EQ(copy->allowUserEditing(), c.editing) << c.type;
    }
}

// Both ways lead to a long version, but only the header's hands on the fetch block. Without the
// block the page has no refresh control, no running timer and asks for nothing.
TEST_F(ListTest, FooterOpensALongVersionWithoutRefreshWhileTheHeaderPassesTheBlock) {
    int fetches = 0;
    auto module = stationList(stations(12));
    // stationList() builds a long version. With the flag off, a limit of 3 and a total of 12, the
    // module has more to offer than it shows.
    module->setIsLongVersion(false);
    module->setModuleListType(21);
    module->setFetchLimit(3);
    module->setTotalCount(12);
    module->setHasShowMoreFooter(true);
    module->setFetchServerDataBlock([&] { ++fetches; });
    show(module);
    // Showing the short module may run the block already; from here on the count belongs to the
    // pages it opens.
    fetches = 0;

    module->handleFooterTap();
    settle(1);
    // A borrowed pointer: the navigation controller owns the page, so it must not be used after
    // the pop below.
    auto* fromFooter = dynamic_cast<PlayableTableVC*>(nav->topViewController());
    ASSERT_TRUE(fromFooter && fromFooter != module.get());
    EXPECT_FALSE(fromFooter->fetchServerDataBlock());
    EXPECT_FALSE(fromFooter->tableView().refreshControl());
    // Holds both for a page that never had a timer and for one whose timer was stopped.
    EXPECT_FALSE(fromFooter->refreshDataTimer() && fromFooter->refreshDataTimer()->isValid());
    EXPECT_EQ(fetches, 0);
    // Back to the short module, so that the second page is pushed from the same starting point as
    // the first.
    nav->popViewController(false);
    settle(1);

    module->showLongVersion();
    settle(1);
    auto* fromHeader = dynamic_cast<PlayableTableVC*>(nav->topViewController());
    ASSERT_TRUE(fromHeader && fromHeader != module.get());
    EXPECT_TRUE(fromHeader->fetchServerDataBlock());
    EXPECT_TRUE(fromHeader->tableView().refreshControl());
    // A lower bound only, because the new page may run the block more than once as it appears.
    EXPECT_GE(fetches, 1) << "the long version runs the block when it becomes active";
}

// A system name, where there is one, takes the place of the type's own name and is put in lower
// case; the long version adds "full_list_" in front.
TEST_F(ListTest, TrackingNamesComeFromListTypeSystemNameAndVersion) {
    struct Case {
        long long type, content;
        bool longVersion;
        std::optional<std::string> systemName;
        std::optional<std::string> expected;
    };
    // Type 15 gives "stations_top" and, as a long version, "full_list_stations_top". Type 21 with
    // ROCK_CLASSICS gives "rock_classics". Type 24 has no name of its own, so without a system
    // name the result is empty rather than an empty string.
    const Case cases[] = {
        {15, 1, false, {}, "stations_top"},
        {15, 1, true, {}, "full_list_stations_top"},
        {21, 1, false, "ROCK_CLASSICS", "rock_classics"},
        {24, 3, false, {}, std::nullopt},
        {24, 3, false, "SOME_PODCAST", "some_podcast"},
        {22, 3, false, {}, "search_result_episode"},
        {3, 1, true, {}, "full_list_stations_my_favorites"},
    };
    for (const auto& c : cases) {
        auto module = PlayableTableVC::instantiate();
        module->setModuleListType(c.type);
        module->setModuleContentType(c.content);
        module->setIsLongVersion(c.longVersion);
        module->setSystemName(c.systemName);
        // The arguments are read back from the module, so the case covers its setters and getters
        // along with the name.
        EXPECT_EQ(TNRAnalyticsHelper::trackingNameForModuleListType(
                      module->moduleListType(), module->moduleContentType(),
                      module->isLongVersion(), module->systemName()),
                  c.expected)
            << c.type << " " << c.longVersion;
    }
}

// Editing takes precedence over opening the long version, and a second tap ends it.
TEST_F(ListTest, HeaderTapOnAnEditableListOnlyTogglesEditing) {
    auto module = stationList(stations(3));
    // A short module is the one whose header would otherwise open a long version, so the single
    // controller on the stack means something.
    module->setIsLongVersion(false);
    module->setAllowUserEditing(true);
    show(module);
    module->handleHeaderTap();
    settle(1);
    EXPECT_TRUE(module->tableView().isEditing());
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    module->handleHeaderTap();
    settle(1);
    EXPECT_FALSE(module->tableView().isEditing());
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// The tap reverses the sort in place, asks the backend for missing episodes and opens no page.
TEST_F(ListTest, HeaderTapOnAPodcastsEpisodesFlipsTheOrder) {
    auto podcast = station("pod", "Podcast", true);
    for (int i = 0; i < 3; ++i) {
        auto e = main->insertNewObjectForEntityForName("PodcastEpisode");
        e->setValueForKey("id", Value("e" + std::to_string(i)));
        e->setValueForKey("title", Value("Episode " + std::to_string(i)));
        // The dates are 1000, 2000 and 3000 seconds after the reference date, so e2 is the newest
        // and e0 the oldest.
        e->setValueForKey(
            "published",
            Value(foundation::Date::fromTimeIntervalSinceReferenceDate(1000.0 * (i + 1))));
        e->setValueForKey("station", podcast);
    }
    save();
    auto module = PlayableTableVC::instantiate();
    module->setModuleListType(24);
    module->setModuleContentType(3);
    module->setListName("Episodes");
    module->setPodcastSubdomain("pod");
    module->setFetchEntityName("PodcastEpisode");
    module->setFetchPredicate(
        store::Predicate::predicateWithFormat("station.subdomain = %@", {Value("pod")}));
    // Newest first to begin with; the title decides between equal dates.
    module->setSortDescriptors(
        {store::SortDescriptor("published", false), store::SortDescriptor("title", true)});
    module->setFetchLimit(10);
    show(module);
    // Asks the module anew at each call, so it sees the order after each tap.
    auto first = [&] { return module->itemAtIndexPath({0, 0})->valueForKey("id").stringValue(); };
    EXPECT_EQ(first(), "e2");
    module->handleHeaderTap();
    settle(1);
    // The choice is written to the podcast object too, not just to the module's sort descriptors.
    EXPECT_TRUE(podcast->valueForKey("showOldestEpisodesOnTop").boolValue());
    EXPECT_TRUE(module->sortDescriptors().front().ascending());
    EXPECT_EQ(module->sortDescriptors().front().key(), "published");
    EXPECT_EQ(first(), "e0");
    // Exactly one request after the first tap, and it names this podcast.
    EXPECT_EQ(recording->count("missingEpisodes pod"), 1u);
    EXPECT_EQ(nav->viewControllers().size(), 1u) << "no long version";
    module->handleHeaderTap();
    settle(1);
    EXPECT_EQ(first(), "e2");
}

// Three modules in turn, each compared with the same resting offset: a target that is out of range
// from the start, one that goes out of range during the wait, and one that stays valid.
TEST_F(ListTest, InitialScrollToRowBeyondTheRowsIsIgnoredBeforeAndAfterTheWait) {
    // Beyond the rows at appearance: ignored and kept.
    auto module = stationList(stations(5));
    // With five rows the last index is 4, so 5 is the first one out of range.
    module->setInitialScrollToRow(5);
    show(module);
    // The offset of an unscrolled table in this window, measured rather than assumed to be zero.
    const double top = module->tableView().contentOffset().y;
    settle(1);
    EXPECT_EQ(module->initialScrollToRow(), 5);
    EXPECT_EQ(module->tableView().contentOffset().y, top);

    // Within the rows at appearance, gone during the wait: nothing scrolls.
    auto rows = stations(40, "many");
    auto shrinking = stationList(rows);
    shrinking->setInitialScrollToRow(30);
    show(shrinking);
    // show() lets no virtual time pass, so the scroll is still waiting when the list shrinks from
    // 40 rows to 4 and row 30 disappears. The target has to be checked again after the wait.
    shrinking->setPlayableElements(
        PlayableElements(std::vector<store::ManagedObjectPtr>(rows.begin(), rows.begin() + 4)));
    settle(2);
    EXPECT_EQ(shrinking->tableView().contentOffset().y, top);

    // Still there after the wait: scrolled to, then cleared.
    auto kept = stationList(stations(40, "kept"));
    kept->setInitialScrollToRow(30);
    show(kept);
    settle(2);
    // The margin of 1000 points makes sure that a real scroll took place and not a small shift of
    // the layout.
    EXPECT_GT(kept->tableView().contentOffset().y, top + 1000);
    // Back to 0, so that a later appearance does not scroll again.
    EXPECT_EQ(kept->initialScrollToRow(), 0);
}

// Neither a limit nor the long version is set. Eight stations are in the store, so the three rows
// come from the limit and not from a lack of data; the getter reports the limit as well.
TEST_F(ListTest, AShortModuleWithoutLimitFetchesThreeRows) {
    stations(8);
    save();
    auto module = PlayableTableVC::instantiate();
    module->setModuleListType(21);
    module->setModuleContentType(1);
    module->setListName("Stations");
    module->setFetchEntityName("Station");
    module->setSortDescriptors({store::SortDescriptor("subdomain", true)});
    show(module);
    EXPECT_EQ(module->fetchLimit(), 3u);
    EXPECT_EQ(module->tableView().numberOfRowsInSection(0), 3);
}

TEST_F(ListTest, PullToRefreshResetsThrottlingAndRunsTheBlock) {
    int fetches = 0;
    auto module = stationList(stations(3));
    module->setSystemName("DYNAMIC_LIST");
    module->setFetchServerDataBlock([&] { ++fetches; });
    show(module);
    // Appearing may run the block too, so the pull is measured from this count.
    const int before = fetches;
    ASSERT_TRUE(module->tableView().refreshControl());
    // Stands in for the gesture: a refresh control reports a pull through this event.
    module->tableView().refreshControl()->sendActionsForControlEvents(ui::ControlEventValueChanged);
    settle();
    EXPECT_EQ(fetches, before + 1);
    // The throttling is lifted for the module's system name, and once per pull.
    EXPECT_EQ(recording->count("resetThrottling DYNAMIC_LIST"), 1u);
    EXPECT_FALSE(module->tableView().refreshControl()->isRefreshing());
}

}  // namespace
}  // namespace tunora::liststest

namespace tunora::liststest {
namespace {

using foundation::Value;

// A header or footer tap that opens a page keeps the mini-player bar from taking the same
// touch for a second; a header tap that only toggles editing leaves the bar alone.
TEST_F(ListTest, HeaderAndFooterTapsThatOpenAPageGuardTheMiniPlayerForASecond) {
    // `footer` chooses which tap is made; `guarded` says whether the bar must refuse touches
    // straight after it.
    struct Case {
        const char* label;
        bool editable;
        bool footer;
        bool guarded;
    };
    const Case cases[] = {{"header", false, false, true},
                          {"footer", false, true, true},
                          {"header of an editable list", true, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new controller for each case, so that a bar left disabled by one cannot affect the
        // next.
        auto tabs = std::make_shared<TabBarController>();
        TNRAppDelegate::sharedInstance().setTabBarController(tabs);
        auto& bar = tabs->popupBarController().popupBar();
        bar.setUserInteractionEnabled(true);
        auto module = stationList(stations(12));
        module->setIsLongVersion(false);
        module->setModuleListType(21);
        module->setFetchLimit(3);
        module->setTotalCount(12);
        module->setHasShowMoreFooter(true);
        // The only setting that differs between the two header cases.
        module->setAllowUserEditing(c.editable);
        show(module);
        if (c.footer)
            module->handleFooterTap();
        else
            module->handleHeaderTap();
        // No virtual time passes here, so a guard of one second is still in force at the next
        // check.
        settle();
        EXPECT_EQ(bar.isUserInteractionEnabled(), !c.guarded);
        // Moves the clock past the guard. The bar must then take touches in all three cases.
        settle(1);
        EXPECT_TRUE(bar.isUserInteractionEnabled());
        // The delegate is shared by the whole process and must not keep this case's controller.
        // The page is taken down as well before the next case shows its own.
        TNRAppDelegate::sharedInstance().setTabBarController(nullptr);
        nav->setViewControllers({}, false);
        window->setRootViewController(nullptr);
        settle();
    }
}

// The long version of the playlists list takes their title as the catalogue writes it.
TEST_F(ListTest, TheLongPlaylistsListFollowsTheirTitle) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // The starting title equals the module's name, so the change below is the only difference
    // there is to follow.
    defaults.setObject(Value("Playlists"), "TNRPodcastPlaylists");
    auto module = stationList({});
    module->setModuleListType(18);
    module->setModuleContentType(2);
    module->setListName("Playlists");
    module->setIsLongVersion(false);
    // The long version is never shown: it has to follow the title from its creation on, not from
    // its appearance.
    auto list = module->longListInstance();
    ASSERT_TRUE(list);
    // Writing the default is the whole trigger; nothing tells the list directly.
    defaults.setObject(Value("Playlists der Woche"), "TNRPodcastPlaylists");
    settle();
    EXPECT_EQ(list->listName(), "Playlists der Woche");
    EXPECT_EQ(list->title(), "Playlists der Woche");
    EXPECT_EQ(module->listName(), "Playlists") << "the short module keeps its name";
    // Released: later titles reach nobody.
    list.reset();
    // There is nothing left to compare. The write and the settle only have to pass without
    // reaching the released list.
    defaults.setObject(Value("Neue Playlists"), "TNRPodcastPlaylists");
    settle();
    // The standard defaults outlast the test, so the key is removed again.
    defaults.removeObjectForKey("TNRPodcastPlaylists");
}

}  // namespace
}  // namespace tunora::liststest
