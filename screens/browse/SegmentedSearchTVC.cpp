/*
 * Runs a tab's search by switching between two stacked containers: the tab's own page and the
 * result pages. Typing, chips, Cancel and the SearchRefresh notification all end in
 * searchWithUserInput, which hands the term to the pages and picks the container by the term's
 * length. The result pages don't exist until loadSearchResults performs a segue; prepareForSegue
 * then fills paging_ and the page pointers, which are null before that. latest_ holds the term
 * that goes back into the bar when editing ends. Work queued for later holds a weak copy of alive_
 * and does nothing once this object is gone.
 */
#include "screens/browse/SegmentedSearchTVC.h"

#include <algorithm>

#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/OperationQueue.h"
#include "foundation/UserDefaults.h"
#include "lists/PlayableTableVC.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "screens/browse/AllSearchResultsVC.h"
#include "screens/browse/BrowseLog.h"
#include "screens/browse/FavoritesVC.h"
#include "screens/browse/RecentSearchTerms.h"
#include "screens/browse/SearchFilterSelection.h"
#include "screens/browse/SearchResultVC.h"
#include "screens/browse/SearchSuggestionVC.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "shell/UIViewControllerRadioNavigation.h"
#include "toolkit/PagingSegmentedDelegate.h"
#include "toolkit/PagingSegmentedVC.h"
#include "toolkit/StripeSegmentedControl.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIViewControllerChromeCast.h"
#include "toolkit/UIViewControllerSettings.h"
#include "ui/Application.h"
#include "ui/Image.h"
#include "ui/LayoutConstraint.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/Storyboard.h"
#include "ui/StoryboardSegue.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/TextField.h"
#include "ui/View.h"

namespace tunora {
namespace {

foundation::UserDefaults& segmentedSearchTVCDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

// One result page. A row's position in the table is also its segment index, and segment is null
// for the page that covers all kinds.
struct ResultPage {
    const char* titleKey;
    const char* scene;
    const char* screenName;
    const char* segment;
};
// The order is fixed by other code: pageForScope returns these positions, and searchWithUserInput
// maps 1 to stations_, 2 to podcasts_ and the remaining one to episodes_. Move a row and those
// must move with it.
constexpr ResultPage kSegmentedSearchTVCPages[] = {
    {"tnr_label_all", AllSearchResultsVC::kScene, "search_all", nullptr},
    {"tnr_label_stations", SearchResultVC::kScene, "search_station", "station"},
    {"tnr_label_podcasts", SearchResultVC::kScene, "search_podcast", "podcast"},
    {"tnr_label_episodes", SearchResultVC::kScene, "search_episode", "episode"}};

// Turns a scope name into a row of the page table, so "podcast" gives 2. An unknown name gives
// nullopt rather than 0, which lets callers tell it from "all" and skip the jump.
std::optional<long> pageForScope(std::string_view scope) {
    if (scope == "all") return 0;
    if (scope == "station") return 1;
    if (scope == "podcast") return 2;
    if (scope == "episode") return 3;
    return std::nullopt;
}

// False as well while there is no tab bar controller.
bool searchTabActive() {
    auto tabs = TNRAppDelegate::sharedInstance().tabBarController();
    return tabs && tabs->isSearchTabActive();
}

// Key of the pending typing search. Scheduling and cancelling must use the same one, or old
// searches would still fire.
constexpr const char* kDelayedSearch = "searchWithUserInput";

}  // namespace

// Only describes the two segues; their closures run later, when the containers they refer to have
// been made by loadView.
SegmentedSearchTVC::SegmentedSearchTVC(std::string beforeSearchScene, bool settingsButton)
    : beforeSearchScene_(std::move(beforeSearchScene)), settingsButton_(settingsButton) {
    // The result pages are embedded when the first search or results page is asked for, not
    // when the view loads: the tab's own page comes on screen without building four lists.
    ui::SegueTemplate results;
    results.identifier = "SearchResults";
    results.kind = ui::SegueKind::Custom;
    results.makeDestination = [] { return std::make_shared<PagingSegmentedVC>(); };
    results.perform = [](ui::StoryboardSegue& segue) {
        // The cast holds because this template is added only to a SegmentedSearchTVC, in its own
        // constructor.
        auto& self = static_cast<SegmentedSearchTVC&>(segue.sourceViewController());
        auto child = segue.destinationViewController();
        // Containment order matters: the child is added to the parent first, then its view to the
        // container, and didMoveToParentViewController closes the sequence.
        self.addChildViewController(child);
        child->view()->setFrame(self.resultsContainer_->bounds());
        child->view()->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                           ui::ViewAutoresizingFlexibleHeight);
        self.resultsContainer_->addSubview(child->view());
        child->didMoveToParentViewController(&self);
    };
    addSegue(results);
    ui::SegueTemplate before;
    before.identifier = "BeforeSearch";
    before.kind = ui::SegueKind::Embed;
    before.storyboard = kStoryboard;
    // Reads the member, since the parameter of the same meaning was moved from in the initialiser
    // list.
    before.destination = beforeSearchScene_;
    // A function instead of a view, because beforeContainer_ is still null while the constructor
    // runs.
    before.container = [](ui::ViewController& source) {
        return static_cast<SegmentedSearchTVC&>(source).beforeContainer_;
    };
    addSegue(before);
}

