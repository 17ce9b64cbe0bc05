// The tab root: typing delay, searches, recent terms, search scope, chip searches and the
// result pages' reports.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../../catalogue/tests/ClientStop.h"
#include "../../../lists/tests/ListTestSupport.h"
#include "BrowseTestSupport.h"
#include "backend/RadioRestAPI.h"
#include "backend/TNRAPI.h"
#include "dev-backend/Server.h"
#include "lists/PlayableTableVC.h"
#include "screens/browse/AllSearchResultsVC.h"
#include "screens/browse/RecentSearchTerms.h"
#include "screens/browse/SearchResultVC.h"
#include "screens/browse/SearchSuggestionVC.h"
#include "screens/browse/SegmentedSearchTVC.h"
#include "toolkit/PagingSegmentedVC.h"
#include "toolkit/StripeSegmentedControl.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/ScrollView.h"
#include "ui/SearchBar.h"
#include "ui/Storyboard.h"
#include "ui/TextField.h"

namespace tunora::browsetest {
namespace {

// Drives the tab root through the window with taps, keys and touches, and judges it by the calls a
// recording client saw, the stored defaults and the log. SetUp installs a fresh client for each
// test, so counts start at nothing. The usual path is searchRoot(), then type() or a direct
// setText, then settle() to let delays and presentations run out before the checks.
class SegmentedSearchTest : public BrowseTest {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        api = std::make_shared<liststest::RecordingAPI>();
        useClient(api);
    }
    void TearDown() override {
        // The stack is emptied and released before the base TearDown, so the controllers go while
        // the base fixture has not yet been torn down.
        if (nav) nav->setViewControllers({}, false);
        nav.reset();
        BrowseTest::TearDown();
    }
    // Builds the tab from the storyboard and makes it the window's root. A second call in the same
    // test replaces both `nav` and the window's root, so tests that loop get a new tab root per
    // round while the defaults and the client carry over.
    std::shared_ptr<SegmentedSearchTVC> searchRoot() {
        auto navVC =
            ui::Storyboard::storyboardWithName("Radio")->instantiateViewControllerWithIdentifier(
                "SegmentedSearchNav");
        nav = std::dynamic_pointer_cast<ui::NavigationController>(navVC);
        EXPECT_TRUE(nav);
        window->setRootViewController(nav);
        settle();
        return std::dynamic_pointer_cast<SegmentedSearchTVC>(nav->viewControllers().front());
    }
    // Taps the search field and types, a key at a time, `gap` seconds apart.
    void type(SegmentedSearchTVC& root, const std::string& text, double gap = 0.05) {
        auto& bar = *root.searchController()->searchBar();
        // The tap is skipped while the field is being edited, so a second call goes on with the
        // same text: "j" and then "a" gives "ja".
        if (!bar.isFirstResponder()) {
            tap(*bar.searchTextField());
            settle(0.5);  // the search controller's presentation
        }
        // The text is sent byte by byte, so it has to be ASCII; a multi-byte character would be
        // torn into pieces. Tests with other characters set the bar's text directly.
        for (char c : text) {
            window->sendText(std::string(1, c));
            // The clock moves first, then the work that came due runs. The last key is followed by
            // its gap too: on return, `gap` seconds have passed since that key, which counts
            // towards the typing delay.
            foundation::RunLoop::main().advance(gap);
            foundation::RunLoop::main().runUntilIdle();
        }
    }
    std::size_t searches(const std::string& term) {
        return api->count("search " + term + " 0 ") + api->count("search " + term + " 1 ");
    }
    // The same object the client was set to, so tests read here what the tab root asked for.
    std::shared_ptr<liststest::RecordingAPI> api;
    // Keeps the tab alive while it is out of the window, so a test can take it off screen and put
    // the same one back.
    std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(SegmentedSearchTest, ThreeKeysWithinTheDelayRunOneSearchForAllThree) {
    auto root = searchRoot();
    type(*root, "abc", 0.1);
    // The keys fall at 0, 0.1 and 0.2 s and this check at 0.3 s. With the default delay of 0.25 s,
    // a wait counted from the first key would be over by now, so silence here shows that later
    // keys start the wait again.
    EXPECT_EQ(api->snapshot().size(), 0u) << "no search before the pause";
    settle(0.3);
    // The space at the end closes the term: without it "search ab" would match the line for "abc"
    // as well.
    EXPECT_EQ(api->count("search ab "), 0u);
    EXPECT_EQ(api->count("search a "), 0u);
    // Several segments can record a plain "search" line for one term, so this is a lower bound.
    // The episode search has a name of its own and can be counted exactly.
    EXPECT_GE(api->count("search abc "), 1u);
    EXPECT_EQ(api->count("searchEpisodes abc "), 1u);
    EXPECT_TRUE(root->showsResults());
}

TEST_F(SegmentedSearchTest, TheTypingDelayComesFromTheRemoteConfiguration) {
    // `stored` is in milliseconds and `delay` in seconds: 600 becomes 0.6. With no stored value
    // the delay is 0.25, while a stored 0 is a real setting and must not fall back to that
    // default.
    struct Case {
        std::optional<long> stored;
        double delay;
    };
    for (const auto& c : {Case{600, 0.6}, Case{std::nullopt, 0.25}, Case{0, 0}}) {
        if (c.stored)
            defaults().setInteger(*c.stored, SegmentedSearchTVC::kTypingDelayKey);
        else
            defaults().removeObjectForKey(SegmentedSearchTVC::kTypingDelayKey);
        // The client outlives the round and the rounds use the same term, so old calls would spoil
        // the counts.
        api->calls.clear();
        auto root = searchRoot();
        // With no gap the clock still stands at the last key, so the times below are measured
        // exactly from it.
        type(*root, "jazz", 0);
        // The getter returns seconds, whatever its name says.
        EXPECT_DOUBLE_EQ(root->searchTypeDelayMilliseconds(), c.delay);
        if (c.delay > 0) {
            // Stops just short of the delay: for 0.6 the clock is at 0.59 and nothing may have
            // been sent. A zero delay has no such moment before it, so the check is left out
            // there.
            foundation::RunLoop::main().advance(c.delay - 0.01);
            foundation::RunLoop::main().runUntilIdle();
            EXPECT_EQ(api->count("searchEpisodes jazz "), 0u) << c.delay;
        }
        // Steps over the edge: 0.59 becomes 0.61, and 0.24 becomes 0.26. Together the two checks
        // pin the delay to within a hundredth of a second.
        settle(0.02);
        EXPECT_EQ(api->count("searchEpisodes jazz "), 1u) << c.delay;
        // Ends this round's search before the next round puts another tab root in the window.
        root->searchBarCancelButtonClicked(*root->searchController()->searchBar());
        settle();
    }
}

TEST_F(SegmentedSearchTest, OneLetterKeepsTheTabPageAndCancelEmptiesTheSearch) {
    auto root = searchRoot();
    // One letter is under the minimum of two, so even a long wait brings neither results nor a
    // request.
    type(*root, "j");
    settle(1);
    EXPECT_FALSE(root->showsResults());
    EXPECT_EQ(api->snapshot().size(), 0u);
    // The field is still being edited, so this makes the text "ja", which is long enough.
    type(*root, "a");
    settle(1);
    EXPECT_TRUE(root->showsResults());
    tap(*root->searchController()->searchBar()->cancelButton());
    settle(1);
    EXPECT_FALSE(root->showsResults());
    // The bar's text and the tab root's own view of the text are checked apart, since clearing one
    // does not prove the other.
    EXPECT_EQ(root->searchController()->searchBar()->text(), "");
    EXPECT_TRUE(root->currentSearchTextEmpty());
}

TEST_F(SegmentedSearchTest, RecentTerms) {
    auto root = searchRoot();
    // Reads the stored list again on each call, so the checks see what was saved and not a copy
    // held by the tab root.
    auto stored = [] { return RecentSearchTerms::load(); };
    using L = std::vector<std::string>;
    root->updateRecentSearchesWithTerm("a");  // too short
    root->updateRecentSearchesWithTerm(std::nullopt);
    EXPECT_EQ(stored(), L{});
    for (const char* t : {"t1", "t2", "t3", "t4", "t5"}) root->updateRecentSearchesWithTerm(t);
    EXPECT_EQ(stored(), (L{"t1", "t2", "t3", "t4", "t5"}));
    root->updateRecentSearchesWithTerm("t6");  // the sixth evicts the oldest
    EXPECT_EQ(stored(), (L{"t2", "t3", "t4", "t5", "t6"}));
    root->updateRecentSearchesWithTerm("t3");  // a repeat moves to the end
    EXPECT_EQ(stored(), (L{"t2", "t4", "t5", "t6", "t3"}));
    // Cleared on the landing page: stays cleared.
    RecentSearchTerms::store({});
    // The tab root saved five terms before the list was cleared. Had it added to a copy of its
    // own, those would come back here along with "jazz".
    root->updateRecentSearchesWithTerm("jazz");
    EXPECT_EQ(stored(), L{"jazz"});
    // Two tabs in turn keep both.
    auto other = std::make_shared<SegmentedSearchTVC>("RadioDiscoverVC", false);
    other->loadViewIfNeeded();
    other->updateRecentSearchesWithTerm("rock");
    // "rock" was stored by the other tab after this one's last update. It survives because the
    // update starts from the stored list, not from what this tab last wrote.
    root->updateRecentSearchesWithTerm("news");
    EXPECT_EQ(stored(), (L{"jazz", "rock", "news"}));
    // The update is announced.
    testing::NotificationCounter updated(SegmentedSearchTVC::kRecentSearchTermsUpdated);
    // The counter was made after the updates above, so it sees this one alone; settle() gives the
    // notification time to arrive.
    root->updateRecentSearchesWithTerm("pop");
    settle();
    EXPECT_EQ(updated.count, 1);
}

TEST_F(SegmentedSearchTest, BadStoredTermsAreDroppedAndTheNewestFiveKept) {
    using V = foundation::Value;
    // Nine entries, of which 7 and null are not strings and "b" is too short. That leaves six: aa,
    // cc, dd, ee, ff and gg.
    defaults().setObject(V::array({V("aa"), V(7), V("b"), V("cc"), V::jsonNull(), V("dd"), V("ee"),
                                   V("ff"), V("gg")}),
                         SegmentedSearchTVC::kRecentSearchTerms);
    // The bad entries go first and the cut to five comes after, which drops "aa". The other way
    // round, the last five entries would be null, dd, ee, ff and gg, and "cc" would be lost.
    EXPECT_EQ(RecentSearchTerms::load(), (std::vector<std::string>{"cc", "dd", "ee", "ff", "gg"}));
    defaults().setObject(V("not a list"), SegmentedSearchTVC::kRecentSearchTerms);
    EXPECT_TRUE(RecentSearchTerms::load().empty());
    // Lengths in UTF-16 units: one emoji is two.
    EXPECT_EQ(RecentSearchTerms::length("\xF0\x9F\x8E\xB5"), 2u);
    // The letter ü takes two bytes in UTF-8 but one UTF-16 unit. By this measure a lone ü is too
    // short for a term, while a lone emoji is long enough.
    EXPECT_EQ(RecentSearchTerms::length("\xC3\xBC"), 1u);
}

TEST_F(SegmentedSearchTest, TheReturnKeyStoresTheTermAsRecent) {
    auto root = searchRoot();
    type(*root, "jazz");
    // Sent as a key press through the window, so it reaches the field that type() left in editing,
    // as a real keyboard would.
    ui::KeyPress ret;
    ret.key = ui::Key::Return;
    window->sendKey(ret);
    settle(1);
    // The list holds the full term and no beginnings of it such as "ja".
    EXPECT_EQ(RecentSearchTerms::load(), std::vector<std::string>{"jazz"});
}

TEST_F(SegmentedSearchTest, TheStoredScopeOpensItsPageAndGoes) {
    // A page of -1 marks a scope that names no page: the results still open, but on the page that
    // was selected before.
    struct Case {
        const char* scope;
        long page;
    };
    for (const auto& c : {Case{"all", 0}, Case{"station", 1}, Case{"podcast", 2},
                          Case{"episode", 3}, Case{"songs", -1}}) {
        auto root = searchRoot();
        // The result pages do not exist until they are loaded, so this has to come before the
        // segmented control is reached through them.
        root->loadSearchResults();
        auto& control = *root->searchResultsSegmentedVC()->segmentedControl();
        const long before = control.selectedSegmentIndex();
        defaults().setObject(foundation::Value(c.scope), SegmentedSearchTVC::kSearchScope);
        // The scope is stored after the tab root has loaded, so it is this call that has to pick
        // it up.
        root->checkSearchTargetScope();
        settle(1);
        // No text was entered: a stored scope opens the results even with an empty search field.
        EXPECT_TRUE(root->showsResults()) << c.scope;
        EXPECT_EQ(control.selectedSegmentIndex(), c.page < 0 ? before : c.page) << c.scope;
        // The scope is used up by being read, the unknown "songs" included; left in place, it
        // would send the user to the same page again the next time.
        EXPECT_TRUE(defaults().objectForKey(SegmentedSearchTVC::kSearchScope).isNil());
        EXPECT_TRUE(root->searchController()->searchBar()->isFirstResponder()) << c.scope;
    }
}

TEST_F(SegmentedSearchTest, ChipSearchesRunOnlyInTheSearchTab) {
    auto root = searchRoot();
    settle();
    // The chip's text travels in the notification's user info under "term". The tab root treats it
    // like a typed search: it fills the bar, shows results, sends the requests and stores the
    // term.
    foundation::NotificationCenter::defaultCenter().post(
        SearchSuggestionVC::kAutomaticSearchNotification, nullptr,
        foundation::Value::dictionary({{std::string("term"), foundation::Value("jazz")}}));
    settle(1);
    EXPECT_EQ(root->searchController()->searchBar()->text(), "jazz");
    EXPECT_TRUE(root->showsResults());
    EXPECT_EQ(api->count("searchEpisodes jazz "), 1u);
    EXPECT_EQ(RecentSearchTerms::load(), std::vector<std::string>{"jazz"});

    auto radio = std::make_shared<SegmentedSearchTVC>("RadioDiscoverVC", false);
    // The view is loaded so that this tab root is fully set up when the next notification is
    // posted; otherwise its silence would prove little.
    radio->loadViewIfNeeded();
    EXPECT_FALSE(radio->searchHasSearchSuggestionButtons());
    foundation::NotificationCenter::defaultCenter().post(
        SearchSuggestionVC::kAutomaticSearchNotification, nullptr,
        foundation::Value::dictionary({{std::string("term"), foundation::Value("rock")}}));
    settle(1);
    // This tab has no suggestion buttons, so it leaves the notification alone: its bar stays empty
    // and its own page stays up.
    EXPECT_EQ(radio->searchController()->searchBar()->text(), "");
    EXPECT_FALSE(radio->showsResults());
    // A one-letter chip runs the search but keeps the landing page.
    foundation::NotificationCenter::defaultCenter().post(
        SearchSuggestionVC::kAutomaticSearchNotification, nullptr,
        foundation::Value::dictionary({{std::string("term"), foundation::Value("x")}}));
    settle(1);
    // The text was replaced although the results are not shown, so the two effects of a chip do
    // not depend on each other.
    EXPECT_EQ(root->searchController()->searchBar()->text(), "x");
    EXPECT_FALSE(root->showsResults());
}

TEST_F(SegmentedSearchTest, ShowAllSearchResultsSwitchesToTheNamedPage) {
    auto root = searchRoot();
    // Loads the pages first, because the control below belongs to them.
    root->loadSearchResults();
    auto& control = *root->searchResultsSegmentedVC()->segmentedControl();
    // The order matters, as each case starts from the page the one before left. "songs" and the
    // number 3 expect page 2 because "podcast" put it there and they change nothing. As an index 3
    // would mean the episode page, so staying on 2 shows that a segment is chosen by name and not
    // by number.
    for (const auto& [segment, page] :
         std::vector<std::pair<foundation::Value, long>>{{foundation::Value("podcast"), 2},
                                                         {foundation::Value("songs"), 2},
                                                         {foundation::Value(3), 2},
                                                         {foundation::Value("episode"), 3},
                                                         {foundation::Value("station"), 1}}) {
        foundation::NotificationCenter::defaultCenter().post(
            "ShowAllSearchResults", nullptr,
            foundation::Value::dictionary({{std::string("searchSegment"), segment}}));
        settle(1);
        EXPECT_EQ(control.selectedSegmentIndex(), page) << segment.description();
    }
}

TEST_F(SegmentedSearchTest, SearchAllIsCountedOncePerSearch) {
    auto root = searchRoot();
    root->loadSearchResults();
    // Counts over the whole log, so the expected numbers below are running totals.
    auto count = [&] {
        std::size_t n = 0;
        for (const auto& l : logged()) n += l == "AllSearchResultsVC visible";
        return n;
    };
    // Puts the all-results page on screen while the text is still empty. That is not counted,
    // which is why the first search below brings the total to 1 and not 2.
    root->searchResultsSegmentedVC()->jumpToIndex(0, false);
    settle(1);
    auto& bar = *root->searchController()->searchBar();
    // Sets the text and starts the search directly, so no typing delay or half-typed text comes
    // into the count.
    auto search = [&](const char* term) {
        bar.setText(term);
        root->searchWithUserInput();
        settle(1);
    };
    search("rock");
    EXPECT_EQ(count(), 1u);
    // "rocky" lengthens "rock" and "roc" shortens "rocky". Such a change counts as the same search
    // being refined, so the total stays at 1.
    search("rocky");
    search("roc");
    EXPECT_EQ(count(), 1u);
    // Neither text begins with the other, so this is a new search.
    search("jazz");
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(hub->usedAnalyticsScreen(), "search_all");
    // Away to page 2 and back: counted again for the same text.
    root->searchResultsSegmentedVC()->jumpToIndex(2, false);
    settle(1);
    root->searchResultsSegmentedVC()->jumpToIndex(0, false);
    settle(1);
    EXPECT_EQ(count(), 3u);
    // The all-results page sends no search of its own: each term went out once per segment.
    EXPECT_EQ(api->count("searchEpisodes jazz "), 1u);
}

// The all-results page counts characters as the tab root does (UTF-16 units): where the tab
// root keeps the landing page, nothing is counted as seen.
TEST_F(SegmentedSearchTest, ShortTermsCountAsTheTabRootCountsThem) {
    auto root = searchRoot();
    root->loadSearchResults();
    root->searchResultsSegmentedVC()->jumpToIndex(0, false);
    settle(1);
    auto count = [&] {
        std::size_t n = 0;
        for (const auto& l : logged()) n += l == "AllSearchResultsVC visible";
        return n;
    };
    auto& bar = *root->searchController()->searchBar();
    // Counting bytes would give é and ß a length of two and let them through, so those two cases
    // tell the measures apart; the emoji is counted although it is a single character to the
    // reader.
    struct Case {
        const char* term;
        bool counted;
    } cases[] = {
        {"\xC3\xA9", false},         // é: one unit, two bytes
        {"\xC3\x9F", false},         // ß
        {"\xF0\x9F\x8E\xB5", true},  // an emoji: a surrogate pair, two units
        {"ab", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        // Emptying the text between cases makes the next term a search of its own instead of a
        // change to the one before.
        bar.setText("");
        root->searchWithUserInput();
        settle(1);
        // Taken after the text was emptied, so the difference below belongs to this term alone.
        const auto before = count();
        bar.setText(c.term);
        root->searchWithUserInput();
        settle(1);
        EXPECT_EQ(count() - before, c.counted ? 1u : 0u);
    }
}

// Each result page that comes on screen reports its screen (unless the search text is empty)
// and runs its lists; the page it leaves stops them.
TEST_F(SegmentedSearchTest, ResultPagesReportTheirScreenAndRunTheirListsOnlyWhileShown) {
    auto root = searchRoot();
    auto& bar = *root->searchController()->searchBar();
    bar.setText("jazz");
    root->searchWithUserInput();
    settle(1);
    auto& paging = *root->searchResultsSegmentedVC();
    auto& all = *root->allSearchResultsVC();
    const std::shared_ptr<PlayableTableVC> allLists[] = {
        all.stationSearchResultsVC(), all.podcastSearchResultsVC(), all.episodeSearchResultsVC()};
    // The pointers are followed in the loop below, so the test has to stop here if one is null.
    for (const auto& l : allLists) ASSERT_TRUE(l);
    // Matches the log line written when a screen view is attempted, with the screen's name in
    // quotes, so one name cannot match inside another.
    auto views = [&](const std::string& screen) {
        std::size_t n = 0;
        for (const auto& l : logged()) n += l == "Trying to log screen_view '" + screen + "'";
        return n;
    };
    struct Page {
        long index;
        SearchResultVC* page;  // none: the all-results page
        const char* screen;
    };
    // No two neighbours in this list are the same page, so each jump is a real change. The podcast
    // page comes twice, to show that coming back reports the screen again.
    const Page pages[] = {{1, root->stationSearchResultsVC().get(), "search_station"},
                          {2, root->podcastSearchResultsVC().get(), "search_podcast"},
                          {3, root->episodeSearchResultsVC().get(), "search_episode"},
                          {0, nullptr, "search_all"},
                          {2, root->podcastSearchResultsVC().get(), "search_podcast"}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.screen);
        // A difference is needed because a screen may already be in the log, as the podcast page
        // is on its second turn.
        const auto before = views(p.screen);
        paging.jumpToIndex(p.index, false);
        settle(3);  // past the hub's screen debounce
        EXPECT_EQ(views(p.screen), before + 1);
        EXPECT_EQ(hub->usedAnalyticsScreen(), p.screen);
        // The all-results page has three lists of its own, separate from those of the segment
        // pages. They run together, and just while that page is shown.
        for (const auto& l : allLists) EXPECT_EQ(l->activated(), p.page == nullptr);
        // With the all-results page up, `p.page` is null and matches none of the three, so each
        // segment page must have its list stopped.
        for (const auto& other : {root->stationSearchResultsVC(), root->podcastSearchResultsVC(),
                                  root->episodeSearchResultsVC()})
            EXPECT_EQ(other->resultVC()->activated(), other.get() == p.page);
    }
    // With the search text emptied a page still runs its list but reports nothing.
    bar.setText("");
    root->searchWithUserInput();
    settle(1);
    // A marker: had the page reported itself, this name would have been replaced by
    // "search_station".
    hub->setUsedAnalyticsScreen("radio_discover");
    const auto before = views("search_station");
    auto& stations = *root->stationSearchResultsVC();
    // The page is told directly that it left and came back, so no other page appears in between
    // and changes the marker.
    stations.segmentDidDisAppear();
    stations.segmentDidAppear();
    settle(3);
    EXPECT_EQ(views("search_station"), before);
    EXPECT_EQ(hub->usedAnalyticsScreen(), "radio_discover");
    EXPECT_TRUE(stations.resultVC()->activated());
}

// A result acted on in one tab ("SearchTerm") makes every tab root store its own text as a
// recent term, where that text is long enough.
TEST_F(SegmentedSearchTest, AResultActedOnStoresTheTextOfEveryTabRoot) {
    auto root = searchRoot();
    auto radio = std::make_shared<SegmentedSearchTVC>("RadioDiscoverVC", false);
    auto podcasts = std::make_shared<SegmentedSearchTVC>("PodcastDiscoverVC", false);
    auto mine = std::make_shared<SegmentedSearchTVC>("FavoritesVC", false);
    for (const auto& r : {radio, podcasts, mine}) r->loadViewIfNeeded();
    root->searchController()->searchBar()->setText("jazz");
    radio->searchController()->searchBar()->setText("rock");
    podcasts->searchController()->searchBar()->setText("k");  // too short
    // `mine` keeps an empty bar.
    foundation::NotificationCenter::defaultCenter().post("SearchTerm", radio.get());
    settle();
    auto stored = RecentSearchTerms::load();
    // Sorted because the order in which the tab roots hear the notification is not what is tested.
    // The one-letter "k" and the empty bar leave nothing behind.
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"jazz", "rock"}));
}

