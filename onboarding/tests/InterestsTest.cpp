// The interests page: its chip groups from the configuration, the choice through touches
// (refused beyond the maximum with the error haptic), the announced counts, the rows of
// id-less and shared-id tags, and the discover lists rebuilt with each toggle.
#include "OnboardingTestSupport.h"
#include "foundation/Bundle.h"
#include "onboarding/OnboaringInterests.h"
#include "screens/browse/SearchSuggestionButton.h"
#include "screens/browse/SearchSuggestionVC.h"
#include "testsupport/ScopedObserver.h"
#include "toolkit/DynamicTypeLabel.h"
#include "toolkit/ResizingCollectionView.h"
#include "ui/CollectionView.h"
#include "ui/FeedbackGenerator.h"
#include "ui/Label.h"
#include "ui/NotificationFeedbackGenerator.h"
#include "ui/Storyboard.h"

namespace tunora {
namespace {

using foundation::Value;
using testing::OnboardingTest;

// Rows follow the position in the whole tag list: 0 to 2 are in the first group, 3 and 4 in the
// second, 5 and 6 in the third. The last tag has no cluster and must appear in none of them. Seven
// grouped tags against a maximum of five leave chips to be refused.
constexpr const char* kInterestsDocument = R"({"enabled":true,"screens":[
  {"id":"interests","enabled":true,"minSelectCount":3,"maxSelectCount":5,
   "tagClusterNames":["Tunes","","Brains"],
   "tags":[{"id":"m1","name":"Rock","genres":["ROCK"],"cluster":0},
           {"id":"m2","name":"Jazz","genres":["JAZZ"],"cluster":0},
           {"id":"m3","name":"Pop","genres":["POP"],"cluster":0},
           {"id":"e1","name":"Comedy","topics":["COMEDY"],"cluster":1},
           {"id":"e2","name":"Crime","categories":["CATEGORY_TRUE_CRIME"],"cluster":1},
           {"id":"k1","name":"News","topics":["NEWS"],"cluster":2},
           {"id":"k2","name":"Science","categories":["CATEGORY_SCIENCE"],"cluster":2},
           {"name":"No group"}]}]})";

class InterestsTest : public OnboardingTest {
protected:
    void SetUp() override {
        OnboardingTest::SetUp();
        // The observer is in place before the page is opened so that the count announced at
        // opening is recorded too. Delivery on the posting thread fills counts during the post
        // itself, in posting order.
        progress = testsupport::ScopedObserver(
            foundation::NotificationCenter::defaultCenter(),
            OnboardingContainer::kProgressNotification, nullptr,
            foundation::NotificationCenter::Delivery::PostingThread,
            [this](const foundation::Notification& n) {
                counts.push_back(n.userInfo[OnboardingContainer::kInterestStepKey].integerValue());
            });
        ui::FeedbackGenerator::clearRecorded();
    }
    void TearDown() override {
        // The callback captures this fixture, so it is removed before the base class takes the
        // rest down.
        progress.reset();
        OnboardingTest::TearDown();
    }
    // The page in the sheet (interests only).
    OnboaringInterests* open(const std::string& document = kInterestsDocument) {
        // Leaves the interests page as the one to show: the location status is already denied and
        // the notifications already authorized, so neither permission page is included. The switch
        // and both statuses must be set before presentSheet(), which picks the pages. The result
        // is null if no sheet came up or its first page is another one.
        remote(document);
        apply();
        defaults().setBool(true, OnboardingConfig::kInterestsEnabledKey);
        center->setAuthorizationStatus(notify::AuthorizationStatus::Authorized);
        location::LocationManager::setAuthorizationStatus(location::AuthorizationStatus::Denied);
        makeWindow();
        sheet = presentSheet();
        if (!sheet) return nullptr;
        auto pages = sheet->tutorialPageViewController()->viewControllers();
        return pages.empty() ? nullptr : dynamic_cast<OnboaringInterests*>(pages.front().get());
    }
    // Returns the chip screens in the order they were embedded, which the tests rely on: music
    // first, then entertainment, then knowledge.
    std::vector<std::shared_ptr<SearchSuggestionVC>> groups(OnboaringInterests& page) {
        std::vector<std::shared_ptr<SearchSuggestionVC>> out;
        for (const auto& child : page.childViewControllers())
            if (auto chips = std::dynamic_pointer_cast<SearchSuggestionVC>(child))
                out.push_back(chips);
        return out;
    }
    void tapChip(SearchSuggestionVC& chips, long item) {
        auto cell = chips.collectionView()->cellForItemAtIndexPath({0, item});
        // A failed assertion leaves just this helper, not the calling test, so the item number is
        // printed to tell which tap went wrong.
        ASSERT_TRUE(cell) << item;
        tap(*cell);
        settle(1);
    }
    // Counts what has been recorded since SetUp cleared the list, so a single tap is judged by the
    // difference before and after it.
    int haptics(ui::NotificationFeedbackType type) {
        int n = 0;
        for (const auto& r : ui::FeedbackGenerator::recorded())
            n += r.kind == "notification" && r.detail == static_cast<int>(type);
        return n;
    }

