// The filter sheet: its language chips from the configured languages and the tags, the
// stored choice restored by language, and closing by a tap outside its content.
#include <gtest/gtest.h>

#include "BrowseTestSupport.h"
#include "screens/browse/SearchFilterVC.h"
#include "screens/browse/SearchSuggestionButton.h"
#include "screens/browse/SearchSuggestionVC.h"
#include "toolkit/ResizingCollectionView.h"
#include "ui/LayoutConstraint.h"
#include "ui/ScrollView.h"
#include "ui/StackView.h"
#include "ui/Storyboard.h"

namespace tunora::browsetest {
namespace {

using V = foundation::Value;

// Builds one entry of the "podcastLanguages" list. The systemName is what a configured language is
// matched against, and the name becomes the chip's title.
V tag(const char* systemName, const char* name) {
    return V::dictionary(
        {{std::string("systemName"), V(systemName)}, {std::string("name"), V(name)}});
}

class SearchFilterTest : public BrowseTest {
protected:
    // The two lists differ on purpose. The configured one starts with german and the tags start
    // with english, so the chip order shows which list decides it. "klingon" has no tag and "junk"
    // is no dictionary, so four configured languages give three chips.
    void SetUp() override {
        BrowseTest::SetUp();
        defaults().setObject(V::array({V("german"), V("klingon"), V("english"), V("FRENCH")}),
                             "SearchFilterLanguages");
        defaults().setObject(V::array({tag("english", "English"), tag("german", "Deutsch"),
                                       tag("french", "Français"), V("junk")}),
                             "podcastLanguages");
    }
    // Builds a new controller from the storyboard on each call, so a sheet opened later can show
    // an earlier choice only by reading it from the defaults.
    std::shared_ptr<SearchFilterVC> present() {
        auto vc = std::dynamic_pointer_cast<SearchFilterVC>(
            ui::Storyboard::storyboardWithName("Radio")->instantiateViewControllerWithIdentifier(
                "SearchFilterVC"));
        EXPECT_TRUE(vc);
        vc->setModalPresentationStyle(ui::ModalPresentationStyle::Custom);
        root->presentViewController(vc, false);
        settle(1);
        return vc;
    }
    // Taps the chip at the given position in the view. ASSERT_TRUE needs a void function and
    // leaves only this helper when the cell is missing. The calling test then goes on.
    void tapChip(SearchSuggestionVC& chips, long item) {
        auto cell = chips.collectionView()->cellForItemAtIndexPath({0, item});
        ASSERT_TRUE(cell) << item;
        tap(*cell);
        settle();
    }
};

TEST_F(SearchFilterTest, LanguageChipsFollowTheConfiguredOrderAndSkipUntaggedOnes) {
    // Static, so the merging of the two lists can be checked without a sheet. It reads the
    // defaults written in SetUp.
    const auto chips = SearchFilterVC::languageChips();
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[0].name, "Deutsch");
    EXPECT_EQ(chips[1].name, "English");
    EXPECT_EQ(chips[2].name, "Français");  // "FRENCH" matches "french": like[cd]
    // The chip keeps the configured spelling, not the tag's "french". That spelling is also what
    // gets stored when the chip is chosen.
    EXPECT_EQ(chips[2].systemName, "FRENCH");