TEST_F(SegmentedSearchTest, TheResultPagesAreBuiltByTheFirstSearch) {
    auto root = searchRoot();
    // The pages are made on demand: opening the tab does not build them, and neither does the
    // single letter below.
    EXPECT_FALSE(root->searchResultsSegmentedVC());
    type(*root, "j");
    settle(1);
    EXPECT_FALSE(root->searchResultsSegmentedVC());
    type(*root, "a");
    settle(1);
    ASSERT_TRUE(root->searchResultsSegmentedVC());
    // The all-results page comes first, then stations, podcasts and episodes, the order the page
    // indexes in the other tests rely on.
    EXPECT_EQ(root->searchResultsSegmentedVC()->pagingViewControllers().size(), 4u);
    EXPECT_TRUE(root->allSearchResultsVC());
    EXPECT_EQ(root->podcastSearchResultsVC()->analyticsScreenName(), "search_podcast");
}

TEST_F(SegmentedSearchTest, AResizedWindowLaysOutOnce) {
    // Both lists of terms are stored before the tab root is made, with entries of different
    // lengths, so they are in place when its page loads.
    defaults().setObject(
        foundation::Value::array({foundation::Value("jazz"), foundation::Value("rock music"),
                                  foundation::Value("news"), foundation::Value("comedy podcasts"),
                                  foundation::Value("true crime")}),
        "TNRPopularSearchTerms");
    defaults().setObject(
        foundation::Value::array({foundation::Value("abc"), foundation::Value("def")}),
        "RecentSearchTerms");
    auto root = searchRoot();
    ASSERT_TRUE(root);
    window->setFrame({0, 0, 700, 600});
    settle();
    window->setFrame({0, 0, 1024, 768});
    settle();
    EXPECT_FALSE(root->showsResults());
    // Loaded off screen at one size, shown at another.
    window->setRootViewController(nullptr);
    settle();
    window->setFrame({0, 0, 390, 844});
    // This second tab root is laid out at 390 points, taken out of the window, and put back once
    // the window is 700 wide. It gets the new size on its return and not through a resize while
    // shown.
    auto again = searchRoot();
    window->setRootViewController(nullptr);
    settle();
    window->setFrame({0, 0, 700, 600});
    // The fixture's `nav` kept the tab alive in the meantime, so this is the same tab root and not
    // a new one.
    window->setRootViewController(nav);
    settle();
    EXPECT_FALSE(again->showsResults());
}

