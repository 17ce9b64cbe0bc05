/*
 * Drives a search controller, its search bar and the navigation bar that hosts it through a real
 * window, and checks what each step shows and reports. Most tests build one screen whose recorder
 * receives the callbacks of three interfaces in a single log, so the order between them can be
 * compared as one list. Input goes in as focus changes, inserted text, button taps or calls from
 * code, and virtual time is then advanced before the settled state is read. The remaining tests
 * need no screen and check search bars or a navigation item on their own.
 */
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/SearchBar.h"
#include "ui/SearchController.h"
#include "ui/SegmentedControl.h"
#include "ui/View.h"
#include "ui/Window.h"

using namespace ui;
using foundation::RunLoop;

namespace {

// One object plays all three roles, so a bar event and the updates or presentation steps it causes
// land in the same log in the order they happened.
struct SearchControllerRecorder : SearchBarDelegate,
                                  SearchControllerDelegate,
                                  SearchResultsUpdating {
    std::vector<std::string> log;
    // The answer to the bar's question whether editing may begin; with false,
    // becomeFirstResponder() fails and the search stays inactive.
    bool allowBegin = true;
    bool searchBarShouldBeginEditing(SearchBar&) override {
        log.push_back("shouldBegin");
        return allowBegin;
    }
    void searchBarTextDidChange(SearchBar&, const std::string& t) override {
        log.push_back("textDidChange " + t);
    }
    void searchBarSearchButtonClicked(SearchBar& b) override {
        log.push_back("searchButton " + b.text());
    }
    void searchBarCancelButtonClicked(SearchBar&) override { log.push_back("cancel"); }
    void searchBarSelectedScopeButtonIndexDidChange(SearchBar&, long i) override {
        log.push_back("scope " + std::to_string(i));
    }
    void willPresentSearchController(SearchController&) override { log.push_back("willPresent"); }
    void didPresentSearchController(SearchController&) override { log.push_back("didPresent"); }
    void willDismissSearchController(SearchController&) override { log.push_back("willDismiss"); }
    void didDismissSearchController(SearchController&) override { log.push_back("didDismiss"); }
    void updateSearchResultsForSearchController(SearchController& c) override {
        // Text and scope index are read from the bar at the time of the call, so an entry shows
        // what an updater would see. With empty text the entry has two spaces, as in "update  0".
        log.push_back("update " + c.searchBar()->text() + " " +
                      std::to_string(c.searchBar()->selectedScopeButtonIndex()));
    }
};

// Member order matters: the virtual clock is in place before the window and controllers are built
// and goes away after them, and the results controller must exist before the search controller
// that takes it.
struct SearchControllerScreen {
    foundation::ScopedVirtualClock clock;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    ViewController::Ptr page = std::make_shared<ViewController>();
    ViewController::Ptr results = std::make_shared<ViewController>();
    std::shared_ptr<NavigationController> nav;
    SearchController::Ptr search = SearchController::create(results);
    SearchControllerRecorder r;
    SearchControllerScreen() {
        nav = std::make_shared<NavigationController>(page);
        window->setRootViewController(nav);
        page->navigationItem().setSearchController(search);
        search->searchBar()->setDelegate(&r);
        search->setDelegate(&r);
        search->setSearchResultsUpdater(&r);
        // The navigation bar shows the item's search bar.
        window->setSafeAreaInsets({47, 0, 34, 0});
        // Lets a second of virtual time pass after the setup, so that a test starts from a settled
        // screen.
        RunLoop::main().advance(1);
    }
};

}  // namespace

