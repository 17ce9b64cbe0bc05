#include "screens/browse/FavoritesVC.h"

#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "screens/browse/SegmentedSearchTVC.h"
#include "shell/UIViewControllerRadioNavigation.h"
#include "toolkit/PagingSegmentedDelegate.h"
#include "toolkit/PagingSegmentedVC.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIViewControllerChromeCast.h"
#include "toolkit/UIViewControllerSettings.h"
#include "ui/Application.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/Storyboard.h"
#include "ui/StoryboardSegue.h"

namespace tunora {
namespace {

struct Page {
    const char* scene;
    const char* titleKey;
};
constexpr Page kFavoritesVCPages[] = {{"MyRadioVC", "tnr_label_myradio"},
                                      {"MyPodcastVC", "tnr_header_tab_mypodcast"}};

}  // namespace

FavoritesVC::FavoritesVC() {
    ui::SegueTemplate embed;
    embed.identifier = "PagingSegmented";
    embed.kind = ui::SegueKind::Embed;
    embed.makeDestination = [] { return std::make_shared<PagingSegmentedVC>(); };
    embed.container = [](ui::ViewController& source) {
        return static_cast<FavoritesVC&>(source).container_;
    };
    addSegue(embed);
}

void FavoritesVC::loadView() {
    auto root = ui::View::create(ui::Screen::mainScreen().bounds());
    root->setBackgroundColor(UIColorRadio::grey0Color());
    container_ = ui::View::create(root->bounds());
    container_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                    ui::ViewAutoresizingFlexibleHeight);
    root->addSubview(container_);
    setView(root);
}

void FavoritesVC::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    auto paging = std::dynamic_pointer_cast<PagingSegmentedVC>(segue.destinationViewController());
    if (!paging) return;
    segmentedVC_ = paging;
    auto board = ui::Storyboard::storyboardWithName("Radio");
    std::vector<ui::ViewController::Ptr> pages;
    std::vector<std::string> titles;
    for (const auto& p : kFavoritesVCPages) {
        auto page = board ? board->instantiateViewControllerWithIdentifier(p.scene) : nullptr;
        if (!page) page = std::make_shared<ui::ViewController>();
        pages.push_back(std::move(page));
        titles.push_back(foundation::LocalizedString(p.titleKey));
    }
    paging->setSectionTitles(std::move(titles));
    paging->setPagingViewControllers(std::move(pages));
}

void FavoritesVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setTitle(foundation::LocalizedString("tnr_menu_myStuff"));
    if (auto* nav = navigationController()) {
        nav->navigationBar().setBackgroundColor(UIColorRadio::grey100FixColor());
        UIViewControllerSettings::configureNavBarSettingsButton(*this);
        UIViewControllerChromeCast::setupChromeCast(*this);
    }
}

void FavoritesVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (navigationController()) {
        UIViewControllerRadio::setupNavBarStyle(*this);
        UIViewControllerRadio::makeNavBarTranslucent(*this, false);
    }
    if (initialSegmentIndex_ && segmentedVC_) {
        std::weak_ptr<const char> alive = alive_;
        foundation::dispatch::mainAsync([this, alive] {
            if (alive.expired() || !initialSegmentIndex_ || !segmentedVC_) return;
            segmentedVC_->jumpToIndex(*initialSegmentIndex_, true);
            initialSegmentIndex_.reset();
        });
    }
    if (!segmentedVC_) return;
    const long index = segmentedVC_->currentPageIndex();
    const auto& pages = segmentedVC_->pagingViewControllers();
    if (index < 0 || std::size_t(index) >= pages.size()) return;
    auto* page = dynamic_cast<PagingSegmentedDelegate*>(pages[std::size_t(index)].get());
    if (!page) return;
    // Only while the tab root shows this page rather than its search results (a container
    // shown on its own has no results to hide it).
    if (auto* root = dynamic_cast<SegmentedSearchTVC*>(parentViewController()))
        if (root->searchResultsContainer() && !root->searchResultsContainer()->isHidden()) return;
    page->segmentDidAppear();
}

void FavoritesVC::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
    if (segmentedVC_) initialSegmentIndex_ = std::max(0L, segmentedVC_->currentPageIndex());
}

ui::StatusBarStyle FavoritesVC::preferredStatusBarStyle() const {
    return ui::StatusBarStyle::LightContent;
}

}  // namespace tunora