    OnboardingContainer* sheet = nullptr;
    std::vector<long long> counts;
    testsupport::ScopedObserver progress;
};

TEST_F(InterestsTest, GroupsTitlesAndChipsComeFromTheConfiguration) {
    auto* page = open();
    ASSERT_TRUE(page);
    auto g = groups(*page);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0]->suggestionsArray(), (std::vector<std::string>{"Rock", "Jazz", "Pop"}));
    EXPECT_EQ(g[1]->suggestionsArray(), (std::vector<std::string>{"Comedy", "Crime"}));
    EXPECT_EQ(g[2]->suggestionsArray(), (std::vector<std::string>{"News", "Science"}));
    EXPECT_EQ(g[0]->originalRowsArray(), (std::vector<long>{0, 1, 2}));
    // A chip's place in its group isn't its row: News is the first chip of the third group but
    // stands for row 5 of the tag list.
    EXPECT_EQ(g[2]->originalRowsArray(), (std::vector<long>{5, 6}));
    EXPECT_EQ(g[0]->titleLabel()->text(), "Tunes");
    // An empty cluster name: the translation.
    EXPECT_EQ(g[1]->titleLabel()->text(), foundation::Bundle::mainBundle().localizedStringForKey(
                                              "Entertainment & culture topics", {}, "Onboarding"));
    EXPECT_EQ(g[2]->titleLabel()->text(), "Brains");
    EXPECT_EQ(g[0]->suggestionType(), SearchSuggestionVC::Interests);
    EXPECT_TRUE(g[0]->xButton()->isHidden());
    // The page announces 0 when it opens, which lets the sheet set its button before any chip is
    // touched.
    EXPECT_EQ(counts.front(), 0);
}

TEST_F(InterestsTest, TheSixthChipIsRefusedAtFiveAndCountsAreAnnounced) {
    auto* page = open();
    ASSERT_TRUE(page);
    auto g = groups(*page);
    auto next = sheet->nextButton.lock();
    // Drops the announcement made at opening, so the list below holds just the counts from the
    // taps.
    counts.clear();
    tapChip(*g[0], 0);
    tapChip(*g[0], 1);
    EXPECT_FALSE(next->isUserInteractionEnabled());
    tapChip(*g[0], 1);
    // The second tap on the same chip takes it back, so the choice goes {0}, {0, 1}, {0}.
    EXPECT_EQ(counts, (std::vector<long long>{1, 2, 1}));
    tapChip(*g[0], 1);
    tapChip(*g[1], 0);
    // Three chosen: the minimum, so the sheet's call to action comes on.
    EXPECT_TRUE(next->isUserInteractionEnabled());
    tapChip(*g[1], 1);
    tapChip(*g[2], 0);
    // The taps so far have left rows 0 and 1 from the first group, 3 and 4 from the second and 5
    // from the third, which is exactly the maximum.
    EXPECT_EQ(page->selectedTagRows(), (std::set<long long>{0, 1, 3, 4, 5}));
    const int errors = haptics(ui::NotificationFeedbackType::Error);
    // This would be row 6, the sixth choice. The refusal gives one error haptic and leaves both
    // the set and the chip itself unchanged.
    tapChip(*g[2], 1);
    EXPECT_EQ(haptics(ui::NotificationFeedbackType::Error), errors + 1);
    EXPECT_EQ(page->selectedTagRows().size(), 5u);
    EXPECT_FALSE(g[2]->isItemSelectedAtIndexPath({0, 1}));
    // Deselecting one allows another.
    tapChip(*g[0], 0);
    tapChip(*g[2], 1);
    // Row 0 has made room for row 6, so the count is five again.
    EXPECT_EQ(page->selectedTagRows(), (std::set<long long>{1, 3, 4, 5, 6}));
    // An already chosen row is always allowed, even at the maximum.
    EXPECT_TRUE(page->shouldSelectItemAtRow(6));
    // Each toggle rebuilt the discover lists and the ids.
    EXPECT_EQ(defaults().objectForKey("TNRSelectedInterestsIds"),
              Value::array({"m2", "e1", "e2", "k1", "k2"}));
    // Removing one and adding one ends on 5 again; the refused tap did not change the choice.
    EXPECT_EQ(counts.back(), 5);
}

// The last ending matches no known group and still gives knowledge, so that is the fallback and
// not an error.
TEST_F(InterestsTest, SegueEndingsChooseTheCluster) {
    const std::pair<const char*, OnboardingInterestsCluster> cases[] = {
        {"onboarding-interests-music", OnboardingInterestsCluster::music},
        {"onboarding-interests-entertainment", OnboardingInterestsCluster::entertainment},
        {"onboarding-interests-knowledge", OnboardingInterestsCluster::knowledge},
        {"onboarding-interests-anything", OnboardingInterestsCluster::knowledge},
    };
    for (const auto& [id, cluster] : cases)
        EXPECT_EQ(OnboaringInterests::clusterForSegue(id), cluster) << id;
}