// The search controller is shared and may outlive this object, so its plain pointers back to here
// are cleared, along with the pending requests and observers.
SegmentedSearchTVC::~SegmentedSearchTVC() {
    foundation::dispatch::cancelPreviousPerformRequests(this);
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (const auto& t : observers_) center.removeObserver(t);
    if (search_) {
        search_->setDelegate(nullptr);
        search_->setSearchResultsUpdater(nullptr);
        search_->searchBar()->setDelegate(nullptr);
    }
}

void SegmentedSearchTVC::loadView() {
    auto root = ui::View::create(ui::Screen::mainScreen().bounds());
    root->setBackgroundColor(UIColorRadio::grey0Color());
    // Loops over the addresses of the two members so that each is created in place. Both fill the
    // root view, and showResultsContainer decides which one is seen.
    for (auto* c : {&beforeContainer_, &resultsContainer_}) {
        *c = ui::View::create(root->bounds());
        (*c)->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                  ui::ViewAutoresizingFlexibleHeight);
        root->addSubview(*c);
    }
    setView(root);
}

// Handles both segues. The destination's type identifies the results pager and that branch returns
// early; the tab's own page is recognised by the segue identifier.
void SegmentedSearchTVC::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    auto destination = segue.destinationViewController();
    if (auto paging = std::dynamic_pointer_cast<PagingSegmentedVC>(destination)) {
        // Set here, during the segue, so that loadSearchResults can use paging_ as soon as
        // performSegueWithIdentifier returns.
        paging_ = paging;
        std::weak_ptr<const char> alive = alive_;
        paging->setListWillBeginDragging([this, alive] {
            if (!alive.expired()) deactivateSearchAnimated(true);
        });
        paging->setSegmentsAreSearchResults(true);
        paging->setKeepNavBarVisibleOnScroll(true);
        auto board = ui::Storyboard::storyboardWithName(kStoryboard);
        std::vector<ui::ViewController::Ptr> pages;
        std::vector<std::string> titles;
        for (const auto& p : kSegmentedSearchTVCPages) {
            auto page = board ? board->instantiateViewControllerWithIdentifier(p.scene) : nullptr;
            // An empty controller stands in for a scene that can't be created, so pages and titles
            // stay the same length and later pages keep their index.
            if (!page) page = std::make_shared<ui::ViewController>();
            if (auto all = std::dynamic_pointer_cast<AllSearchResultsVC>(page)) {
                all->setAnalyticsScreenName(p.screenName);
                all->setSearchTVC(this);
                all_ = all;
            } else if (auto seg = std::dynamic_pointer_cast<SearchResultVC>(page)) {
                // Three rows share this class, so the segment text picks the member to fill. The
                // comparisons need a non-null segment; the row with a null one takes the branch
                // above.
                seg->setAnalyticsScreenName(p.screenName);
                seg->setAnalyticsModule(std::string(p.screenName));
                (p.segment == std::string("station")   ? stations_
                 : p.segment == std::string("podcast") ? podcasts_
                                                       : episodes_) = seg;
            }
            pages.push_back(page);
            titles.push_back(foundation::LocalizedString(p.titleKey));
        }
        paging->setSectionTitles(titles);
        paging->setPagingViewControllers(pages);
        return;
    }
    if (segue.identifier() != "BeforeSearch") return;
    hasSuggestionButtons_ = false;
    // The class name of the embedded page selects the title; a page not listed here leaves the
    // title as it was. Only BeforeSearchVC turns on the chip searches, and registerObservers reads
    // that flag once, so it must be set before then.
    const std::string scene = destination ? destination->className() : "";
    if (scene == "PodcastDiscoverVC") {
        setTitle(foundation::LocalizedString("tnr_label_podcast"));
    } else if (scene == "BeforeSearchVC") {
        setTitle(foundation::LocalizedString("tnr_btn_search"));
        hasSuggestionButtons_ = true;
    } else if (scene == "FavoritesVC") {
        setTitle(foundation::LocalizedString("tnr_menu_myStuff"));
    } else if (scene == "RadioDiscoverVC") {
        setTitle(foundation::LocalizedString("tnr_label_radio"));
    }
    // Held weakly: this reference does not keep the page alive, so beforeSearchVC() can return
    // null.
    beforeSearchVC_ = destination;
}

