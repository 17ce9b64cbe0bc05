// Where rows come from: explicit elements, the fetch, the observers while active, search.
#include "ListTestSupport.h"
#include "foundation/NotificationCenter.h"
#include "lists/LoadingListCell.h"
#include "lists/NoResultsCell.h"
#include "store/FetchedResultsController.h"

namespace tunora::liststest {
namespace {

using foundation::Value;

// Checks what the list module shows for rows given directly, a station's similar stations, search
// results and a fetch from the store. The tests build objects, save them and show the module.
// After a post or a search they call settle() before they look, because the module answers in
// queued work. Client calls are read back from the recording as text lines, so one string checks a
// call and its arguments together. The helper posts on the default centre without a sender, and
// its info becomes the user info.
void post(const std::string& name, Value info = Value()) {
    foundation::NotificationCenter::defaultCenter().post(name, nullptr, std::move(info));
}

// The store holds more stations than the list is given, so a fetch would show a different count.
// Two rows can only come from the elements.
TEST_F(ListTest, ElementsWinOverAnEntityAndNothingIsFetched) {
    stations(6);
    save();
    auto module = stationList(stations(2, "listed"));
    module->setFetchEntityName("Station");
    show(module);
    module->updateGUI();
    settle();
    EXPECT_EQ(module->tableView().numberOfRowsInSection(0), 2);
    // The row count alone would not tell whether a fetch was set up and then ignored, so the
    // controller itself must be absent.
    EXPECT_EQ(module->fetchedResultsControllerIfBuilt(), nullptr);
}

TEST_F(ListTest, SimilarStationsOfAnotherStationLeaveTheModuleAlone) {
    auto own = station("own", "Own");
    auto similar = stations(3, "similar");
    // Only one of the three is attached at first, so that a later reading of the relation changes
    // the row count from 1 to 3.
    own->setValueForKey("similarStations", std::vector<store::ManagedObjectPtr>{similar[0]});
    save();
    auto module = PlayableTableVC::instantiate();
    module->setModuleListType(25);
    module->setModuleContentType(1);
    module->setListName("Similar");
    module->setRadioSubdomain("own");
    module->setFetchLimit(10);
    show(module);
    EXPECT_EQ(module->tableView().numberOfRowsInSection(0), 1);
    // The relation already holds three stations in the store before either notification goes out.
    // The row count therefore tells which of the two made the module read again.
    own->setValueForKey("similarStations", similar);
    save();
    post("SimilarStationsUpdated", Value::dictionary({{"subdomain", Value("other")}}));
    settle();
    EXPECT_EQ(module->tableView().numberOfRowsInSection(0), 1);
    post("SimilarStationsUpdated", Value::dictionary({{"subdomain", Value("own")}}));
    settle();
    EXPECT_EQ(module->tableView().numberOfRowsInSection(0), 3);
}

// The module is returned before it is shown, so a test can still give it elements first. The fetch
// limit of 5000 is far above the few rows used here and does not cut a result short.
std::shared_ptr<PlayableTableVC> searchPage() {
    auto module = PlayableTableVC::instantiate();
    module->setModuleListType(22);
    module->setIsLongVersion(true);
    module->setShowLoadingStateIfNeeded(true);
    module->setFetchLimit(5000);
    return module;
}

TEST_F(ListTest, AOneCharacterSearchSendsNothingAndClears) {
    auto module = searchPage();
    // Four rows are there before the search, otherwise a count of zero afterwards would also hold
    // if the search had done nothing.
    module->setPlayableElements(PlayableElements(stations(4)));
    show(module);
    module->doSearchForTerm("a", "station", 0, true);
    settle();
    EXPECT_EQ(recording->count("search"), 0u);
    EXPECT_EQ(module->playableElements()->count(), 0u);
    // The table has one row although the module has no elements: row count and element count
    // differ when the list is empty.
    EXPECT_EQ(module->tableView().numberOfRowsInSection(0), 1) << "the no-results row";
    auto cell = module->tableView().cellForRowAtIndexPath({0, 0});
    EXPECT_TRUE(dynamic_cast<NoResultsCell*>(cell.get()));
    // Two characters (one of them two bytes) are sent.
    module->doSearchForTerm("\xC3\xA4x", "station", 0, true);
    settle();
    EXPECT_EQ(recording->count("search \xC3\xA4x 0 50 0"), 1u);
}

TEST_F(ListTest, LongSearchTermsReachTheClientUnchanged) {
    auto module = searchPage();
    show(module);
    // The expected lines below hold the whole term, so a term cut anywhere on its way to the
    // client would give a count of 0.
    const std::string term(10000, 'q');
    module->doSearchForTerm(term, "podcast", 0, true);
    // The second search starts before the first has been settled, and both must still be sent.
    // Episodes go through a call of their own, whose line has no segment number after the term;
    // for podcasts that number is 1, for stations 0.
    module->doSearchForTerm(term, "episode", 0, true);
    settle();
    EXPECT_EQ(recording->count("search " + term + " 1 50 0"), 1u);
    EXPECT_EQ(recording->count("searchEpisodes " + term + " 50 0"), 1u);
}

TEST_F(ListTest, SearchSavedBeforeTheAnswerShowsTheLoadingState) {
    auto result = main->insertNewObjectForEntityForName("SearchResult");
    result->setValueForKey("term", Value("rock"));
    result->setValueForKey("segment", Value("station"));
    // Term and segment are those of the search below, and the result is not available yet. The
    // module must read this as asked but unanswered and keep searchQueryRunning() true.
    result->setValueForKey("resultsAvailable", Value(false));
    save();
    auto module = searchPage();
    show(module);
    module->doSearchForTerm("rock", "station", 0, true);
    settle();
    post("SearchSaved");
    settle();
    EXPECT_TRUE(module->searchQueryRunning());
    // No station is known yet, so these ten rows are placeholders, which the cell type checked
    // next confirms.
    EXPECT_EQ(module->tableView().numberOfRowsInSection(0), 10);
    EXPECT_TRUE(
        dynamic_cast<LoadingListCell*>(module->tableView().cellForRowAtIndexPath({0, 0}).get()));

    // The answer: results available, the stations listed, the count from the result.
    auto found = stations(3, "rock");
    result->setValueForKey("stations", found);
    result->setValueForKey("resultsAvailable", Value(true));
    result->setValueForKey("matchCount", Value(120));
    // The notification carries no data. The answer has to be saved first, as the module finds it
    // in the store when the post arrives.
    save();
    post("SearchSaved");
    settle();
    // Three rows and the load-more row; the last row is in view, so the next page is asked
    // for at once, once.
    EXPECT_EQ(module->tableView().numberOfRowsInSection(0), 4);
    EXPECT_EQ(module->playableElements()->count(), 3u);
    // The last number is now 3 where a first request has 0: it is the count of stations already
    // listed, from which the next page goes on.
    EXPECT_EQ(recording->count("search rock 0 50 3"), 1u);
    // A reload brings the last row into view once more. The count must stay at 1, so showing the
    // load-more row again does not repeat a request for the same page.
    module->tableView().reloadData();
    settle();
    EXPECT_EQ(recording->count("search rock 0 50 3"), 1u);
}

// The result saved by another context (the backend's ingest) after this one read it: the
// search controller built again (a filter change, the next page) reads it anew.
TEST_F(ListTest, ASearchResultSavedElsewhereIsReadAnew) {
    auto result = main->insertNewObjectForEntityForName("SearchResult");
    result->setValueForKey("term", Value("jazz"));
    result->setValueForKey("segment", Value("station"));
    result->setValueForKey("resultsAvailable", Value(false));
    save();
    auto module = searchPage();
    show(module);
    module->doSearchForTerm("jazz", "station", 0, true);
    settle();
    post("SearchSaved");
    settle();
    // The module must have read the unanswered result first. Without this the checks at the end
    // would not show that an old reading was replaced.
    ASSERT_TRUE(module->searchQueryRunning());
    auto found = stations(2, "jazz");
    save();
    // The returned rows are dropped. The call is made for `fresh`, the context the block below
    // writes through.
    rowsOnDisk("SearchResult");  // a context of its own on the same store
    // A failed ASSERT in here leaves only the lambda, not the test, which then goes on to its own
    // checks.
    fresh->performAndWait([&] {
        auto fetched = fresh->executeFetchRequest(store::FetchRequest("SearchResult"));
        ASSERT_TRUE(fetched.ok());
        ASSERT_EQ(fetched->objects.size(), 1u);
        auto& r = *fetched->objects.front();
        r.setValueForKey("resultsAvailable", Value(true));
        r.setValueForKey("matchCount", Value(77));
        ASSERT_TRUE(fresh->save().ok());
    });
    // The test changes nothing on main's own object after the other context's save. The 77 below
    // can therefore only come from the store, and it cannot be mistaken for the two stations saved
    // earlier.
    module->handleSearchUpdate();
    post("SearchSaved");
    settle();
    EXPECT_FALSE(module->searchQueryRunning());
    EXPECT_EQ(module->totalCount(), 77u);
}

TEST_F(ListTest, ThePodcastEpisodesTitleFollowsWhatIsKnownOfThePodcast) {
    auto podcast = station("pod", "Podcast", true);
    save();
    auto module = PlayableTableVC::instantiate();
    module->setModuleListType(24);
    module->setModuleContentType(3);
    module->setPodcastSubdomain("pod");
    // The title goes through three states. With nothing known it says the episodes are being
    // fetched; with episodesFetched set but no number it says there are none; with numberEpisodes
    // at 12 it gives the number, and totalCount() follows. The podcast's changes are not saved in
    // between, so the method has to see the values pending in the context.
    module->updateEpisodesInPodcastTotalCount();
    EXPECT_EQ(module->listName(), "Fetching episodes");
    podcast->setValueForKey("episodesFetched", Value(true));
    module->updateEpisodesInPodcastTotalCount();
    EXPECT_EQ(module->listName(), "No episodes available");
    podcast->setValueForKey("numberEpisodes", Value(12));
    module->updateEpisodesInPodcastTotalCount();
    EXPECT_EQ(module->listName(), "12 episodes");
    EXPECT_EQ(module->totalCount(), 12u);
}

}  // namespace
}  // namespace tunora::liststest