// The tab bar's second tap on the search tab: results at their top go back to the tab's own
// page, the search emptied; on the tab's page it stays there.
TEST_F(SegmentedSearchTest, TheTabTappedAgainOnTheResultsAtTheirTopShowsTheTabPage) {
    auto root = searchRoot();
    type(*root, "jazz");
    settle(1);
    ASSERT_TRUE(root->showsResults());
    // True is returned both here, where the tap leaves the results, and below, where the tab's own
    // page is already up and nothing changes.
    EXPECT_TRUE(root->tabTappedAgain());
    settle(1);
    EXPECT_FALSE(root->showsResults());
    EXPECT_EQ(root->searchController()->searchBar()->text(), "");
    EXPECT_TRUE(root->currentSearchTextEmpty());
    EXPECT_TRUE(root->tabTappedAgain());
    settle(1);
    EXPECT_FALSE(root->showsResults());
}

// A finger dragging a list of a result page ends the search field's editing.
TEST_F(SegmentedSearchTest, DraggingAResultListEndsEditing) {
    auto root = searchRoot();
    type(*root, "jazz");
    settle(1);
    ASSERT_TRUE(root->showsResults());
    auto& bar = *root->searchController()->searchBar();
    // Without this the final check could pass on a field that was not being edited to begin with.
    ASSERT_TRUE(bar.isFirstResponder());
    // The stations page: its list is one the paging controller follows.
    root->searchResultsSegmentedVC()->jumpToIndex(1, false);
    settle(1);
    const auto& page = root->searchResultsSegmentedVC()->pagingViewControllers()[1];
    ui::ScrollView* list = nullptr;
    // The list is looked up by type: the first child whose view scrolls is taken, so the test
    // needs no accessor for it.
    for (const auto& child : page->childViewControllers())
        if (!list) list = dynamic_cast<ui::ScrollView*>(child->view().get());
    ASSERT_TRUE(list);
    // A scroll view's bounds move with its content, so their middle is the middle of the visible
    // part. Converting to a null view gives window coordinates, which sendTouch works with.
    const auto b = list->bounds();
    ui::Point p = list->convertPointToView({b.midX(), b.midY()}, nullptr);
    window->sendTouch(1, ui::TouchPhase::Began, p);
    // Six moves of 20 points carry the finger 120 points up in about a tenth of a second, far
    // enough to be taken as a drag and not a tap.
    for (int i = 0; i < 6; ++i) {
        foundation::RunLoop::main().advance(0.016);
        p.y -= 20;
        window->sendTouch(1, ui::TouchPhase::Moved, p);
        foundation::RunLoop::main().runUntilIdle();
    }
    window->sendTouch(1, ui::TouchPhase::Ended, p);
    settle(1);
    EXPECT_FALSE(bar.isFirstResponder());
}