// Follows one search from focus to cancel. Focusing the bar is enough to activate the search; the
// delegate may refuse first, and the first update comes between willPresent and didPresent.
TEST(SearchController, EditingPresentsResultsBelowTheBarAndTypingUpdatesThem) {
    SearchControllerScreen s;
    auto& bar = *s.search->searchBar();
    bar.setPlaceholder("Search stations");
    EXPECT_EQ(bar.searchTextField()->placeholder(), "Search stations");
    ASSERT_TRUE(bar.becomeFirstResponder());
    EXPECT_TRUE(bar.isFirstResponder());
    EXPECT_TRUE(s.search->isActive());
    // The search is active at once, but the presentation is only checked after time has passed for
    // it to finish.
    RunLoop::main().advance(1);
    EXPECT_EQ(s.page->presentedViewController(), s.search.get());
    EXPECT_EQ(s.results->parentViewController(), s.search.get());
    EXPECT_EQ(s.results->appearanceState(), AppearanceState::Appeared);
    // The results start under the bar, which stays reachable.
    Rect frame = s.search->view()->convertRectToView(s.search->view()->bounds(), nullptr);
    // The bar stays a subview of the navigation bar and does not move into the presented view, so
    // the results must begin below it: 47 points of safe area, 44 more, then the bar's own height.
    EXPECT_EQ(bar.superview(), &s.nav->navigationBar());
    EXPECT_DOUBLE_EQ(frame.minY(), 47 + 44 + SearchBar::kBarHeight);

    bar.searchTextField()->insertText("ab");
    // A newline works as the search key: it is logged as "searchButton ab" and adds neither text
    // nor a textDidChange entry.
    bar.searchTextField()->insertText("\n");
    EXPECT_EQ(s.r.log,
              (std::vector<std::string>{"shouldBegin", "willPresent", "update  0", "didPresent",
                                        "textDidChange ab", "update ab 0", "searchButton ab"}));
    // Text from code updates the results but is no delegate event.
    s.r.log.clear();
    bar.setText("abc");
    EXPECT_EQ(s.r.log, std::vector<std::string>{"update abc 0"});

    s.r.log.clear();
    bar.tapCancelButton();
    RunLoop::main().advance(1);
    // The cleared text reaches the updater before the search ends.
    EXPECT_EQ(s.r.log,
              (std::vector<std::string>{"cancel", "update  0", "willDismiss", "didDismiss"}));
    EXPECT_FALSE(s.search->isActive());
    EXPECT_EQ(bar.text(), "");
    EXPECT_FALSE(bar.isFirstResponder());
    EXPECT_EQ(s.page->presentedViewController(), nullptr);
    EXPECT_EQ(s.results->appearanceState(), AppearanceState::Disappeared);
}

// Runs the same search with the automatic cancel button on and off. A fresh screen for each pass
// keeps the first search from affecting the second, and the trace tells which pass failed.
TEST(SearchController, TheActiveSearchShowsACancelButtonThatEndsIt) {
    for (bool automatic : {true, false}) {
        SCOPED_TRACE(automatic);
        SearchControllerScreen s;
        s.search->setAutomaticallyShowsCancelButton(automatic);
        auto& bar = *s.search->searchBar();
        // Frames are only current after layout, so it runs before the width is noted and again
        // before each later comparison.
        s.window->layoutIfNeeded();
        double fieldWidth = bar.searchTextField()->frame().width();
        EXPECT_TRUE(bar.cancelButton()->isHidden());
        ASSERT_TRUE(bar.becomeFirstResponder());
        RunLoop::main().advance(1);
        s.window->layoutIfNeeded();
        EXPECT_EQ(bar.cancelButton()->isHidden(), !automatic);
        // With the automatic button off there is nothing to touch, so the rest applies to the
        // first pass only.
        if (!automatic) continue;
        // The field makes room for the button at the trailing end.
        EXPECT_LT(bar.searchTextField()->frame().width(), fieldWidth);
        EXPECT_GT(bar.cancelButton()->frame().minX(), bar.searchTextField()->frame().maxX());
        bar.searchTextField()->insertText("jazz");
        // A touch on it ends the search.
        Rect r = bar.cancelButton()->convertRectToView(bar.cancelButton()->bounds(), nullptr);
        // Touches are given in window coordinates, which is why the button's bounds were converted
        // with a null target view first.
        s.window->sendTouch(1, TouchPhase::Began, {r.midX(), r.midY()});
        s.window->sendTouch(1, TouchPhase::Ended, {r.midX(), r.midY()});
        RunLoop::main().advance(1);
        EXPECT_FALSE(s.search->isActive());
        EXPECT_EQ(bar.text(), "");
        EXPECT_TRUE(bar.cancelButton()->isHidden());
        s.window->layoutIfNeeded();
        // Once the button is hidden, the field must get back exactly the width it had before the
        // search.
        EXPECT_EQ(bar.searchTextField()->frame().width(), fieldWidth);
    }
}

