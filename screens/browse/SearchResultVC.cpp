/*
 * Hosts one playable list as a page of the segmented search and passes search terms and page
 * changes on to it. The list arrives through an embed segue, is configured in prepareForSegue and
 * is kept in resultVC_; the other methods check that pointer before using it. The paging
 * controller is expected as parent and the search root as its parent, which decides the screen
 * logging and the room left for the segment bar.
 */
#include "screens/browse/SearchResultVC.h"

#include "lists/PlayableTableVC.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "screens/browse/BrowseLog.h"
#include "screens/browse/SegmentedSearchTVC.h"
#include "toolkit/PagingSegmentedVC.h"
#include "toolkit/StripeSegmentedControl.h"
#include "toolkit/UIColorRadio.h"
#include "ui/LayoutConstraint.h"
#include "ui/Screen.h"
#include "ui/StoryboardSegue.h"
#include "ui/View.h"

namespace tunora {

SearchResultVC::SearchResultVC() {
    ui::SegueTemplate embed;
    embed.identifier = "SearchResult";
    embed.kind = ui::SegueKind::Embed;
    embed.storyboard = PlayableTableVC::kStoryboard;
    embed.destination = PlayableTableVC::kScene;
    // Evaluated when the segue needs it, as container_ does not exist before loadView.
    embed.container = [](ui::ViewController& source) {
        return static_cast<SearchResultVC&>(source).container_;
    };
    addSegue(embed);
}

SearchResultVC::~SearchResultVC() = default;

void SearchResultVC::loadView() {
    auto root = ui::View::create(ui::Screen::mainScreen().bounds());
    container_ = ui::View::create();
    container_->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(container_);
    top_ = container_->topAnchor().constraintEqualToAnchor(root->topAnchor());
    ui::LayoutConstraint::activateConstraints(
        {top_, container_->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
         container_->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
         container_->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor())});
    setView(root);
}

void SearchResultVC::viewDidLoad() {
    view()->setBackgroundColor(UIColorRadio::grey10Color());
    if (resultVC_) resultVC_->view()->setBackgroundColor(UIColorRadio::grey10Color());
}

void SearchResultVC::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    auto module = std::dynamic_pointer_cast<PlayableTableVC>(segue.destinationViewController());
    if (!module) return;
    // Kept before the settings below; a destination of another type has already been turned away
    // and leaves resultVC_ as it was.
    resultVC_ = module;
    module->setIsLongVersion(true);
    module->setIsPartOfSegmentedController(true);
    module->setFetchLimit(1000);
    module->setModuleListType(22);
    module->setShowLoadingStateIfNeeded(true);
    module->setListName("");
}

void SearchResultVC::updateSearchTerm(std::string_view term, std::string_view segment) {
    // Loading the view is what brings in the embedded list, so a term that comes before the page
    // was ever shown still reaches it.
    loadViewIfNeeded();
    if (resultVC_) resultVC_->doSearchForTerm(term, segment, 0);
}

// Looks two levels up, past the paging controller. The answer is null while the page has no
// parent, or when the controller above is of another type, so callers must check it.
SegmentedSearchTVC* SearchResultVC::owningTabRoot() const {
    auto* paging = parentViewController();
    return paging ? dynamic_cast<SegmentedSearchTVC*>(paging->parentViewController()) : nullptr;
}

void SearchResultVC::segmentDidAppear() {
    browse_log::general().debug("SearchResultVC segmentDidAppear");
    auto* root = owningTabRoot();
    // The screen is logged unless a search root is found and its text is empty. Without a root it
    // is logged too. The list below is activated in either case.
    if (!(root && root->currentSearchTextEmpty())) {
        auto& hub = TNRAnalyticsHelper::sharedInstance();
        hub.logIVWForScreen(analyticsScreenName_);
        hub.logScreenViewForScreen(analyticsScreenName_);
        hub.setUsedAnalyticsScreen(analyticsScreenName_);
    }
    if (resultVC_) resultVC_->activateController();
}

void SearchResultVC::segmentDidDisAppear() {
    browse_log::general().debug("SearchResultVC segmentDidDisAppear");
    if (resultVC_) resultVC_->deactivateController();
}

// With a bar 44 high the container starts 44 below the root's top while its bottom stays put, so
// the list shrinks rather than slides. Setting the constant only on a change avoids asking for a
// new layout on each pass.
void SearchResultVC::viewWillLayoutSubviews() {
    // The paging controller's segment bar lies over the top of each page.
    auto* paging = dynamic_cast<PagingSegmentedVC*>(parentViewController());
    if (!paging || !paging->segmentedControl() || !top_) return;
    const double bar = paging->segmentedControl()->frame().height();
    if (top_->constant() != bar) top_->setConstant(bar);
}

}  // namespace tunora