void SegmentedSearchTVC::viewDidLoad() {
    // 1. The bar.
    navigationItem().setPreferredSearchBarPlacement(ui::NavigationItemSearchBarPlacement::Stacked);
    // 2. Recent terms.
    recent_ = RecentSearchTerms::load();
    // 3. The search controller.
    search_ = ui::SearchController::create();
    // The updater callback is empty in this class. Searches start from the search bar's delegate
    // methods, where they can be delayed.
    search_->setSearchResultsUpdater(this);
    search_->setDelegate(this);
    // The results appear in this controller's own view, so that view must not be dimmed while the
    // search is active.
    search_->setObscuresBackgroundDuringPresentation(false);
    setDefinesPresentationContext(true);
    // 4. The search bar.
    auto& bar = *search_->searchBar();
    bar.setPlaceholder(foundation::LocalizedString("tnr_label_search_placeholder_without_song"));
    bar.setTintColor(UIColorRadio::grey0Color());
    bar.setBarTintColor(UIColorRadio::grey100FixColor());
    bar.setBackgroundColor(UIColorRadio::grey100FixColor());
    bar.searchTextField()->setBackgroundColor(UIColorRadio::grey5Color());
    if (auto icon = ui::Image::named("icon-find")) bar.setSearchIcon(icon);
    bar.setDelegate(this);
    bar.setAccessibilityLabel(foundation::LocalizedString("tnr_btn_search"));
    bar.setAccessibilityIdentifier("searchBarMarker");
    bar.searchTextField()->setAccessibilityLabel(
        foundation::LocalizedString("tnr_label_search_placeholder"));
    bar.searchTextField()->setAccessibilityIdentifier("searchTextFieldMarker");
    // 5. The strip behind the status bar.
    const auto status = ui::Application::shared().statusBarFrame();
    // One point taller than the status bar: a height of 20 gives a strip of 21.
    statusStrip_ = ui::View::create({0, 0, status.width(), status.height() + 1});
    statusStrip_->setBackgroundColor(UIColorRadio::grey100FixColor());
    // The strip goes into the navigation controller's view, not this one. Without a navigation
    // controller at this point, viewDidLayoutSubviews adds it later.
    if (auto* nav = navigationController()) nav->view()->addSubview(statusStrip_);
    // 6. Navigation item and bar.
    navigationItem().setSearchController(search_);
    navigationItem().setHidesSearchBarWhenScrolling(false);
    search_->setHidesNavigationBarDuringPresentation(false);
    setExtendedLayoutIncludesOpaqueBars(false);
    setEdgesForExtendedLayout(ui::RectEdgeTop);
    UIViewControllerRadio::setupNavBarStyle(*this);
    if (settingsButton_) UIViewControllerSettings::configureNavBarSettingsButton(*this);
    UIViewControllerChromeCast::setupChromeCast(*this);
    // 7. Observers.
    registerObservers();
    // 8. Containers.
    showResultsContainer(false);
    if (paging_ && paging_->segmentedControl()) {
        paging_->segmentedControl()->addTarget(
            this, ui::ControlEventValueChanged,
            [this](ui::Control&, unsigned) { segmentedControlChangedValue(); });
    }
    // 9. Taps anywhere end editing, and still reach the content.
    auto tap =
        ui::TapGestureRecognizer::create([this](ui::GestureRecognizer&) { handleViewTap(); });
    tap->setDelegate(this);
    tap->setCancelsTouchesInView(false);
    view()->addGestureRecognizer(tap);
    tap_ = tap;
}

