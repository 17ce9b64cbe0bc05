// The chip view: chip order and placement, search chips, date and language filters, and the
// interests delegate.
#include <gtest/gtest.h>

#include "BrowseTestSupport.h"
#include "foundation/TimeZone.h"
#include "screens/browse/InterestSelectionDelegate.h"
#include "screens/browse/SearchSuggestionButton.h"
#include "screens/browse/SearchSuggestionVC.h"
#include "screens/browse/SearchSuggestionsFlowLayout.h"
#include "toolkit/ResizingCollectionView.h"
#include "ui/Storyboard.h"

namespace tunora::browsetest {
namespace {

using Kind = SearchSuggestionVC::Kind;

class SearchSuggestionTest : public BrowseTest {
protected:
    // Builds a chip view from the storyboard and shows it with the given texts. In these tests,
    // chips made with filter set keep a selected state and store a choice, while without it a tap
    // starts a search.
    std::shared_ptr<SearchSuggestionVC> chips(Kind kind, std::vector<std::string> texts,
                                              bool filter = false) {
        auto vc = std::dynamic_pointer_cast<SearchSuggestionVC>(
            ui::Storyboard::storyboardWithName("Radio")->instantiateViewControllerWithIdentifier(
                "SearchSuggestionVC"));
        EXPECT_TRUE(vc);
        // Interests need their type before the view loads as well. The other kinds get theirs only
        // after loading, in the call below that runs for every kind.
        if (kind == Kind::Interests) vc->setSuggestionType(kind);
        vc->loadViewIfNeeded();
        vc->setSuggestionType(kind);
        vc->setIsSearchFilter(filter);
        vc->setupWithSuggestions(std::move(texts));
        show(vc);
        return vc;
    }
    // The item is the position on screen. For recent searches this runs against the order of the
    // texts passed in.
    void tapChip(SearchSuggestionVC& vc, long item) {
        auto cell = vc.collectionView()->cellForItemAtIndexPath({0, item});
        ASSERT_TRUE(cell) << item;
        tap(*cell);
        settle();
    }
    // Collects the titles in screen order. A position without a chip is skipped, so missing chips
    // make the result shorter, while a chip without a title adds an empty string.
    std::vector<std::string> shownTitles(SearchSuggestionVC& vc) {
        std::vector<std::string> out;
        for (long i = 0; i < static_cast<long>(vc.suggestionsArray().size()); ++i)
            if (auto chip = vc.chipAtIndex(i)) out.push_back(chip->currentTitle().value_or(""));
        return out;
    }
};

TEST_F(SearchSuggestionTest, RecentTermsStoredOldestFirstShowNewestFirst) {
    // The last text given is the newest, so "C" leads. The popular terms below keep the order they
    // were given in.
    auto vc = chips(Kind::RecentSearches, {"A", "B", "C"});
    EXPECT_EQ(shownTitles(*vc), (std::vector<std::string>{"C", "B", "A"}));
    auto popular = chips(Kind::FrequentSearches, {"A", "B", "C"});
    EXPECT_EQ(shownTitles(*popular), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(SearchSuggestionTest, ChipWidthsBecomeLeftAlignedFramesThreePointsNarrower) {
    auto vc = chips(Kind::FrequentSearches, {"rock", "jazz", "a much longer chip title", "pop",
                                             "classical music", "news", "talk radio", "hip hop"});
    auto& cv = *vc->collectionView();
    auto* layout = dynamic_cast<SearchSuggestionsFlowLayout*>(cv.collectionViewLayout().get());
    ASSERT_TRUE(layout);
    // The rectangle is tall enough to take in all the lines, so all eight chips are returned.
    const auto attrs = layout->layoutAttributesForElementsInRect({0, 0, 375, 1000});
    ASSERT_EQ(attrs.size(), 8u);
    // x is the left edge expected for the next chip and top is the current line's upper edge. The
    // loop relies on the attributes coming in item order, line after line.
    double x = 0, top = attrs[0].frame.minY();
    int lines = 1;
    for (const auto& a : attrs) {
        const auto size = vc->chipSizeForTitle(vc->suggestionsArray()[a.indexPath.item()]);
        // A larger top edge means that the layout began a new line, where the first chip must sit
        // at the left margin again.
        if (a.frame.minY() > top) {
            x = 0;
            top = a.frame.minY();
            ++lines;
        }
        EXPECT_DOUBLE_EQ(a.frame.minX(), x) << a.indexPath.item();
        EXPECT_DOUBLE_EQ(a.frame.width(), size.width - 3) << a.indexPath.item();
        EXPECT_DOUBLE_EQ(a.frame.height(), 24);
        EXPECT_LE(a.frame.maxX(), 375);
        // The next chip starts 8 points after this frame's end. A chip size of 63 wide gives a
        // frame of 60, so the next one is expected at 68.
        x += size.width - 3 + 8;
    }
    // Without at least one wrap, the checks above would never have seen a second line.
    EXPECT_GE(lines, 2);
    // The container is as tall as the chips' lines.
    EXPECT_DOUBLE_EQ(vc->suggestionContainerHeightConstraint()->constant(),
                     layout->collectionViewContentSize().height);
    // Lines are 24 high with 8 between them and nothing after the last. Three lines, for example,
    // make 3 * 24 + 2 * 8 = 88.
    EXPECT_DOUBLE_EQ(layout->collectionViewContentSize().height, lines * 24 + (lines - 1) * 8);
}

TEST_F(SearchSuggestionTest, SearchChipsReportTheirKindAndPostTheTermWhenIdle) {
    struct Case {
        Kind kind;
        const char* module;
    };
    for (const auto& c : {Case{Kind::RecentSearches, "last_search"},
                          Case{Kind::FrequentSearches, "popular_search"}}) {
        // The hub keeps its events between rounds, and each round expects exactly one
        // "module_action".
        hub->events.clear();
        auto vc = chips(c.kind, {"rock", "jazz"});
        testing::NotificationCounter posted("AutomaticSearchViaSuggestionButton");
        tapChip(*vc, 1);  // kind 0 shows "rock" second
        EXPECT_EQ(posted.count, 1) << c.module;
        // The same position gives different terms: recent searches show "jazz", "rock", and
        // popular ones show "rock", "jazz".
        EXPECT_EQ(posted.last.userInfo["term"].stringValue(),
                  c.kind == Kind::RecentSearches ? "rock" : "jazz");
        // An ASSERT, because the next line reads the first event.
        ASSERT_EQ(hub->named("module_action").size(), 1u) << c.module;
        EXPECT_EQ(hub->named("module_action")[0].parameters["module_name"].stringValue(), c.module);
        EXPECT_TRUE(loggedLine(std::string("handleSuggestion: ") +
                               (c.kind == Kind::RecentSearches ? "rock" : "jazz")));
        // Search chips never toggle.
        EXPECT_TRUE(vc->selectedIndexPathItems().empty());
    }
}

TEST_F(SearchSuggestionTest, ChipTextsOfTheWrongTypeShowNoChips) {
    // Starts with one chip, so the empty result below shows that a wrong value replaces the old
    // chips instead of leaving them.
    auto vc = chips(Kind::FrequentSearches, {"x"});
    vc->setupWithSuggestions(foundation::Value("not a list"));
    EXPECT_TRUE(vc->suggestionsArray().empty());
    // In a mixed list only the wrong entry is lost: the number is skipped and the string stays.
    vc->setupWithSuggestions(
        foundation::Value::array({foundation::Value("ok"), foundation::Value(3)}));
    EXPECT_EQ(vc->suggestionsArray(), (std::vector<std::string>{"ok"}));
    vc->setupWithSuggestions(std::nullopt);
    EXPECT_EQ(vc->collectionView()->numberOfItemsInSection(0), 0);
}

// Fixes the time zone and the clock, because the start of a period depends on the local hour or
// the local midnight.
class DateChipTest : public SearchSuggestionTest {
protected:
    void SetUp() override {
        SearchSuggestionTest::SetUp();
        foundation::TimeZone::setCurrentForTesting(foundation::TimeZone::named("Europe/Berlin"));
        // Tuesday 10 March 2026, 15:40 in Berlin.
        clock.clock().setNow(foundation::Date::fromTimeIntervalSince1970(1773153600));
    }
    // Removes the zone override so that later tests do not inherit Berlin, and does so before the
    // base class tears down.
    void TearDown() override {
        foundation::TimeZone::setCurrentForTesting(std::nullopt);
        SearchSuggestionTest::TearDown();
    }
    // Uses the filter's own key table for the texts, so a chip's row is also its row in that
    // table.
    std::shared_ptr<SearchSuggestionVC> dateChips() {
        std::vector<std::string> texts;
        for (const auto& k : SearchFilterSelection::dateChipKeys()) texts.push_back(k);
        return chips(Kind::DateFilter, texts, true);
    }
};

TEST_F(DateChipTest, ChoosingAPeriodAtTwentyToFourStoresItsStart) {
    struct Case {
        long row;
        double start, period;
    };
    // The clock's 1773153600 less 15 hours 40 minutes (56400 seconds). Rows 1 to 4 count back from
    // here by 7, 30, 180 and 360 days.
    const double midnight = 1773097200;  // 10 March, 00:00 in Berlin
    // Row 0 rounds down to the hour instead of to midnight: 15:40 becomes 15:00, less 86400
    // seconds. The periods are fixed numbers of seconds, not calendar days, so row 3 reaches back
    // into summer time and starts at 01:00 local time on 11 September.
    for (const auto& c :
         {Case{0, 1773064800, 86400},  // 15:00 the day before
          Case{1, midnight - 604800, 604800}, Case{2, midnight - 2592000, 2592000},
          Case{3, midnight - 15552000, 15552000}, Case{4, midnight - 31104000, 31104000}}) {
        // Each round needs an empty store. Otherwise the new chip view would come up with the
        // previous round's row already selected.
        clearKeys();
        auto vc = dateChips();
        testing::NotificationCounter changed("SearchFilterChanged"), refresh("SearchRefresh");
        tapChip(*vc, c.row);
        EXPECT_EQ(defaults().integerForKey(SearchFilterSelection::kTimeRow), c.row);
        // The start is stored twice, as a number here and as a date under kFromDate, and the two
        // must agree. The period's length has its own key.
        EXPECT_DOUBLE_EQ(defaults().doubleForKey(SearchFilterSelection::kTimeStamp), c.start)
            << c.row;
        EXPECT_DOUBLE_EQ(defaults().doubleForKey(SearchFilterSelection::kTimeDifference), c.period);
        EXPECT_DOUBLE_EQ(defaults()
                             .objectForKey(SearchFilterSelection::kFromDate)
                             .date()
                             .timeIntervalSince1970(),
                         c.start);
        EXPECT_EQ(changed.count, 1);
        EXPECT_EQ(refresh.count, 1);
        EXPECT_TRUE(vc->chipAtIndex(c.row)->showsSelected());
    }
}

TEST_F(DateChipTest, OneDateAtATimeAndTappingItAgainRemovesTheFilter) {
    auto vc = dateChips();
    tapChip(*vc, 1);
    tapChip(*vc, 3);
    // Choosing row 3 replaces row 1, so the set holds a single path. Language chips, in contrast,
    // can be chosen together.
    EXPECT_EQ(vc->selectedIndexPathItems(), (std::set<ui::IndexPath>{{0, 3}}));
    EXPECT_FALSE(vc->chipAtIndex(1)->showsSelected());
    EXPECT_EQ(defaults().integerForKey(SearchFilterSelection::kTimeRow), 3);

    // Created after the first two taps, so only the removal is counted.
    testing::NotificationCounter changed("SearchFilterChanged"), refresh("SearchRefresh");
    tapChip(*vc, 3);
    // The four keys describe one filter and must go together. A start left behind without its row
    // would be half a filter.
    for (const char* key :
         {SearchFilterSelection::kTimeRow, SearchFilterSelection::kTimeStamp,
          SearchFilterSelection::kTimeDifference, SearchFilterSelection::kFromDate})
        EXPECT_TRUE(defaults().objectForKey(key).isNil()) << key;
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(refresh.count, 1);
    EXPECT_TRUE(loggedLine("Removed SelectedSearchFilterTimeStamp"));
}

TEST_F(DateChipTest, AStoredRowShowsSelectedAgain) {
    // Stored before the chip view is built, with no tap involved, so the selection has to come
    // from the defaults.
    SearchFilterSelection::storeDateRow(2, clock.clock().now());
    auto vc = dateChips();
    EXPECT_TRUE(vc->chipAtIndex(2)->showsSelected());
    EXPECT_FALSE(vc->chipAtIndex(0)->showsSelected());
}

TEST_F(DateChipTest, ASearchRecomputesTheStoredPeriodAtItsOwnInstant) {
    auto vc = dateChips();
    tapChip(*vc, 0);  // "24 hours" at 15:40
    // The next day at 10:10 Berlin time the period starts at 10:00 the day before.
    const auto nextDay = foundation::Date::fromTimeIntervalSince1970(1773220200);
    // The instant passed in counts, not the clock, which still stands at 15:40 on 10 March. Only
    // the row is kept from the earlier choice.
    SearchFilterSelection::refreshDateFilter(nextDay);
    // 600 seconds take 10:10 back to 10:00, and 86400 more lead to 10:00 on 10 March.
    EXPECT_DOUBLE_EQ(defaults().doubleForKey(SearchFilterSelection::kTimeStamp),
                     1773220200 - 600 - 86400);
    EXPECT_DOUBLE_EQ(
        defaults().objectForKey(SearchFilterSelection::kFromDate).date().timeIntervalSince1970(),
        1773220200 - 600 - 86400);
    // Only the row changes here, so the stored start is still that of row 0 until the refresh
    // below works it out anew.
    defaults().setInteger(1, SearchFilterSelection::kTimeRow);
    SearchFilterSelection::refreshDateFilter(nextDay);
    // 1773183600 is 86400 after the midnight used for 10 March, and seven days before it is 4
    // March, 00:00.
    EXPECT_DOUBLE_EQ(defaults().doubleForKey(SearchFilterSelection::kTimeStamp),
                     1773183600 - 604800);  // 11 March 00:00 minus 7 days
}

TEST_F(DateChipTest, AStoredRowOutsideTheTableRemovesTheDateFilter) {
    // One row past the end of the table, one negative, and one that is not a number.
    for (const auto& bad : {foundation::Value(9), foundation::Value(-1), foundation::Value("x")}) {
        // Stores a complete, valid filter first and then spoils only the row, so there are four
        // keys for the refresh to remove.
        SearchFilterSelection::storeDateRow(1, clock.clock().now());
        defaults().setObject(bad, SearchFilterSelection::kTimeRow);
        SearchFilterSelection::refreshDateFilter(clock.clock().now());
        for (const char* key :
             {SearchFilterSelection::kTimeRow, SearchFilterSelection::kTimeStamp,
              SearchFilterSelection::kTimeDifference, SearchFilterSelection::kFromDate})
            EXPECT_TRUE(defaults().objectForKey(key).isNil()) << key << " " << bad.description();
        // The sheet shows no date chosen.
        auto vc = dateChips();
        EXPECT_TRUE(vc->selectedIndexPathItems().empty());
    }
    bool logged = false;
    // The local flag hides the fixture's method of the same name, hence the explicit this.
    for (const auto& l : this->logged()) logged |= l.find("is not 0 to 4") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(SearchSuggestionTest, TwoLanguagesThenNone) {
    auto vc = chips(Kind::LanguageFilter, {"German", "English", "French"}, true);
    // The ids match the titles by position. They, and not the titles, are what a tap stores.
    vc->setupWithSuggestionIds(
        {foundation::Value("german"), foundation::Value("english"), foundation::Value("french")});
    // Tapped in the order 2, 0, but the stored languages and rows come out in chip order, so the
    // result does not depend on the order of the taps.
    tapChip(*vc, 2);
    tapChip(*vc, 0);
    EXPECT_EQ(defaults().objectForKey(SearchFilterSelection::kLanguages),
              foundation::Value::array({foundation::Value("german"), foundation::Value("french")}));
    EXPECT_EQ(defaults().objectForKey(SearchFilterSelection::kDateRows),
              foundation::Value::array({foundation::Value(0), foundation::Value(2)}));
    EXPECT_EQ(defaults().stringForKey(SearchFilterSelection::kLanguagesString), "german,french");
    tapChip(*vc, 0);
    tapChip(*vc, 2);
    // With nothing chosen, the two lists stay as empty arrays while the joined string is absent
    // altogether. Code reading these keys has to expect both forms.
    EXPECT_EQ(defaults().objectForKey(SearchFilterSelection::kLanguages),
              foundation::Value::array());
    EXPECT_EQ(defaults().objectForKey(SearchFilterSelection::kDateRows),
              foundation::Value::array());
    EXPECT_FALSE(defaults().stringForKey(SearchFilterSelection::kLanguagesString));
}

// Writes each call into one list, with "?" for a question, "+" for a selection and "-" for a
// deselection, so a test can check the order of the calls as well as their rows.
class RecordingInterests : public InterestSelectionDelegate {
public:
    void selectedInterestAtRow(long row) override { calls.push_back("+" + std::to_string(row)); }
    void unselectedInterestAtRow(long row) override { calls.push_back("-" + std::to_string(row)); }
    // The question is recorded before the answer is given, so a refusal leaves its trace too.
    bool shouldSelectItemAtRow(long row) override {
        calls.push_back("?" + std::to_string(row));
        return allow;
    }
    std::vector<std::string> calls;
    bool allow = true;
};

TEST_F(SearchSuggestionTest, InterestsAskTheDelegateByRowAndARefusalKeepsTheChipOff) {
    auto delegate = std::make_shared<RecordingInterests>();
    // Made directly instead of from the storyboard, with the type, delegate, texts, ids and rows
    // all set before the view is shown.
    auto vc = std::make_shared<SearchSuggestionVC>();
    vc->setSuggestionType(Kind::Interests);
    vc->setIsSearchFilter(true);
    vc->setInterestSelectionDelegate(delegate);
    vc->setupWithSuggestions(std::vector<std::string>{"Rock", "Jazz", "News"});
    // The second interest has no id. The null keeps its place so that the third id still belongs
    // to "News".
    vc->setupWithSuggestionIds(
        {foundation::Value("r"), foundation::Value::jsonNull(), foundation::Value("n")});
    // The rows the delegate knows these interests by: chips 0, 1 and 2 stand for rows 7, 3 and 9.
    // The delegate must never be given the chip's own position.
    vc->setupWithOriginalRows({7, 3, 9});
    show(vc);
    EXPECT_TRUE(vc->collectionView()->clipsToBounds());
    EXPECT_DOUBLE_EQ(vc->suggestionContainerHeightConstraint()->constant(), 70);
    // Interest chips are 30 high, against 24 for the popular search chips.
    EXPECT_DOUBLE_EQ(vc->chipSizeForTitle("Jazz").height, 30);

    testing::NotificationCounter changed("SearchFilterChanged");
    tapChip(*vc, 1);
    // The delegate is asked first and told afterwards, both times with row 3 for chip 1.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"?3", "+3"}));
    EXPECT_TRUE(vc->chipAtIndex(1)->showsSelected());
    delegate->allow = false;
    tapChip(*vc, 2);
    // After a refusal only the question "?9" is added. No "+9" follows, and the chip stays off in
    // both its look and the selection.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"?3", "+3", "?9"}));
    EXPECT_FALSE(vc->chipAtIndex(2)->showsSelected());
    EXPECT_FALSE(vc->isItemSelectedAtIndexPath({0, 2}));
    // Deselection is always allowed, without asking.
    tapChip(*vc, 1);
    EXPECT_EQ(delegate->calls.back(), "-3");
    EXPECT_EQ(changed.count, 0);  // interests store no search filter

    // Leaving reports each chosen chip by id, or by name when it has none.
    delegate->allow = true;
    // Chip 1 was deselected above, so both chips are chosen anew here. Chip 2 was refused and must
    // not show up in the report.
    tapChip(*vc, 0);
    tapChip(*vc, 1);
    // Passing false runs the disappearing half of the appearance callbacks, which is when the
    // chosen interests are reported.
    vc->beginAppearanceTransition(false, false);
    vc->endAppearanceTransition();
    const auto reported = hub->named("select_interest");
    ASSERT_EQ(reported.size(), 2u);
    // Chip 0 has the id "r". Chip 1 has the null id, so its title "Jazz" is sent under a different
    // parameter.
    EXPECT_EQ(reported[0].parameters["interest_id"].stringValue(), "r");
    EXPECT_EQ(reported[1].parameters["interest_name"].stringValue(), "Jazz");
}

TEST_F(SearchSuggestionTest, TheDelegateIsHeldWeakly) {
    auto delegate = std::make_shared<RecordingInterests>();
    auto vc = std::make_shared<SearchSuggestionVC>();
    vc->setSuggestionType(Kind::Interests);
    vc->setIsSearchFilter(true);
    vc->setInterestSelectionDelegate(delegate);
    vc->setupWithSuggestions(std::vector<std::string>{"Rock"});
    show(vc);
    // The test's own pointer is the only other owner, so the object ends at the reset unless the
    // chip view kept it alive.
    std::weak_ptr<RecordingInterests> weak = delegate;
    delegate.reset();
    EXPECT_TRUE(weak.expired());
    tapChip(*vc, 0);  // no delegate: selectable, no crash
    // With nobody to ask, selecting is allowed by default.
    EXPECT_TRUE(vc->isItemSelectedAtIndexPath({0, 0}));
}

}  // namespace
}  // namespace tunora::browsetest