// Checks that a refusal leaves the search inactive and that text set meanwhile reaches no updater.
// The text is not lost: the first update after activation carries it, as "update jazz 0".
TEST(SearchController, RefusedEditingStaysInactiveAndInactiveChangesUpdateNothing) {
    SearchControllerScreen s;
    s.r.allowBegin = false;
    EXPECT_FALSE(s.search->searchBar()->becomeFirstResponder());
    EXPECT_FALSE(s.search->isActive());
    s.search->searchBar()->setText("jazz");
    EXPECT_EQ(s.r.log, std::vector<std::string>{"shouldBegin"});
    // Activated from code without editing.
    s.search->setActive(true);
    // Activating an active search changes nothing, so the log below holds a single willPresent and
    // a single update.
    s.search->setActive(true);
    RunLoop::main().advance(1);
    s.search->setActive(false);
    RunLoop::main().advance(1);
    // No second "shouldBegin" appears because setActive() does not start editing, and ending the
    // search from code logs no "cancel".
    EXPECT_EQ(s.r.log, (std::vector<std::string>{"shouldBegin", "willPresent", "update jazz 0",
                                                 "didPresent", "willDismiss", "didDismiss"}));
}

// Setting titles creates the scope bar but leaves it hidden; only setShowsScopeBar(true) reveals
// it and adds its height to the bar's size.
TEST(SearchBar, ScopeButtonsCancelButtonAndSizing) {
    SearchControllerScreen s;
    auto& bar = *s.search->searchBar();
    EXPECT_EQ(bar.scopeBar(), nullptr);
    bar.setScopeButtonTitles({"All", "Stations", "Podcasts", "Episodes"});
    ASSERT_NE(bar.scopeBar(), nullptr);
    EXPECT_EQ(bar.scopeBar()->numberOfSegments(), 4u);
    EXPECT_TRUE(bar.scopeBar()->isHidden());
    EXPECT_EQ(bar.sizeThatFits({390, 0}).height, SearchBar::kBarHeight);
    bar.setShowsScopeBar(true);
    EXPECT_FALSE(bar.scopeBar()->isHidden());
    EXPECT_EQ(bar.sizeThatFits({390, 0}).height,
              SearchBar::kBarHeight + SearchBar::kScopeBarHeight);

    // The bar's own button, not the one an active search shows.
    s.search->setAutomaticallyShowsCancelButton(false);
    // The search has to be active here, since an inactive one sends no updates. The log is cleared
    // afterwards to drop the entries of the presentation.
    s.search->setActive(true);
    RunLoop::main().advance(1);
    s.r.log.clear();
    // The person picks a segment: delegate, then the updater.
    bar.scopeBar()->setSelectedSegmentIndex(2);
    // Setting the index of a segmented control from code sends no event, so the event is sent by
    // hand to stand for a tap.
    bar.scopeBar()->sendActionsForControlEvents(ControlEventValueChanged);
    bar.selectScope(2);  // the same scope again: nothing
    bar.selectScope(9);  // out of range: nothing
    // From code: the updater only.
    bar.setSelectedScopeButtonIndex(3);
    // The scope index and the segmented control stay in step in both directions: the pick above
    // changed the bar, and this change from the bar reaches the control.
    EXPECT_EQ(bar.scopeBar()->selectedSegmentIndex(), 3);
    EXPECT_EQ(s.r.log, (std::vector<std::string>{"scope 2", "update  2", "update  3"}));

    EXPECT_TRUE(bar.cancelButton()->isHidden());
    bar.setShowsCancelButton(true);
    // The cancel button takes its space from the field during layout, so the frames compared below
    // need this call.
    bar.layoutIfNeeded();
    EXPECT_FALSE(bar.cancelButton()->isHidden());
    EXPECT_LE(bar.searchTextField()->frame().maxX(), bar.cancelButton()->frame().minX());
    // Fewer titles: a selection past the end goes back to the first scope.
    bar.setScopeButtonTitles({"A", "B"});
    // Index 3 was selected and only 0 and 1 remain, so the selection falls back to 0.
    EXPECT_EQ(bar.selectedScopeButtonIndex(), 0);
}