// Layout runs many times; the superview check keeps the strip from being added again.
void SegmentedSearchTVC::viewDidLayoutSubviews() {
    if (auto* nav = navigationController(); nav && statusStrip_ && !statusStrip_->superview())
        nav->view()->addSubview(statusStrip_);
}

// Observers ask for the main queue, since their handlers touch views, and their tokens are kept
// for the destructor to remove.
void SegmentedSearchTVC::registerObservers() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto& main = foundation::OperationQueue::main();
    std::weak_ptr<const char> alive = alive_;
    observers_.push_back(center.addObserver("SearchRefresh", nullptr, main,
                                            [this, alive](const foundation::Notification&) {
                                                if (!alive.expired()) searchWithUserInput();
                                            }));
    observers_.push_back(center.addObserver("SearchTerm", nullptr, main,
                                            [this, alive](const foundation::Notification&) {
                                                if (!alive.expired())
                                                    updateRecentSearchesWithTerm(searchBarText());
                                            }));
    // The notification is observed from any sender, so a root whose page has no chips must not
    // register, or it would run the chip's search too.
    if (hasSuggestionButtons_)
        observers_.push_back(center.addObserver(
            SearchSuggestionVC::kAutomaticSearchNotification, nullptr, main,
            [this, alive](const foundation::Notification& n) {
                if (alive.expired()) return;
                const auto& term = n.userInfo["term"];
                if (!term.isString()) {
                    browse_log::search().error("chip search without a term ignored");
                    return;
                }
                chipSearch(term.stringValue());
            }));
    observers_.push_back(center.addObserver(
        "ShowAllSearchResults", nullptr, main, [this, alive](const foundation::Notification& n) {
            if (alive.expired()) return;
            const auto& segment = n.userInfo["searchSegment"];
            const auto page =
                segment.isString() ? pageForScope(segment.stringValue()) : std::nullopt;
            // Unknown scopes and "all" are dropped before the pages are built; "episode" goes on
            // to jump to page 3.
            if (!page || *page == 0) return;
            // Must come before the jump, because paging_ is null until the pages have been
            // embedded.
            loadSearchResults();
            paging_->jumpToIndex(static_cast<unsigned long>(*page), true);
        }));
}

// Safe to repeat: a set paging_ ends it at once. The view is loaded first because the segue puts
// the pager into resultsContainer_, which loadView creates.
void SegmentedSearchTVC::loadSearchResults() {
    if (paging_) return;
    loadViewIfNeeded();
    performSegueWithIdentifier("SearchResults");
    if (paging_ && paging_->segmentedControl())
        paging_->segmentedControl()->addTarget(
            this, ui::ControlEventValueChanged,
            [this](ui::Control&, unsigned) { segmentedControlChangedValue(); });
}