// The all-results page and a segment page as a person sees them, light and dark.
TEST_F(SegmentedSearchTest, ResultPagesInLightAndDark) {
    auto root = searchRoot();
    type(*root, "jazz");
    settle(1);
    ASSERT_TRUE(root->showsResults());
    for (auto style : {ui::UserInterfaceStyle::Light, ui::UserInterfaceStyle::Dark}) {
        const std::string suffix = style == ui::UserInterfaceStyle::Dark ? "_dark" : "_light";
        // Set on the window, so the pages already built have to change their look in place.
        window->setOverrideUserInterfaceStyle(style);
        root->searchResultsSegmentedVC()->jumpToIndex(0, false);
        settle(1);
        // Checks just that a picture was made; its content is not compared with anything here.
        EXPECT_FALSE(snapshot("search_all_results" + suffix).empty());
        root->searchResultsSegmentedVC()->jumpToIndex(2, false);
        settle(1);
        EXPECT_FALSE(snapshot("search_podcast_results" + suffix).empty());
    }
    window->setOverrideUserInterfaceStyle(ui::UserInterfaceStyle::Unspecified);
}

// The tab root's search against the development backend: awkward terms reach each search
// endpoint as one query value, percent-encoded byte for byte and unchanged otherwise
// (spaces around the term included).
class SearchRequestTest : public SegmentedSearchTest {
protected:
    void SetUp() override {
        // The base SetUp installs the recording client, which is replaced at the end of this
        // method, so `api` sees none of the searches in these tests.
        SegmentedSearchTest::SetUp();
        devbackend::Config config;
        config.requireToken = false;
        config.keepAliveTimeout = std::chrono::seconds(1);
        server = std::make_unique<devbackend::Server>(config);
        ASSERT_TRUE(server->start()) << server->lastError();
        // The address is taken once the server has started, and is in the environment before the
        // client is made, so the client can find it whenever it looks.
        setenv(TNRAPI::kBackendURLEnv, server->baseUrl().c_str(), 1);
        useClient(std::make_shared<RadioRestAPI>());
    }
    void TearDown() override {
        // The tab goes first, while the server still runs; the server is stopped after that.
        // TearDown also runs when SetUp failed part way, hence the null check.
        SegmentedSearchTest::TearDown();
        if (server) server->stop();
        // The environment belongs to the whole process, so a value left behind would reach the
        // tests that follow.
        unsetenv(TNRAPI::kBackendURLEnv);
    }
    // The requests to `path` whose query value is `term`.
    std::vector<devbackend::LoggedRequest> requestsFor(const std::string& path,
                                                       const std::string& term) {
        std::vector<devbackend::LoggedRequest> out;
        // param() is compared with the plain term, so this matches on the decoded value; how it
        // was encoded is checked separately on the raw target.
        for (const auto& r : server->requests())
            if (r.path == path && r.param("query") == term) out.push_back(r);
        return out;
    }
    std::unique_ptr<devbackend::Server> server;
};