TEST_F(InterestsTest, WithoutAnEntryTheGroupsAreEmptyAndUntitled) {
    remote(R"({"enabled":true,"screens":[{"id":"values","enabled":true}]})");
    apply();
    makeWindow();
    // The page is made from the storyboard and presented by itself, because without an interests
    // entry the sheet would have no reason to include it. The three groups must still load, with
    // no chips and empty titles, and the headline falls back to its translation.
    auto page = std::dynamic_pointer_cast<OnboaringInterests>(
        ui::Storyboard::storyboardWithName(OnboardingScenes::kStoryboard)
            ->instantiateViewControllerWithIdentifier(OnboardingScenes::kInterests));
    ASSERT_TRUE(page);
    root->presentViewController(page, false);
    settle(1);
    auto g = groups(*page);
    ASSERT_EQ(g.size(), 3u);
    for (const auto& chips : g) {
        EXPECT_TRUE(chips->suggestionsArray().empty());
        EXPECT_EQ(chips->titleLabel()->text(), "");
    }
    EXPECT_EQ(page->headlineLabel.lock()->text(),
              foundation::Bundle::mainBundle().localizedStringForKey("Welcome on board", {},
                                                                     "Onboarding"));
}

// A missing list of names differs from an empty name within the list: here each group is titled
// "Category", whereas an empty name gives that group's own translation.
TEST_F(InterestsTest, AnEntryWithoutClusterNamesTitlesEveryGroupCategory) {
    auto* page = open(R"({"enabled":true,"screens":[{"id":"interests","enabled":true,
        "tags":[{"name":"A","cluster":0},{"name":"B","cluster":1}]}]})");
    ASSERT_TRUE(page);
    for (const auto& chips : groups(*page)) EXPECT_EQ(chips->titleLabel()->text(), "Category");
}

TEST_F(InterestsTest, IdLessTagsKeepTheirRowsAndSharedIdsShareTheFirst) {
    remote(R"({"enabled":true,"screens":[{"id":"interests","tags":[
        {"name":"A","cluster":0},{"name":"B","cluster":0},{"id":"","name":"C","cluster":0},
        {"id":"x","name":"D","cluster":0},{"id":"x","name":"E","cluster":0},
        {"id":"x","name":"F","cluster":1}]}]})");
    apply();
    // A, B and C have no usable id and keep rows 0, 1 and 2. D is the first tag with the id "x" at
    // row 3, so E gets 3 as well.
    EXPECT_EQ(OnboaringInterests::rowsForCluster(OnboardingInterestsCluster::music),
              (std::vector<long>{0, 1, 2, 3, 3}));
    // The search for an equal id covers the whole tag list, not just the cluster: F sits at
    // position 5 in another group but still stands for row 3, so choosing it is the same as
    // choosing D.
    EXPECT_EQ(OnboaringInterests::rowsForCluster(OnboardingInterestsCluster::entertainment),
              (std::vector<long>{3}));
}

// The horizontal rows are packed from the left: a chip moved by the packing is where a
// touch finds it (a hit test asks the layout for a single point).
TEST_F(InterestsTest, AChipMovedByTheRowPackingAnswersToATouch) {
    auto* page = open(R"({"enabled":true,"screens":[{"id":"interests","enabled":true,
      "maxSelectCount":8,"tags":[{"id":"a","name":"80s","cluster":0},
      {"id":"b","name":"Rock","cluster":0},{"id":"c","name":"Jazz","cluster":0}]}]})");
    ASSERT_TRUE(page);
    auto g = groups(*page);
    // Column-wise, Jazz would open a second column; packed, it follows 80s in the first row.
    auto first = g[0]->chipAtIndex(0);
    auto jazz = g[0]->chipAtIndex(2);
    ASSERT_TRUE(first && jazz);
    // Both frames are converted to the same outer coordinates, so they can be compared with each
    // other and the middle of the second can be used as the touch point.
    const auto a = first->convertRectToView(first->bounds(), nullptr);
    const auto b = jazz->convertRectToView(jazz->bounds(), nullptr);
    EXPECT_DOUBLE_EQ(a.origin.y, b.origin.y);
    EXPECT_GT(b.origin.x, a.maxX());
    // Touches a point on the screen instead of asking for the cell by its index, so the hit test
    // has to find the chip at its packed position. Row 2 in the choice shows that it was Jazz that
    // answered.
    tapAt({b.midX(), b.midY()});
    settle(1);
    EXPECT_EQ(page->selectedTagRows(), (std::set<long long>{2}));
}

}  // namespace
}  // namespace tunora