// Gives an empty string before viewDidLoad has created the search controller.
std::string SegmentedSearchTVC::searchBarText() const {
    return search_ ? search_->searchBar()->text() : std::string();
}

bool SegmentedSearchTVC::showsResults() const {
    return resultsContainer_ && !resultsContainer_->isHidden();
}

// Checking one container is enough, as loadView creates both. They are always set to opposite
// states, so exactly one is visible.
void SegmentedSearchTVC::showResultsContainer(bool results) {
    if (!beforeContainer_) return;
    beforeContainer_->setHidden(results);
    resultsContainer_->setHidden(!results);
}

// Falls back to the first row when there is no pager yet or no segment is selected: an index of -1
// is raised to 0, while 2 gives "search_podcast".
std::string SegmentedSearchTVC::analyticsScreenName() const {
    long index = 0;
    if (paging_ && paging_->segmentedControl())
        index = std::max(0L, paging_->segmentedControl()->selectedSegmentIndex());
    if (index >= 0 && index < long(std::size(kSegmentedSearchTVCPages)))
        return kSegmentedSearchTVCPages[index].screenName;
    return kSegmentedSearchTVCPages[0].screenName;
}

// --- searching ---

void SegmentedSearchTVC::searchWithUserInput() { searchWithUserInput(std::nullopt); }

void SegmentedSearchTVC::searchWithUserInput(std::optional<std::string> input) {
    loadViewIfNeeded();
    // A term passed in wins over the bar's text, even when it is empty.
    const std::string term = input.value_or(searchBarText());
    currentSearchTextEmpty_ = term.empty();
    const bool longEnough = RecentSearchTerms::length(term) >= kMinimumTermLength;
    // Pages must exist before the updateSearchTerm calls below, or the first search would reach
    // none of them. A one-character term doesn't build them.
    if (longEnough) loadSearchResults();
    // One instant for all of this search's requests and look-ups: a period chosen days ago
    // still reaches back from now.
    if (longEnough) SearchFilterSelection::refreshDateFilter(foundation::Clock::current().now());
    // Pages that already exist also receive short and empty terms, so they follow the bar even
    // while they are hidden.
    if (all_) all_->updateSearchTerm(term);
    if (stations_) stations_->updateSearchTerm(term, "station");
    if (podcasts_) podcasts_->updateSearchTerm(term, "podcast");
    if (episodes_) episodes_->updateSearchTerm(term, "episode");
    showResultsContainer(longEnough);
    // A short term ends here, with the tab's own page showing and no analytics sent.
    if (!longEnough) {
        if (all_) all_->setPrevSearch(std::nullopt);
        return;
    }
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    const long selected = paging_ && paging_->segmentedControl()
                              ? paging_->segmentedControl()->selectedSegmentIndex()
                              : 0;
    // Leaves out the first page and the "nothing selected" value -1; neither logs a screen view
    // here.
    if (selected > 0 && selected < long(std::size(kSegmentedSearchTVCPages))) {
        const std::string name = kSegmentedSearchTVCPages[selected].screenName;
        // Each pause in typing runs a new search, so the screen is logged only when it changes.
        // With podcasts selected, "jaz" logs search_podcast and "jazz" right after it does not.
        if (name != hub.usedAnalyticsScreen()) {
            hub.logIVWForScreen(name);
            hub.logScreenViewForScreen(name);
            hub.setUsedAnalyticsScreen(name);
            SearchResultVC* page = selected == 1   ? stations_.get()
                                   : selected == 2 ? podcasts_.get()
                                                   : episodes_.get();
            if (page && page->resultVC()) page->resultVC()->activateController();
        }
    }
    hub.pushSearchEvent(term, 0);
}

