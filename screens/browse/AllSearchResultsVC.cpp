#include "screens/browse/AllSearchResultsVC.h"

#include "screens/browse/RecentSearchTerms.h"

#include "foundation/Bundle.h"
#include "lists/PlayableTableVC.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "screens/browse/BrowseLog.h"
#include "screens/browse/RecentSearchTerms.h"
#include "screens/browse/SegmentedSearchTVC.h"
#include "toolkit/PagingSegmentedVC.h"
#include "toolkit/StripeSegmentedControl.h"
#include "toolkit/UIColorRadio.h"
#include "ui/LayoutConstraint.h"
#include "ui/LayoutGuide.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/SearchBar.h"
#include "ui/StackView.h"
#include "ui/StoryboardSegue.h"
#include "ui/TableView.h"

namespace tunora {
namespace {

struct ModuleSegue {
    const char* identifier;
    long long contentType;
    const char* segment;
    const char* listNameKey;
};
constexpr ModuleSegue kModules[] = {{"ResultsStations", 1, "station", "tnr_label_stations"},
                                    {"ResultsPodcasts", 2, "podcast", "tnr_label_podcasts"},
                                    {"ResultsEpisodes", 3, "episode", "tnr_label_episodes"}};

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

AllSearchResultsVC::AllSearchResultsVC() {
    for (const auto& m : kModules) {
        ui::SegueTemplate embed;
        embed.identifier = m.identifier;
        embed.kind = ui::SegueKind::Embed;
        embed.storyboard = PlayableTableVC::kStoryboard;
        embed.destination = PlayableTableVC::kScene;
        const std::string id = m.identifier;
        embed.container = [id](ui::ViewController& source) {
            auto& self = static_cast<AllSearchResultsVC&>(source);
            return id == "ResultsStations"   ? self.stationsContainer_
                   : id == "ResultsPodcasts" ? self.podcastsContainer_
                                             : self.episodesContainer_;
        };
        addSegue(embed);
    }
}

AllSearchResultsVC::~AllSearchResultsVC() = default;

void AllSearchResultsVC::loadView() {
    auto root = ui::View::create(ui::Screen::mainScreen().bounds());
    root->setClipsToBounds(true);
    // Three short lists of at most two rows each fit one screen: no scrolling. The lists
    // set their containers' heights; the containers follow each other from the top.
    stack_ = std::make_shared<ui::StackView>();
    stack_->setHidden(true);  // kept for the outlet; the containers are chained directly
    std::vector<std::shared_ptr<ui::LayoutConstraint>> constraints;
    ui::View* above = nullptr;
    for (auto* c : {&stationsContainer_, &podcastsContainer_, &episodesContainer_}) {
        *c = ui::View::create();
        (*c)->setClipsToBounds(true);
        (*c)->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(*c);
        if (!above) {
            top_ = (*c)->topAnchor().constraintEqualToAnchor(root->topAnchor());
            constraints.push_back(top_);
        } else {
            constraints.push_back((*c)->topAnchor().constraintEqualToAnchor(above->bottomAnchor()));
        }
        constraints.push_back((*c)->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()));
        constraints.push_back(
            (*c)->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()));
        above = c->get();
    }
    ui::LayoutConstraint::activateConstraints(constraints);
    setView(root);
}

void AllSearchResultsVC::viewDidLoad() { view()->setBackgroundColor(UIColorRadio::grey10Color()); }

void AllSearchResultsVC::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    auto module = std::dynamic_pointer_cast<PlayableTableVC>(segue.destinationViewController());
    if (!module) return;
    for (const auto& m : kModules) {
        if (segue.identifier() != m.identifier) continue;
        const auto name = foundation::LocalizedString(m.listNameKey);
        module->setIsLongVersion(false);
        module->setFetchLimit(2);
        module->setModuleListType(22);
        module->setShowLoadingStateIfNeeded(true);
        module->setIsPartOfSegmentedController(true);
        module->setModuleContentType(m.contentType);
        module->setSearchSegment(std::string(m.segment));
        module->setListName(name);
        module->setAnalyticsModule(name);
        // The short lists size their containers by their content; a safe-area inset (a
        // list reaching under the tab bar) would grow each list with its own height.
        module->tableView().setContentInsetAdjustmentBehavior(
            ui::ScrollViewContentInsetAdjustmentBehavior::Never);
        if (m.contentType == 1) {
            module->setNeedsNowPlaying(true);
            stations_ = module;
        } else if (m.contentType == 2) {
            podcasts_ = module;
        } else {
            episodes_ = module;
        }
    }
}

void AllSearchResultsVC::updateSearchTerm(const std::string& term) {
    loadViewIfNeeded();
    reportSearchAllStatsIfAppropriate();
    for (auto* m : {&stations_, &podcasts_, &episodes_})
        if (*m) updateResultVC(**m, term);
}

void AllSearchResultsVC::updateResultVC(PlayableTableVC& module, const std::string& term) {
    module.setSearchTerm(term);
    module.handleSearchUpdate();
    // A result stored before (the same term again) shows at once; a new one follows when
    // the store announces it.
    module.refreshSearchResults();
}

void AllSearchResultsVC::reportSearchAllStatsIfAppropriate() {
    auto* root = searchTVC_;
    const std::string text = root && root->searchController()
                                 ? root->searchController()->searchBar()->text()
                                 : std::string();
    // Lengths in UTF-16 units, as the tab root counts them: "é" is one character, not two.
    const auto length = RecentSearchTerms::length;
    if (prevSearch_ && !prevSearch_->empty() && length(*prevSearch_) != length(text)) {
        // Typing on or deleting back within one search does not count again.
        if (startsWith(text, *prevSearch_) || startsWith(*prevSearch_, text)) return;
    }
    if ((prevSearch_ && *prevSearch_ == text) || length(text) < 2) return;
    auto* paging = root ? root->searchResultsSegmentedVC().get() : nullptr;
    if (paging && paging->segmentedControl() &&
        paging->segmentedControl()->selectedSegmentIndex() == 0) {
        browse_log::general().debug("AllSearchResultsVC visible");
        auto& hub = TNRAnalyticsHelper::sharedInstance();
        hub.setUsedAnalyticsScreen(analyticsScreenName_);
        hub.logIVWForScreen(analyticsScreenName_);
        hub.logScreenViewForScreen(analyticsScreenName_);
    }
    prevSearch_ = text;
}

void AllSearchResultsVC::segmentDidAppear() {
    browse_log::general().debug("AllSearchResultsVC segmentDidAppear");
    prevSearch_.reset();
    reportSearchAllStatsIfAppropriate();
    // The modules show logos, play states and now-playing titles only while active.
    for (auto* m : {&stations_, &podcasts_, &episodes_})
        if (*m) (*m)->activateController();
}

void AllSearchResultsVC::segmentDidDisAppear() {
    browse_log::general().debug("AllSearchResultsVC segmentDidDisAppear");
    prevSearch_.reset();
    for (auto* m : {&stations_, &podcasts_, &episodes_})
        if (*m) (*m)->deactivateController();
}

void AllSearchResultsVC::viewWillLayoutSubviews() {
    // The paging controller's segment bar lies over the top of each page.
    auto* paging = dynamic_cast<PagingSegmentedVC*>(parentViewController());
    if (!paging || !paging->segmentedControl() || !top_) return;
    const double bar = paging->segmentedControl()->frame().height();
    if (top_->constant() != bar) top_->setConstant(bar);
}

}  // namespace tunora