TEST_F(SearchRequestTest, AwkwardTermsReachTheBackendEncoded) {
    struct Case {
        std::string term, encoded;
    };
    // A bare & or # would cut the query short and a bare % would start an escape, so these must be
    // encoded, and a space has to be %20 and not a plus sign. The last term is 500 characters long
    // with its special ones at the very end, where any shortening would lose them.
    const std::vector<Case> cases = {
        {"rock & roll #1", "rock%20%26%20roll%20%231"},
        {"100% \"live\"", "100%25%20%22live%22"},
        {"it's [x]*\\", "it%27s%20%5Bx%5D%2A%5C"},
        {"%s%n' OR 1=1; --", "%25s%25n%27%20OR%201%3D1%3B%20--"},
        {" jazz ", "%20jazz%20"},
        {"Ünïcode 🎧", "%C3%9Cn%C3%AFcode%20%F0%9F%8E%A7"},
        {std::string(496, 'x') + "&#%'", std::string(496, 'x') + "%26%23%25%27"},
    };
    auto root = searchRoot();
    ASSERT_TRUE(root);
    auto& bar = *root->searchController()->searchBar();
    const std::vector<std::string> paths = {"/stations/search", "/podcasts/search",
                                            "/podcasts/episodes/search"};
    for (const auto& c : cases) {
        // Keeps failure messages readable for the 500-character term.
        const std::string shown = c.term.substr(0, 20);
        bar.setText(c.term);
        root->searchWithUserInput();
        // A real server answers here, so the test waits for the requests themselves, up to 10
        // seconds. It must stop if one path got none, because the loops below would then have
        // nothing to check and pass.
        ASSERT_TRUE(foundation::RunLoop::main().runUntil(
            [&] {
                for (const auto& p : paths)
                    if (requestsFor(p, c.term).empty()) return false;
                return true;
            },
            10))
            << shown;
        for (const auto& p : paths)
            for (const auto& r : requestsFor(p, c.term)) {
                const auto at = r.target.find("query=" + c.encoded);
                ASSERT_NE(at, std::string::npos) << p << " " << r.target.substr(0, 120);
                // 6 is the length of "query=". For " jazz " the encoded text has 10 characters, so
                // the value ends 16 after the match begins.
                const auto end = at + 6 + c.encoded.size();
                // The value has to end there, at the end of the target or at the next parameter;
                // otherwise something was added after the term and the search above would still
                // have matched.
                EXPECT_TRUE(end == r.target.size() || r.target[end] == '&') << p << " " << shown;
            }
    }
}

}  // namespace
}  // namespace tunora::browsetest