// A missing term or one shorter than two characters is ignored, so half-typed input never enters
// the list.
void SegmentedSearchTVC::updateRecentSearchesWithTerm(std::optional<std::string> term) {
    if (!term || RecentSearchTerms::length(*term) < kMinimumTermLength) return;
    // Re-read first: terms cleared on the landing page stay cleared, and terms another tab
    // stored meanwhile are kept.
    recent_ = RecentSearchTerms::adding(RecentSearchTerms::load(), *term);
    RecentSearchTerms::store(recent_);
    // Sent after the store, so a listener that reads the stored terms finds the new one.
    EntityManager::sharedInstance().enqueueNotificationCoalescedOnName(kRecentSearchTermsUpdated);
}

// Empties both the copy in memory and the stored list; unlike adding a term, it posts no update
// notification.
void SegmentedSearchTVC::clearRecentSearches() {
    recent_.clear();
    RecentSearchTerms::store(recent_);
}

// Returns to the root screen and records the term at once, but leaves the search itself to a later
// operation on the main queue.
void SegmentedSearchTVC::chipSearch(const std::string& term) {
    if (auto* nav = navigationController()) nav->popToRootViewController(false);
    updateRecentSearchesWithTerm(term);
    std::weak_ptr<const char> alive = alive_;
    foundation::OperationQueue::main().addOperation([this, alive, term] {
        if (alive.expired()) return;
        // Set along with the bar's text, because searchBarTextDidEndEditing writes latest_ back
        // and would otherwise replace the chip's term with an older one.
        latest_ = term;
        search_->searchBar()->setText(term);
        searchWithUserInput(term);
    });
}

// Consumes a scope left in the user defaults as a one-time request. No stored value means nothing
// to do; an unknown one still opens the results, but without a jump.
void SegmentedSearchTVC::checkSearchTargetScope() {
    loadViewIfNeeded();
    const auto scope = segmentedSearchTVCDefaults().objectForKey(kSearchScope);
    if (scope.isNil()) return;
    loadSearchResults();
    showResultsContainer(true);
    if (auto page = scope.isString() ? pageForScope(scope.stringValue()) : std::nullopt;
        page && paging_)
        paging_->jumpToIndex(static_cast<unsigned long>(*page), true);
    // Removed once used, or the next appearance of the search tab would jump again.
    segmentedSearchTVCDefaults().removeObjectForKey(kSearchScope);
    showResultsContainer(true);
    search_->searchBar()->becomeFirstResponder();
}

// Acts only while the bar has the keyboard focus, so taps and drags at other times change nothing.
// The animation argument is not used.
void SegmentedSearchTVC::deactivateSearchAnimated(bool) {
    if (!search_ || search_->isBeingDismissed()) return;
    if (!search_->searchBar()->isFirstResponder()) return;
    search_->searchBar()->resignFirstResponder();
    search_->setActive(false);
}

void SegmentedSearchTVC::handleViewTap() {
    std::weak_ptr<const char> alive = alive_;
    // The short wait lets the tapped content handle the touch before the search closes and the
    // layout can change.
    foundation::dispatch::mainAfter(kTapDeactivationDelay, [this, alive] {
        if (!alive.expired()) deactivateSearchAnimated(true);
    });
}

void SegmentedSearchTVC::segmentedControlChangedValue() {
    const long index = paging_ && paging_->segmentedControl()
                           ? paging_->segmentedControl()->selectedSegmentIndex()
                           : 0;
    browse_log::search().debug("Selected search index " + std::to_string(index));
}

