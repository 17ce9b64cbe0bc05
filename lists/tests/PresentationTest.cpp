// Row counts and kinds, header titles, the footer, paging, carousel insets and the logo
// caches.
#include "ListTestSupport.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "lists/CarouselRow.h"
#include "lists/HighlightLayout.h"
#include "lists/LoadMoreElementsCell.h"
#include "lists/ShowMoreElementsCell.h"
#include "measurement/TNRSponsoredNativeAd.h"
#include "services/CustomNativeAd.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "toolkit/IndexedCollectionView.h"
#include "toolkit/UIImageRadio.h"
#include "ui/Application.h"
#include "ui/Image.h"
#include "ui/Label.h"

namespace tunora::liststest {
namespace {

using foundation::Value;

// One line of the table: settings put on the list before its view loads, and the number of rows
// section 0 must then report.
struct RowCountCase {
    const char* label;
    long long listType;
    int available;
    unsigned long fetchLimit;
    bool loading;  // showLoadingStateIfNeeded
    bool longVersion;
    unsigned long totalCount;
    long expectedRows;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RowCountCase. With it a failing case is reported by its label instead of a dump of its bytes.
void PrintTo(const RowCountCase& c, std::ostream* os) { *os << c.label; }

class RowCounts : public ListTest, public ::testing::WithParamInterface<RowCountCase> {};

TEST_P(RowCounts, FollowLimitsLoadingStateAndPaging) {
    const auto& c = GetParam();
    auto module = stationList(stations(c.available));
    module->setModuleListType(c.listType);
    module->setFetchLimit(c.fetchLimit);
    module->setShowLoadingStateIfNeeded(c.loading);
    module->setIsLongVersion(c.longVersion);
    module->setTotalCount(c.totalCount);
    // Among these cases only list type 22 pages, so only it gets a page size. With 50 elements
    // loaded, a total of 120 leaves more to fetch and adds a row (51), while a total of 50 does
    // not.
    module->setCurrentPageSize(c.listType == 22 ? 50 : 0);
    module->loadViewIfNeeded();
    EXPECT_EQ(module->numberOfRowsInSection(module->tableView(), 0), c.expectedRows);
}

// The limit caps what is available: 40 elements with limit 3 give 3 rows. An empty list in its
// loading state fills up with placeholder rows instead, 3 at limit 3 and 10 in the long version
// despite a limit of 5000. Type 22 with nothing found still keeps one row, even at limit 0.
INSTANTIATE_TEST_SUITE_P(
    Table, RowCounts,
    ::testing::Values(
        RowCountCase{"limit 3 of 40", 21, 40, 3, false, false, 0, 3},
        RowCountCase{"empty with loading state", 21, 0, 3, true, false, 0, 3},
        RowCountCase{"empty with loading state, long", 21, 0, 5000, true, true, 0, 10},
        RowCountCase{"empty without loading state", 21, 0, 3, false, false, 0, 0},
        RowCountCase{"search without results at limit 0", 22, 0, 0, true, true, 0, 1},
        RowCountCase{"search paging adds the load-more row", 22, 50, 5000, true, true, 120, 51},
        RowCountCase{"search complete has no load-more row", 22, 50, 5000, true, true, 50, 50}));

// The fallback text keeps a list without a title apart from one whose title is an empty string,
// which the "songs" case below expects.
std::string headerText(PlayableTableVC& module) {
    return module.titleForHeaderInSection(module.tableView(), 0).value_or("<none>");
}

TEST_F(ListTest, HeaderTitlesCountWhatTheyShow) {
    auto favourites = stationList(stations(1));
    favourites->setModuleListType(3);
    favourites->setIsLongVersion(false);
    favourites->setAllowUserEditing(true);
    favourites->loadViewIfNeeded();
    EXPECT_EQ(headerText(*favourites), "1 station");
    // Two elements replace the single one, so the same header has to switch from singular to
    // plural.
    favourites->setPlayableElements(PlayableElements(stations(2, "more")));
    EXPECT_EQ(headerText(*favourites), "2 stations");
    // In editing mode the title counts the selected rows, not the listed ones: one of two rows
    // selected reads "1 selected".
    favourites->setEditingMode(true);
    favourites->tableView().selectRowAtIndexPath(ui::IndexPath{0, 1}, false,
                                                 ui::TableViewScrollPosition::None);
    EXPECT_EQ(headerText(*favourites), "1 selected");

    struct SearchCase {
        const char* segment;
        unsigned long total;
        const char* expected;
    };
    // No elements are handed to these lists, so the number in the title can only come from the
    // total count. The segment picks the noun, and a total of 1 takes the singular. For "songs"
    // the title is empty although the total is 3.
    for (const auto& c :
         {SearchCase{"episode", 1, "1 episode"}, SearchCase{"station", 7, "7 stations"},
          SearchCase{"podcast", 1, "1 podcast"}, SearchCase{"songs", 3, ""}}) {
        auto search = PlayableTableVC::instantiate();
        search->setModuleListType(22);
        search->setIsLongVersion(true);
        search->setSearchSegment(std::string(c.segment));
        search->setTotalCount(c.total);
        search->loadViewIfNeeded();
        EXPECT_EQ(headerText(*search), c.expected) << c.segment;
    }
}

TEST_F(ListTest, TheFootballListIsSectionedByMatchDay) {
    auto& calendarDay = *this;
    (void)calendarDay;
    // Seconds in a day; the start times below are counted from the reference date.
    const double day = 86400;
    int id = 0;
    // The first two matches start an hour apart on the same day, the third a day after the first.
    // Grouping by day therefore gives two sections, with 2 rows and 1 row.
    for (double start : {10 * day + 3600, 10 * day + 7200, 11 * day + 3600}) {
        auto m = station("match-" + std::to_string(id), "Match " + std::to_string(id));
        m->setValueForKey("isBundesliga", Value(true));
        // The increment belongs in this statement because the subdomain and name above still need
        // the old value. The matches get the ids 0, 1 and 2.
        m->setValueForKey("matchId", Value(id++));
        m->setValueForKey("matchPlayDay", Value(7));
        m->setValueForKey("matchStartDate",
                          Value(foundation::Date::fromTimeIntervalSinceReferenceDate(start)));
    }
    save();
    auto module = PlayableTableVC::instantiate();
    module->setIsLongVersion(true);
    module->setListName("1. Bundesliga");
    module->setFetchEntityName("Station");
    // This list is given no elements; it is told what to fetch, and the predicate picks the
    // matches by the flag set on each of them above.
    module->setFetchPredicate(
        store::Predicate::predicateWithFormat("isBundesliga = %@", {Value(true)}));
    // Sorting by start date first keeps the matches of one day next to each other, as sections
    // need; the id settles the order of matches that start together.
    module->setSortDescriptors(
        {store::SortDescriptor("matchStartDate", true), store::SortDescriptor("matchId", true)});
    module->setFetchLimit(10000);
    module->setModuleListType(31);
    module->setModuleContentType(1);
    module->setIsBundesliga(true);
    module->setSystemName("Bundesliga");
    show(module);
    ASSERT_EQ(module->tableView().numberOfSections(), 2);
    EXPECT_EQ(module->tableView().numberOfRowsInSection(0), 2);
    EXPECT_EQ(module->tableView().numberOfRowsInSection(1), 1);
    const auto title = headerText(*module);
    // A find that begins at position 0 and must return 0 tests for a prefix. The 7 comes from
    // matchPlayDay; what follows the bar is left open and only printed on failure.
    EXPECT_EQ(title.rfind("Match day 7 | ", 0), 0u) << title;
}

TEST_F(ListTest, TheFooterOffersTheRemainderOnlyWhenThereIsOne) {
    auto module = stationList(stations(10));
    module->setIsLongVersion(false);
    module->setModuleContentType(3);
    module->setFetchLimit(10);
    module->setHasShowMoreFooter(true);
    module->loadViewIfNeeded();
    // The total is set after the view has loaded, so height and text must be worked out when
    // asked. 11 in total less the 10 shown leaves "1 more episode"; with a total of 10 nothing
    // remains and the footer shrinks to height 0.
    module->setTotalCount(11);
    EXPECT_EQ(module->heightForFooterInSection(module->tableView(), 0), 42);
    auto footer = std::dynamic_pointer_cast<ShowMoreElementsCell>(
        module->viewForFooterInSection(module->tableView(), 0));
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->showMoreLabel().text(), "1 more episode");
    module->setTotalCount(10);
    EXPECT_EQ(module->heightForFooterInSection(module->tableView(), 0), 0);
}

TEST_F(ListTest, ReachingTheLastRowAsksForOnePagePerRowCount) {
    auto own = station("own", "Own");
    // The station has 30 similar stations at hand but claims 100 in total, so the list has a
    // reason to ask for more once its end is reached.
    own->setValueForKey("similarStations", stations(30));
    own->setValueForKey("numberSimilarStations", Value(100));
    save();
    // The list starts empty and gets its rows through the subdomain of the station saved above,
    // which the two assertions below confirm before paging is tested.
    auto module = stationList({});
    module->setModuleListType(25);
    module->setRadioSubdomain("own");
    show(module);
    ASSERT_EQ(module->numberOfAvailableRowsInSection(0), 30);
    ASSERT_EQ(module->totalCount(), 100u);
    auto& table = module->tableView();
    ui::TableViewCell cell;
    // Rows count from 0, so of 30 rows number 28 is the last but one and must not trigger a
    // request yet.
    module->willDisplayCell(table, cell, {0, 28});
    EXPECT_EQ(recording->count("similar"), 0u);
    // Row 29 is the last element. Showing it twice and then the load-more row must still lead to a
    // single request, because the row count has not changed in between.
    module->willDisplayCell(table, cell, {0, 29});
    module->willDisplayCell(table, cell, {0, 29});
    module->willDisplayCell(table, cell, {0, 30});  // the load-more row
    // The longer key pins the arguments of the request, the last of which equals the 30 rows
    // already there. The shorter key makes sure that no other request for similar stations went
    // out beside it.
    EXPECT_EQ(recording->count("similar own 10 30"), 1u);
    EXPECT_EQ(recording->count("similar"), 1u);
}

TEST_F(ListTest, ACentredCarouselCentresItsItems) {
    struct Case {
        int items;
        double side;
    };
    // Items are 100 wide with gaps of 12 in a width of 390, and the space left over is split
    // evenly. Two items take 212 and leave 89 on each side, one leaves 145, and three take 324 and
    // leave 33.
    for (const auto& c : {Case{2, (390 - (200 + 12)) / 2.0}, Case{1, (390 - 100) / 2.0},
                          Case{3, (390 - (300 + 24)) / 2.0}}) {
        auto module = stationList(stations(c.items, "c" + std::to_string(c.items)));
        module->setIsCarousel(true);
        module->setIsLongVersion(false);
        module->setCollectionViewShouldAcceptProposedContentOffset(true);
        module->setFetchLimit(8);
        show(module);
        // The cast gives null both when the row has no cell and when the cell is of another type,
        // so the assertion has to come before the row is used.
        auto row = std::dynamic_pointer_cast<CarouselRow>(
            module->tableView().cellForRowAtIndexPath({0, 0}));
        ASSERT_TRUE(row);
        ui::CollectionViewFlowLayout& layout = row->layout();
        const auto insets = module->insetForSectionAtIndex(row->collectionView(), layout, 0);
        EXPECT_DOUBLE_EQ(insets.left, c.side) << c.items;
        EXPECT_DOUBLE_EQ(insets.right, c.side) << c.items;
    }
}

TEST_F(ListTest, AMissingCarouselLogoIsRetriedAtMostFourTimes) {
    auto module = stationList(stations(1));
    module->setIsCarousel(true);
    module->setIsLongVersion(false);
    module->setFetchLimit(8);
    show(module);
    auto row =
        std::dynamic_pointer_cast<CarouselRow>(module->tableView().cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(row);
    // Ten rounds are more than the four retries need, so a fifth reload would have time to show up
    // in the count.
    for (int i = 0; i < 10; ++i) settle(4);
    EXPECT_EQ(module->carouselReloadsScheduled({0, 0}), 4);
}

TEST_F(ListTest, StationLogosAreKeptPerKindAndDroppedWhenStoredAnew) {
    auto png = UIImageRadio::tnr_imageWithColor(ui::Color::rgb255(200, 0, 0), {10, 10})->pngData();
    ASSERT_TRUE(png.ok());
    auto radio = station("shared", "Radio");
    auto podcast = station("shared", "Podcast", true);
    // Both get the same bytes, so if the two images differ below, it is because they are kept as
    // separate entries and not because of their content.
    radio->setValueForKey("logo100x100Data", Value(png.value()));
    podcast->setValueForKey("logo100x100Data", Value(png.value()));
    auto module = stationList({radio, podcast});
    auto radioLogo = module->cachedImageForStation(radio);
    auto podcastLogo = module->cachedImageForStation(podcast);
    EXPECT_NE(radioLogo, PlayableTableVC::defaultLogo());
    EXPECT_NE(radioLogo, podcastLogo) << "a podcast and a station sharing a subdomain";
    EXPECT_EQ(PlayableTableVC::stationLogoCacheCount(), 2u);
    // Getting the same object again shows that the second request was answered from the cache.
    EXPECT_EQ(module->cachedImageForStation(radio), radioLogo);

    // The message names only the subdomain, not the kind, so the entries of both the station and
    // the podcast have to go.
    foundation::NotificationCenter::defaultCenter().post(
        "InageSaved", nullptr, Value::dictionary({{"subdomain", Value("shared")}}));
    settle();
    EXPECT_EQ(PlayableTableVC::stationLogoCacheCount(), 0u);
    // The stored bytes have not changed, so only a fresh decode can give a different object. The
    // test still holds the old image, which keeps a new one from turning up at the same address.
    EXPECT_NE(module->cachedImageForStation(radio), radioLogo) << "the new logo is read";
}

TEST_F(ListTest, StationLogosStayWithinTheirByteBudgetAndGoWhenTheApplicationIsInTheBackground) {
    auto png =
        UIImageRadio::tnr_imageWithColor(ui::Color::rgb255(0, 90, 200), {400, 400})->pngData();
    ASSERT_TRUE(png.ok());
    std::vector<store::ManagedObjectPtr> all;
    for (int i = 0; i < 40; ++i) {
        auto s = station("logo" + std::to_string(i), "Station " + std::to_string(i));
        s->setValueForKey("logo100x100Data", Value(png.value()));
        all.push_back(s);
    }
    auto module = stationList(all);
    module->cachedImageForStation(all[0]);
    // With a single logo in the cache, its byte count is the cost of one. All logos are made from
    // the same data, so this cost holds for each of them.
    const std::size_t each = PlayableTableVC::stationLogoCacheBytes();
    ASSERT_GT(each, 0u);
    // Integer division gives the number of whole logos the budget holds; a remainder too small for
    // another logo stays unused.
    const std::size_t fits = PlayableTableVC::kStationLogoCacheBudget / each;
    // If all 40 fitted, nothing would ever be evicted and the checks below would prove nothing.
    ASSERT_LT(fits, all.size()) << "the test needs more logos than the budget holds";
    for (std::size_t i = 1; i < all.size(); ++i) {
        module->cachedImageForStation(all[i]);
        // Asking for this logo after every new one keeps it from becoming the least recently used,
        // although it is among the oldest entries.
        module->cachedImageForStation(all[1]);  // in use all the time: stays
    }
    EXPECT_LE(PlayableTableVC::stationLogoCacheBytes(), PlayableTableVC::kStationLogoCacheBudget);
    EXPECT_EQ(PlayableTableVC::stationLogoCacheCount(), fits);
    // Bytes and count have to agree after evictions too, so each logo that goes must also give
    // back its cost.
    EXPECT_EQ(PlayableTableVC::stationLogoCacheBytes(), fits * each);
    // The least recently used went; the one in use and the newest are kept.
    auto kept = module->cachedImageForStation(all[1]);
    auto newest = module->cachedImageForStation(all.back());
    EXPECT_EQ(module->cachedImageForStation(all[1]), kept);
    EXPECT_EQ(module->cachedImageForStation(all.back()), newest);
    const std::size_t before = PlayableTableVC::stationLogoCacheCount();
    // The cache is full, so reading this logo in again pushes another one out and the count stays
    // the same.
    module->cachedImageForStation(all[2]);  // long gone: decoded again
    EXPECT_EQ(PlayableTableVC::stationLogoCacheCount(), before);

    // Posting the notification by hand stands in for the real move to the background. Both the
    // entries and their byte count must return to zero.
    foundation::NotificationCenter::defaultCenter().post(
        ui::Application::DidEnterBackgroundNotification, nullptr, Value::dictionary({}));
    settle();
    EXPECT_EQ(PlayableTableVC::stationLogoCacheCount(), 0u);
    EXPECT_EQ(PlayableTableVC::stationLogoCacheBytes(), 0u);
    // Emptying the cache loses nothing for good: the logo is decoded again from the data stored
    // with the station.
    EXPECT_NE(module->cachedImageForStation(all[1]), PlayableTableVC::defaultLogo());
}

TEST_F(ListTest, LogoDataThatIsNoImageShowsTheDefaultAndIsNotKept) {
    auto s = station("broken", "Broken");
    // The start of an HTML page, as a server may send in place of an image. It cannot be decoded,
    // so the default logo is shown and no entry is made for it.
    s->setValueForKey("logo100x100Data", Value(foundation::Data{'<', 'h', 't', 'm', 'l', '>'}));
    auto module = stationList({s});
    EXPECT_EQ(module->cachedImageForStation(s), PlayableTableVC::defaultLogo());
    EXPECT_EQ(PlayableTableVC::stationLogoCacheCount(), 0u);
    auto episode = main->insertNewObjectForEntityForName("PodcastEpisode");
    auto podcast = station("pod", "Pod", true);
    podcast->setValueForKey("logo100x100Data", Value(foundation::Data{1, 2, 3}));
    // The episode has no logo data of its own here; the undecodable bytes sit on the podcast it
    // belongs to.
    episode->setValueForKey("station", podcast);
    EXPECT_EQ(module->cachedImageForEpisode(episode), PlayableTableVC::defaultLogo());
    // The second request must give the same answer as the first, so a failed decode may not leave
    // anything behind that changes the result.
    EXPECT_EQ(module->cachedImageForEpisode(episode), PlayableTableVC::defaultLogo());
}

TEST_F(ListTest, ALightDarkSwitchReloadsTheTable) {
    auto rows = stations(4);
    auto module = show(stationList({rows.begin(), rows.begin() + 2}));
    // The list now has four elements while the table still shows two. The row count thus tells
    // whether a reload took place: 2 means none yet, 4 means it happened.
    module->setPlayableElements(PlayableElements(rows));
    ui::TraitCollection same = module->traitCollection();
    // Traits that have not changed must not cause a reload.
    module->traitCollectionDidChange(same);
    EXPECT_EQ(module->tableView().numberOfRowsInSection(0), 2);
    ui::TraitCollection other = same;
    // The style is flipped from whatever is in effect, so the test does not depend on the one it
    // starts with.
    other.userInterfaceStyle =
        same.isDark() ? ui::UserInterfaceStyle::Light : ui::UserInterfaceStyle::Dark;
    module->traitCollectionDidChange(other);
    EXPECT_EQ(module->tableView().numberOfRowsInSection(0), 4);
}

}  // namespace
}  // namespace tunora::liststest

namespace tunora::liststest {
namespace {

TEST_F(ListTest, SponsoredRowsRecordTheirAdOnceHoweverOftenTheyAppear) {
    // The ad's subdomain is the same as that of the station below, which ties the row to this ad.
    auto native = std::make_shared<services::CustomNativeAd>(
        "format", "unit", std::map<std::string, std::string>{{"Subdomain", "sponsor"}},
        std::map<std::string, ui::Image::Ptr>{}, "", "");
    recording->setNativeAdRadioDetailsStation(std::make_shared<TNRSponsoredNativeAd>(native));
    auto sponsor = station("sponsor", "Sponsor");
    sponsor->setValueForKey("isRadioDetailsSponsoredStation", Value(true));
    save();
    auto module = stationList({sponsor});
    module->setModuleListType(9);
    module->setIsLongVersion(false);
    show(module);
    for (int i = 0; i < 5; ++i) {
        module->tableView().reloadData();
        // Forcing the layout after each reload makes the row appear again within the loop, giving
        // the ad another chance to be recorded.
        module->view()->layoutIfNeeded();
    }
    EXPECT_TRUE(native->impressionRecorded());
    // Asked every time the row appears; the ad itself pings once.
    EXPECT_GE(native->callLog().count("recordImpression"), 2u);
    EXPECT_TRUE(native->callLog().last("recordImpression")->arguments["repeated"].boolValue());
}

}  // namespace
}  // namespace tunora::liststest

namespace tunora::liststest {
namespace {

// Both discover pages list their sponsored entries (list type 10) as stations: the tab a page
// stands on tells which ad its rows show, for the impression as for the tap.
TEST_F(ListTest, SponsoredDiscoverRowsRecordTheAdOfTheirTab) {
    // One pass of the test: the tab the list is placed on, and whether the podcast ad (true) or
    // the radio ad (false) must be reported to.
    struct Page {
        const char* label;
        std::size_t tab;
        bool podcastAd;
    };
    const Page pages[] = {{"radio discover", TabBarController::RadioTab, false},
                          {"podcast discover", TabBarController::PodcastTab, true}};
    for (const auto& page : pages) {
        SCOPED_TRACE(page.label);
        // Each pass builds new ads, so no impression or tap from the previous page can be counted
        // again.
        auto ad = [](const char* subdomain) {
            return std::make_shared<services::CustomNativeAd>(
                "format", "unit", std::map<std::string, std::string>{{"Subdomain", subdomain}},
                std::map<std::string, ui::Image::Ptr>{}, "", "");
        };
        auto radioAd = ad("radio-sponsor"), podcastAd = ad("podcast-sponsor");
        // Both ads are in place on both pages. A list that picked the wrong one would show up on
        // the other ad, which is why the two are checked together below.
        recording->setNativeAdRadioDiscoverStation(std::make_shared<TNRSponsoredNativeAd>(radioAd));
        recording->setNativeAdPodcastDiscoverStation(
            std::make_shared<TNRSponsoredNativeAd>(podcastAd));
        auto sponsor = station(page.podcastAd ? "podcast-sponsor" : "radio-sponsor", "Sponsor");
        save();
        auto module = stationList({sponsor});
        module->setModuleListType(10);
        module->setModuleContentType(1);
        module->setIsLongVersion(false);
        auto tabs = std::make_shared<TabBarController>();
        std::vector<ui::ViewController::Ptr> controllers;
        // Only the tab under test holds the list; the other three get empty navigation
        // controllers, so that the position of the list among the tabs is the real one.
        for (std::size_t i = 0; i < 4; ++i)
            controllers.push_back(i == page.tab ? ui::NavigationController::create(module)
                                                : std::make_shared<ui::NavigationController>());
        tabs->setViewControllers(controllers);
        TNRAppDelegate::sharedInstance().setTabBarController(tabs);
        tabs->setSelectedIndex(page.tab);
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
        settle();
        module->view()->layoutIfNeeded();
        settle();
        ASSERT_EQ(module->tableView().numberOfRowsInSection(0), 1);
        EXPECT_EQ(podcastAd->impressionRecorded(), page.podcastAd);
        EXPECT_EQ(radioAd->impressionRecorded(), !page.podcastAd);

        // The row's tap reports to the same ad.
        module->didSelectRowAtIndexPath(module->tableView(), {0, 0});
        settle();
        EXPECT_EQ(podcastAd->callLog().count("performClick"), page.podcastAd ? 1u : 0u);
        EXPECT_EQ(radioAd->callLog().count("performClick"), page.podcastAd ? 0u : 1u);
        // The application delegate is shared and outlives this pass, so its tab bar controller is
        // cleared along with the window's root before the next page is set up.
        window->setRootViewController(nullptr);
        TNRAppDelegate::sharedInstance().setTabBarController(nullptr);
        settle();
    }
}

}  // namespace
}  // namespace tunora::liststest