namespace tunora::liststest {
namespace {

// The subscription is queued; a module deactivated before it runs registers nothing.
TEST_F(ListTest, ASubscriptionOvertakenByDeactivationRegistersNothing) {
    auto module = stationList(stations(2));
    module->setNeedsNowPlaying(true);
    // The view is loaded before the observers are counted, so whatever loading registers is
    // already part of `before`.
    module->loadViewIfNeeded();
    auto& center = foundation::NotificationCenter::defaultCenter();
    const auto before = center.observerCount();
    // Both calls run without the loop turning in between, so the queued subscription meets a
    // module that is already inactive.
    module->activateController();
    module->deactivateController();
    settle(5);
    EXPECT_EQ(module->observerCount(), 0u);
    EXPECT_EQ(center.observerCount(), before);
    EXPECT_EQ(recording->count("nowPlaying"), 0u);
}

}  // namespace
}  // namespace tunora::liststest

namespace tunora::liststest {
namespace {

// A long list the store fetches (the downloads, newest first) shows every row, in order, as it
// is scrolled from top to bottom: its rows are read in batches as they come into view.
TEST_F(ListTest, AFetchedListShowsEveryRowInOrderWhenScrolled) {
    constexpr int kDownloads = 180;
    for (int i = 0; i < kDownloads; ++i) {
        auto e = main->insertNewObjectForEntityForName("PodcastEpisode");
        e->setValueForKey("id", Value("dl-" + std::to_string(i)));
        e->setValueForKey("title", Value("Download " + std::to_string(i)));
        e->setValueForKey("downloaded", Value(true));
        // Each download is dated one minute after the one before, so dl-179 is the newest. Row 0
        // must show dl-179 and row 179 must show dl-0.
        e->setValueForKey("downloadedDate",
                          Value(foundation::Date::fromTimeIntervalSince1970(1.7e9 + 60.0 * i)));
    }
    save();
    // Dropping the objects from the context makes the list read its rows from the store instead of
    // finding the ones just created.
    main->reset();
    auto module = PlayableTableVC::instantiate();
    module->setModuleListType(6);
    module->setModuleContentType(3);
    module->setListName("Downloads");
    module->setIsLongVersion(true);
    module->setFetchLimit(1000);
    module->setFetchEntityName(std::string("PodcastEpisode"));
    module->setFetchPredicate(store::Predicate::predicateWithFormat(
        "downloaded = %@ OR downloading = %@", {Value(true), Value(true)}));
    module->setSortDescriptors({store::SortDescriptor("downloadedDate", false)});
    show(module);
    auto& table = module->tableView();
    std::vector<bool> seen(kDownloads, false);
    // The offset is clamped to the end of the content, and the loop stops only after that last
    // position has been checked. The maximum is asked for on each pass, as it may change with the
    // layout. A step of 120 has to stay below the visible height, or rows would pass unseen and
    // fail the count at the end.
    for (double y = 0;; y += 120) {
        table.setContentOffset({0, std::min(y, table.maximumContentOffset().y)});
        table.layoutIfNeeded();
        for (const auto& ip : table.indexPathsForVisibleRows()) {
            auto item = module->itemAtIndexPath(ip);
            ASSERT_TRUE(item) << ip.row;
            ASSERT_TRUE(table.cellForRowAtIndexPath(ip)) << ip.row;
            // Stops before the row is used as an index into `seen`, which has exactly kDownloads
            // entries.
            ASSERT_LT(ip.row, kDownloads);
            // Newest first.
            EXPECT_EQ(item->valueForKey("id"),
                      Value("dl-" + std::to_string(kDownloads - 1 - ip.row)));
            seen[std::size_t(ip.row)] = true;
        }
        if (y >= table.maximumContentOffset().y) break;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
}

}  // namespace
}  // namespace tunora::liststest