// Returns false only when the view isn't loaded. Otherwise the tap counts as handled, even if
// nothing could scroll.
bool SegmentedSearchTVC::tabTappedAgain() {
    if (!isViewLoaded()) return false;
    const bool results = showsResults();
    bool scrolled = false;
    if (results) {
        scrolled = paging_ && paging_->scrollToTop();
    } else if (auto* before = beforeSearchVC()) {
        // Through the page's paging controller when it has one, else its first list.
        PagingSegmentedVC* paging = dynamic_cast<PagingSegmentedVC*>(before);
        // The page itself is preferred as the pager, then its first child that is one; the check
        // keeps later children from replacing it.
        for (const auto& child : before->childViewControllers())
            if (!paging) paging = dynamic_cast<PagingSegmentedVC*>(child.get());
        if (paging) {
            scrolled = paging->scrollToTop();
        } else if (before->isViewLoaded()) {
            // Looks at direct subviews only and stops at the first scroll view.
            for (const auto& sub : before->view()->subviews())
                if (auto* scroll = dynamic_cast<ui::ScrollView*>(sub.get())) {
                    // The top of the content lies at minus the inset: with an inset of 88 the
                    // offset is -88, while 0 would leave the first 88 points under the bars.
                    scroll->setContentOffset({0, -scroll->adjustedContentInset().top}, true);
                    scrolled = true;
                    break;
                }
        }
    }
    // Results that report no scrolling give way to the tab's own page. That page has nothing to go
    // back to, so it is left alone.
    if (results && !scrolled) resetToBeforeSearch();
    return true;
}

// Switches back without calling updateSearchTerm, whereas Cancel sends the empty term through the
// pages. It uses search_ directly, so the view must have been loaded.
void SegmentedSearchTVC::resetToBeforeSearch() {
    TNRAnalyticsHelper::sharedInstance().setAllScreenStatsToSearchInitial();
    if (all_) all_->setPrevSearch(std::nullopt);
    showResultsContainer(false);
    search_->searchBar()->setText("");
    search_->searchBar()->setShowsCancelButton(false);
    currentSearchTextEmpty_ = true;
}

// --- routes ---

void SegmentedSearchTVC::setBeforeSearchInitialSegmentIndex(long index) {
    // Loading the view embeds the tab's page; without it beforeSearchVC() would still be null.
    // Pages other than FavoritesVC ignore the call, and a negative index becomes 0 before the
    // unsigned cast, which would turn -1 into a huge number.
    loadViewIfNeeded();
    if (auto* mine = dynamic_cast<FavoritesVC*>(beforeSearchVC()))
        mine->setInitialSegmentIndex(static_cast<unsigned long>(std::max(0L, index)));
}

void SegmentedSearchTVC::jumpBeforeSearchToIndex(long index) {
    loadViewIfNeeded();
    auto* mine = dynamic_cast<FavoritesVC*>(beforeSearchVC());
    if (!mine) return;
    // Needs the page's pager to exist already; unlike the initial index above, this jump is not
    // remembered for later.
    if (const auto& paging = mine->segmentedVC())
        paging->jumpToIndex(static_cast<unsigned long>(std::max(0L, index)), true);
}

// An initial index that is still set takes precedence over the page on screen. Any other kind of
// page, or a missing pager, gives 0.
long SegmentedSearchTVC::beforeSearchSegmentIndex() const {
    if (auto* mine = dynamic_cast<FavoritesVC*>(beforeSearchVC())) {
        if (mine->initialSegmentIndex()) return static_cast<long>(*mine->initialSegmentIndex());
        return mine->segmentedVC() ? std::max(0L, mine->segmentedVC()->currentPageIndex()) : 0;
    }
    return 0;
}

// --- search controller and bar ---

void SegmentedSearchTVC::didPresentSearchController(ui::SearchController&) {
    search_->searchBar()->setShowsCancelButton(true);
    // Read again at each presentation, so a changed setting applies from the next search. A stored
    // 400 becomes 0.4 seconds, a negative number 0, and a non-number is logged and leaves 250 ms,
    // or 0.25 seconds.
    double ms = kDefaultTypingDelayMilliseconds;
    const auto stored = segmentedSearchTVCDefaults().objectForKey(kTypingDelayKey);
    if (stored.isNumber())
        ms = std::max(0.0, stored.doubleValue());
    else if (!stored.isNil())
        browse_log::search().error("typing delay that is not a number ignored");
    typingDelay_ = ms / 1000;
}