    auto sheet = present();
    // In this sheet the "recent searches" chip view holds the languages and the "frequent
    // searches" one holds the dates.
    auto& languages = *sheet->recentSearchesSuggestionVC();
    EXPECT_EQ(languages.suggestionsArray(),
              (std::vector<std::string>{"Deutsch", "English", "Français"}));
    // The chip after the untagged "klingon" stands for its own language.
    tapChip(languages, 1);
    // English is chip 1 but entry 2 of the configured list, where entry 1 is "klingon". Using the
    // chip's row as an index into the configured list would store the wrong language.
    EXPECT_EQ(defaults().objectForKey(SearchFilterSelection::kLanguages), V::array({V("english")}));
    // Despite its name, this key holds the rows of the chosen language chips. The chosen date is
    // kept under kTimeRow.
    EXPECT_EQ(defaults().objectForKey(SearchFilterSelection::kDateRows), V::array({V(1)}));
}

TEST_F(SearchFilterTest, LanguageListsOfTheWrongTypeShowNoLanguageChips) {
    // A plain string stands where a list belongs, while the tags from SetUp remain valid.
    defaults().setObject(V("german"), "SearchFilterLanguages");
    EXPECT_TRUE(SearchFilterVC::languageChips().empty());
    defaults().setObject(V::array({V("german")}), "SearchFilterLanguages");
    // Now the language list is valid again and the tags are a dictionary instead of a list, so
    // each of the two lists is tested as the only wrong one.
    defaults().setObject(V::dictionary({{std::string("german"), V("Deutsch")}}),
                         "podcastLanguages");
    EXPECT_TRUE(SearchFilterVC::languageChips().empty());
    auto sheet = present();
    EXPECT_TRUE(sheet->recentSearchesSuggestionVC()->suggestionsArray().empty());
    // The five date chips do not depend on either language list.
    EXPECT_EQ(sheet->frequentSearchesSuggestionVC()->suggestionsArray().size(), 5u);
}

TEST_F(SearchFilterTest, TheStoredChoiceIsRestoredByLanguageAndAnUnofferedOneDropped) {
    // Stored when the configuration was different: rows no longer match.
    SearchFilterSelection::storeLanguages({"english", "italian"}, {0, 4});
    // The counters start after the store and before the sheet opens, so they catch what opening
    // the sheet announces.
    testing::NotificationCounter changed("SearchFilterChanged"), refresh("SearchRefresh");
    auto sheet = present();
    auto& languages = *sheet->recentSearchesSuggestionVC();
    // English was stored with row 0 but is now chip 1, so it is found again by its language and
    // not by its row. Italian is not among the chips and drops out.
    EXPECT_EQ(languages.selectedIndexPathItems(), (std::set<ui::IndexPath>{{0, 1}}));
    EXPECT_TRUE(languages.chipAtIndex(1)->showsSelected());
    EXPECT_FALSE(languages.chipAtIndex(0)->showsSelected());
    // The three keys rewritten together, and announced.
    EXPECT_EQ(defaults().objectForKey(SearchFilterSelection::kLanguages), V::array({V("english")}));
    // The stored rows 0 and 4 have become the single row 1, in step with the language list.
    EXPECT_EQ(defaults().objectForKey(SearchFilterSelection::kDateRows), V::array({V(1)}));
    EXPECT_EQ(defaults().stringForKey(SearchFilterSelection::kLanguagesString), "english");
    settle();
    // One announcement covers the whole rewrite, although three keys changed.
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(refresh.count, 1);
    // The chip tap that follows reads no row out of range.
    tapChip(languages, 2);
    // The restored English (row 1) and the newly tapped French (row 2) are joined by a comma
    // without a space.
    EXPECT_EQ(defaults().stringForKey(SearchFilterSelection::kLanguagesString), "english,FRENCH");
}

// Opened before the start-up's fetches answered: the chips come when the lists do.
TEST_F(SearchFilterTest, LanguagesThatArriveWhileTheSheetIsUpBecomeChips) {
    // Takes away both lists that SetUp stored, so the sheet opens with nothing to build language
    // chips from.
    defaults().removeObjectForKey("podcastLanguages");
    defaults().removeObjectForKey("SearchFilterLanguages");
    auto sheet = present();
    auto& languages = *sheet->recentSearchesSuggestionVC();
    EXPECT_EQ(languages.chipAtIndex(0), nullptr);
    // The list is stored before the notification goes out, because the sheet takes its chips from
    // the defaults and the notification carries no languages.
    defaults().setObject(V::array({V("german"), V("english")}), "SearchFilterLanguages");
    foundation::NotificationCenter::defaultCenter().post(
        "TNRRemoteConfigChangedNotification", nullptr);
    settle();
    EXPECT_EQ(languages.chipAtIndex(0), nullptr);  // the tags are still missing
    defaults().setObject(V::array({tag("english", "English"), tag("german", "Deutsch")}),
                         "podcastLanguages");
    // The user info names the tag list that was saved. Both lists are now present, so the chips
    // can be built without reopening the sheet.
    foundation::NotificationCenter::defaultCenter().post(
        "TagListSaved", nullptr, V::dictionary({{"tagCategory", V("podcastLanguages")}}));
    settle(1);
    // Asking for the second chip shows that both have arrived. It is an ASSERT because the lines
    // below dereference the chips.
    ASSERT_NE(languages.chipAtIndex(1), nullptr);
    // German comes first as in the configured list, although the tags name English first.
    EXPECT_EQ(languages.chipAtIndex(0)->titleForState(ui::ControlStateNormal), "Deutsch");
    tapChip(languages, 1);
    EXPECT_EQ(defaults().stringForKey(SearchFilterSelection::kLanguagesString), "english");
}

TEST_F(SearchFilterTest, ATapOutsideClosesTheSheetAndAChipTapDoesNot) {
    auto sheet = present();
    // A tap on a date chip lands inside the content, so it must store the row and leave the sheet
    // up.
    tapChip(*sheet->frequentSearchesSuggestionVC(), 1);
    EXPECT_EQ(root->presentedViewController(), sheet.get());
    EXPECT_EQ(defaults().integerForKey(SearchFilterSelection::kTimeRow), 1);
    tapAt({200, 40});  // the dimmed upper part
    settle(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Opening it again shows the choice.
    auto again = present();
    // This is a new controller, so the selected look can only come from the row stored by the
    // first sheet.
    EXPECT_TRUE(again->frequentSearchesSuggestionVC()->chipAtIndex(1)->showsSelected());
}

}  // namespace
}  // namespace tunora::browsetest

namespace tunora::browsetest {
namespace {

TEST_F(SearchFilterTest, TheSheetWithItsChipsChosenInLightAndDark) {
    // Both choices are stored before the sheet is opened, since a sheet takes up the stored choice
    // as it appears. German is chip 0 in the configured order, which matches the row given here.
    SearchFilterSelection::storeLanguages({"german"}, {0});
    SearchFilterSelection::storeDateRow(1, foundation::Clock::current().now());
    for (auto style : {ui::UserInterfaceStyle::Light, ui::UserInterfaceStyle::Dark}) {
        // Set on the window before presenting, so the sheet comes up in the style that the
        // snapshot is named after.
        window->setOverrideUserInterfaceStyle(style);
        auto sheet = present();
        EXPECT_TRUE(sheet->recentSearchesSuggestionVC()->chipAtIndex(0)->showsSelected());
        EXPECT_TRUE(sheet->frequentSearchesSuggestionVC()->chipAtIndex(1)->showsSelected());
        // Only checks that the snapshot gave a result that is not empty.
        EXPECT_FALSE(snapshot(style == ui::UserInterfaceStyle::Dark ? "filter_sheet_dark"
                                                                    : "filter_sheet_light")
                         .empty());
        // The sheet must be gone before the next round presents another one from the same root.
        sheet->closeSearchFilterVC({});
        settle(1);
    }
}

}  // namespace
}  // namespace tunora::browsetest