// The appearance is shared by the whole program and is read when a bar is created: the bar made
// before the change keeps no tint, and the one made after it has both colours.
TEST(SearchBar, AppearanceStylesNewBarsOnly) {
    foundation::ScopedVirtualClock clock;
    auto before = SearchBar::create();
    SearchBar::appearance().barTintColor = Color::white(0.1);
    SearchBar::appearance().textFieldBackgroundColor = Color::white(0.3);
    auto after = SearchBar::create();
    // Resetting the shared appearance before the checks keeps it from leaking into later tests. It
    // also shows that the new bar holds its own colours, as they survive the reset.
    SearchBar::appearance() = {};
    EXPECT_EQ(before->barTintColor(), std::nullopt);
    EXPECT_EQ(after->barTintColor(), Color::white(0.1));
    EXPECT_EQ(after->backgroundColor(), Color::white(0.1));
    EXPECT_EQ(after->searchTextField()->backgroundColor(), Color::white(0.3));
}

TEST(SearchBar, TextAndPlaceholderStartClearOfTheRoundedEdge) {
    foundation::ScopedVirtualClock clock;
    auto bar = SearchBar::create();
    bar->setFrame({0, 0, 390, SearchBar::kBarHeight});
    bar->setPlaceholder("Search");
    bar->layoutIfNeeded();
    const auto& field = *bar->searchTextField();
    // The rectangle is in the field's own coordinates, so minX is the distance from its leading
    // edge.
    EXPECT_GE(field.placeholderRectForBounds(field.bounds()).minX(), 8);
    // An icon takes the leading space itself.
    auto icon = ui::Image::fromSVG(
        "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><circle cx='8' cy='8' "
        "r='6'/></svg>");
    ASSERT_TRUE(icon.ok());
    bar->setSearchIcon(icon.value());
    bar->layoutIfNeeded();
    // With the 16 point icon in place, 28 points leave at least 12 for the gaps around it.
    EXPECT_GE(field.placeholderRectForBounds(field.bounds()).minX(), 28);
}

// Checks the defaults on a bare item and controller, with no window or navigation controller
// involved.
TEST(NavigationItem, HoldsTheSearchControllerAndItsScrollingChoice) {
    NavigationItem item;
    EXPECT_TRUE(item.hidesSearchBarWhenScrolling());
    auto search = SearchController::create();
    item.setSearchController(search);
    item.setHidesSearchBarWhenScrolling(false);
    EXPECT_EQ(item.searchController(), search);
    EXPECT_FALSE(item.hidesSearchBarWhenScrolling());
    EXPECT_TRUE(search->obscuresBackgroundDuringPresentation());
    EXPECT_TRUE(search->hidesNavigationBarDuringPresentation());
}

// Runs two searches on one screen, first without and then with a presentation context on the page,
// to show that the presenter moves from the navigation controller to the page.
TEST(SearchController, PresentsFromTheControllerThatDefinesThePresentationContext) {
    SearchControllerScreen s;
    // Without a context the root presents.
    s.search->setActive(true);
    RunLoop::main().advance(1);
    EXPECT_EQ(s.search->presentingViewController(), s.nav.get());
    s.search->setActive(false);
    RunLoop::main().advance(1);
    EXPECT_EQ(s.nav->presentedViewController(), nullptr);

    s.page->setDefinesPresentationContext(true);
    s.search->setActive(true);
    RunLoop::main().advance(1);
    EXPECT_EQ(s.search->presentingViewController(), s.page.get());
    EXPECT_EQ(s.page->presentedViewController(), s.search.get());
    // The root presents nothing, so it can still present over everything.
    auto alert = std::make_shared<ViewController>();
    alert->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    // The search is presented by the page, which leaves the navigation controller free to present
    // the alert at the same time.
    s.nav->presentViewController(alert, false);
    EXPECT_EQ(alert->presentingViewController(), s.nav.get());
    // Dismissing from the navigation controller takes away only the alert; the search under it
    // stays presented by the page.
    s.nav->dismissViewControllerAnimated(false);
    EXPECT_EQ(alert->presentingViewController(), nullptr);
    EXPECT_EQ(s.page->presentedViewController(), s.search.get());
    // Cancel dismisses from the context.
    s.search->searchBar()->tapCancelButton();
    RunLoop::main().advance(1);
    EXPECT_EQ(s.page->presentedViewController(), nullptr);
    EXPECT_EQ(s.search->presentingViewController(), nullptr);
    // The log was never cleared, so it covers both searches. No update follows "cancel" here
    // because the text was already empty, unlike a cancel that clears typed text.
    EXPECT_EQ(s.r.log,
              (std::vector<std::string>{"willPresent", "update  0", "didPresent", "willDismiss",
                                        "didDismiss", "willPresent", "update  0", "didPresent",
                                        "cancel", "willDismiss", "didDismiss"}));
}