void SegmentedSearchTVC::searchBarTextDidChange(ui::SearchBar&, const std::string& text) {
    currentSearchTextEmpty_ = text.empty();
    if (RecentSearchTerms::length(text) < kMinimumTermLength)
        TNRAnalyticsHelper::sharedInstance().setAllScreenStatsToSearchInitial();
    latest_ = text;
    // Each keystroke replaces the pending search, so "r", "ro", "roc" typed quickly cause one
    // search. It reads the bar when it fires, not the text of the keystroke that scheduled it.
    foundation::dispatch::cancelPreviousPerformRequests(this, kDelayedSearch);
    std::weak_ptr<const char> alive = alive_;
    foundation::dispatch::performAfterDelay(this, kDelayedSearch, typingDelay_, [this, alive] {
        if (!alive.expired()) searchWithUserInput();
    });
}

// Starts no search itself, since typing has already scheduled one; it closes the keyboard and
// records the term.
void SegmentedSearchTVC::searchBarSearchButtonClicked(ui::SearchBar&) {
    deactivateSearchAnimated(true);
    updateRecentSearchesWithTerm(searchBarText());
}

void SegmentedSearchTVC::searchBarCancelButtonClicked(ui::SearchBar& bar) {
    // A search still waiting from the last keystroke is dropped first, and latest_ is cleared so
    // that the end of editing can't bring the old term back. The empty text then makes
    // searchWithUserInput show the tab's own page.
    foundation::dispatch::cancelPreviousPerformRequests(this, kDelayedSearch);
    latest_.reset();
    bar.setText("");
    currentSearchTextEmpty_ = true;
    TNRAnalyticsHelper::sharedInstance().setAllScreenStatsToSearchInitial();
    searchWithUserInput();
    bar.setShowsCancelButton(false);
}

void SegmentedSearchTVC::searchBarTextDidEndEditing(ui::SearchBar& bar) {
    // Puts back the last typed or chosen term, so closing the keyboard by a tap or drag keeps it
    // in the bar. After Cancel latest_ is unset and the bar stays empty.
    bar.setText(latest_.value_or(""));
}

// --- appearance ---

void SegmentedSearchTVC::viewWillAppear(bool) {
    // The stored scope is meant for the search tab; this class serves other tabs too, and one of
    // them would otherwise use it up.
    if (searchTabActive()) checkSearchTargetScope();
    if (statusStrip_) statusStrip_->setAlpha(1);
    // Passes the appearance on to the tab's own page only while that page is the visible one.
    if (!showsResults())
        if (auto* page = dynamic_cast<PagingSegmentedDelegate*>(beforeSearchVC()))
            page->segmentDidAppear();
}

void SegmentedSearchTVC::viewDidAppear(bool) {
    // Brings the flag back in line with the bar, whose text can change without
    // searchBarTextDidChange having set it.
    currentSearchTextEmpty_ = searchBarText().empty();
    if (currentSearchTextEmpty_ && searchTabActive())
        TNRAnalyticsHelper::sharedInstance().setAllScreenStatsToSearchInitial();
    if (auto* nav = navigationController()) {
        // The pair must keep this order: it ends with the bar visible, and neither step is
        // animated.
        nav->setNavigationBarHidden(true, false);
        nav->setNavigationBarHidden(false, false);
    }
}

void SegmentedSearchTVC::viewWillDisappear(bool) {
    deactivateSearchAnimated(false);
    // The strip sits in the navigation controller's view and would stay on top of the next screen;
    // viewWillAppear makes it opaque again.
    if (statusStrip_) statusStrip_->setAlpha(0);
}

ui::StatusBarStyle SegmentedSearchTVC::preferredStatusBarStyle() const {
    return ui::StatusBarStyle::LightContent;
}

}  // namespace tunora
