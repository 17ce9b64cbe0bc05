// What the onboarding pages look like, under a light and a dark system appearance (the
// sheet itself is always dark), compared with reviewed renderings under fixtures/.
#include "OnboardingTestSupport.h"
#include "onboarding/OnboardingContainer.h"
#include "onboarding/OnboardingPages.h"
#include "onboarding/UIViewControllerOnboarding.h"
#include "platform/ui/tests/SnapshotCheck.h"
#include "screens/browse/SearchSuggestionVC.h"
#include "toolkit/ResizingCollectionView.h"
#include "ui/Screen.h"

namespace tunora {
namespace {

// Each test runs twice, once per appearance: GetParam() is true for dark and false for light. A
// test goes through open(), then showPage() if it wants a later page, then check(), which picks
// the reference picture for the current appearance.
class OnboardingSnapshots : public testing::OnboardingTest,
                            public ::testing::WithParamInterface<bool> {
protected:
    // Sets up three enabled pages for the tests that bring no configuration of their own;
    // InterestsWithChipsChosen replaces it with a second remote() and apply() before it opens the
    // sheet.
    void SetUp() override {
        OnboardingTest::SetUp();
        remote(R"({"enabled":true,"screens":[
          {"id":"values","enabled":true,"headline":"All your radio in one app","cta":"Start"},
          {"id":"location","enabled":true},{"id":"notifications","enabled":true}]})");
        apply();
    }
    // The idiom sits on the one main screen, not in the fixture, so the Pad value set by
    // TabletCard would otherwise carry over into the next test.
    void TearDown() override {
        ui::Screen::mainScreen().setIdiom(ui::UserInterfaceIdiom::Phone);
        OnboardingTest::TearDown();
    }
    // The appearance is set on the window before the sheet is presented, so the sheet comes up
    // under it from the start.
    void open(ui::Size size = {390, 844}) {
        makeWindow(size);
        window->setOverrideUserInterfaceStyle(GetParam() ? ui::UserInterfaceStyle::Dark
                                                         : ui::UserInterfaceStyle::Light);
        sheet = presentSheet();
        ASSERT_TRUE(sheet);
    }
    // Moves on to the page with that identifier through the sheet's own steps.
    void showPage(const char* identifier) {
        auto& pages = *sheet->tutorialPageViewController();
        // Looks before each step, so the page already showing needs none and one up to three steps
        // further on is found. The bound turns a wrong identifier into a failure instead of an
        // endless loop.
        for (int i = 0; i < 4; ++i) {
            auto visible = pages.viewControllers();
            if (!visible.empty() &&
                std::string(
                    dynamic_cast<OnboardingScreen&>(*visible.front()).restorationIdentifier()) ==
                    identifier)
                return;
            pages.showNextPage();
            settle(1);
        }
        FAIL() << identifier;
    }
    // The appearance becomes part of the reference name: "values" is compared with
    // onboarding_values_dark or onboarding_values_light.
    void check(const std::string& base) {
        ui::tests::checkAgainstReference(*window,
                                         "onboarding_" + base + (GetParam() ? "_dark" : "_light"));
    }
    OnboardingContainer* sheet = nullptr;
};

TEST_P(OnboardingSnapshots, ValueSlide) {
    open();
    check("values");
}

TEST_P(OnboardingSnapshots, LocationPage) {
    open();
    showPage("OnboardingLocation");
    check("location");
}

TEST_P(OnboardingSnapshots, NotificationsPage) {
    open();
    showPage("OnboardingNotifications");
    check("notifications");
}

TEST_P(OnboardingSnapshots, InterestsWithChipsChosen) {
    remote(R"({"enabled":true,"screens":[{"id":"interests","enabled":true,"minSelectCount":3,
      "headline":"What do you like?","tagClusterNames":["Music","Entertainment","Knowledge"],
      "tags":[{"id":"a","name":"Rock","cluster":0},{"id":"b","name":"Jazz","cluster":0},
              {"id":"c","name":"80s hits","cluster":0},{"id":"d","name":"Classical","cluster":0},
              {"id":"e","name":"Comedy","cluster":1},{"id":"f","name":"True crime","cluster":1},
              {"id":"g","name":"News","cluster":2},{"id":"h","name":"Science","cluster":2},
              {"id":"i","name":"History","cluster":2}]}]})");
    apply();
    // Leaves interests as the only one of these four pages switched on. This has to come before
    // open(), because the test takes the first page the sheet shows as the interests page.
    defaults().setBool(false, OnboardingConfig::kValuesEnabledKey);
    defaults().setBool(true, OnboardingConfig::kInterestsEnabledKey);
    defaults().setBool(false, OnboardingConfig::kLocationEnabledKey);
    defaults().setBool(false, OnboardingConfig::kNotificationsEnabledKey);
    open();
    auto page = sheet->tutorialPageViewController()->viewControllers().front();
    std::vector<std::shared_ptr<SearchSuggestionVC>> groups;
    for (const auto& child : page->childViewControllers())
        if (auto g = std::dynamic_pointer_cast<SearchSuggestionVC>(child)) groups.push_back(g);
    // One group per cluster name; the fixed indices 0 to 2 below rely on this count.
    ASSERT_EQ(groups.size(), 3u);
    auto tapChip = [&](SearchSuggestionVC& g, long item) {
        auto cell = g.collectionView()->cellForItemAtIndexPath({0, item});
        ASSERT_TRUE(cell);
        tap(*cell);
        settle(1);
    };
    tapChip(*groups[0], 0);
    tapChip(*groups[1], 1);
    // Two chips are one short of the minSelectCount of 3, so the pictures show the page on both
    // sides of that limit.
    check("interests_two");
    tapChip(*groups[2], 0);
    check("interests_three");
}

TEST_P(OnboardingSnapshots, TabletCard) {
    // Set before open(), so that the sheet is presented with the tablet idiom already in place.
    ui::Screen::mainScreen().setIdiom(ui::UserInterfaceIdiom::Pad);
    open({820, 1180});
    check("tablet");
}

INSTANTIATE_TEST_SUITE_P(Appearance, OnboardingSnapshots, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace tunora
