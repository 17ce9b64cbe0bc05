#include "screens/browse/RadioVC.h"

#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/UserDefaults.h"
#include "screens/browse/BrowseLog.h"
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

void podcastLog(const std::string& line) { browse_log::general().debug("Podcast-Tab: " + line); }

const char* pageName(long index) { return index == 0 ? "My Podcasts" : "Podcast Discover"; }

}  // namespace

RadioVC::RadioVC()
    : RadioVC("tnr_label_radio",
              {{"MyRadioVC", "tnr_label_myradio"}, {"RadioDiscoverVC", "tnr_label_discover"}}) {}

RadioVC::RadioVC(const char* titleKey, std::vector<Page> pages)
    : titleKey_(titleKey), pages_(std::move(pages)) {
    ui::SegueTemplate embed;
    embed.identifier = "PagingSegmented";
    embed.kind = ui::SegueKind::Embed;
    embed.makeDestination = [] { return std::make_shared<PagingSegmentedVC>(); };
    embed.container = [](ui::ViewController& source) {
        return static_cast<RadioVC&>(source).container_;
    };
    addSegue(embed);
}

void RadioVC::loadView() {
    auto root = ui::View::create(ui::Screen::mainScreen().bounds());
    root->setBackgroundColor(UIColorRadio::grey0Color());
    container_ = ui::View::create(root->bounds());
    container_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                    ui::ViewAutoresizingFlexibleHeight);
    root->addSubview(container_);
    setView(root);
}

void RadioVC::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    auto paging = std::dynamic_pointer_cast<PagingSegmentedVC>(segue.destinationViewController());
    if (!paging) return;
    segmentedVC_ = paging;
    auto board = ui::Storyboard::storyboardWithName("Radio");
    std::vector<ui::ViewController::Ptr> pages;
    std::vector<std::string> titles;
    for (const auto& p : pages_) {
        auto page = board ? board->instantiateViewControllerWithIdentifier(p.scene) : nullptr;
        if (!page) page = std::make_shared<ui::ViewController>();
        pages.push_back(std::move(page));
        titles.push_back(foundation::LocalizedString(p.titleKey));
    }
    paging->setSectionTitles(std::move(titles));
    paging->setPagingViewControllers(std::move(pages));
}

void RadioVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setTitle(foundation::LocalizedString(titleKey_));
    if (navigationController()) {
        navigationController()->navigationBar().setBackgroundColor(UIColorRadio::grey100FixColor());
        UIViewControllerSettings::configureNavBarSettingsButton(*this);
        UIViewControllerChromeCast::setupChromeCast(*this);
    }
}

void RadioVC::jumpOnNextTurn(unsigned long index, std::function<void()> after) {
    std::weak_ptr<const char> alive = alive_;
    foundation::dispatch::mainAsync([this, alive, index, after = std::move(after)] {
        if (alive.expired() || !segmentedVC_) return;
        segmentedVC_->jumpToIndex(index, true);
        if (after) after();
    });
}

void RadioVC::tellSelectedPage() {
    if (!segmentedVC_) return;
    const long index = segmentedVC_->currentPageIndex();
    const auto& pages = segmentedVC_->pagingViewControllers();
    if (index < 0 || std::size_t(index) >= pages.size()) return;
    if (auto* page = dynamic_cast<PagingSegmentedDelegate*>(pages[std::size_t(index)].get()))
        page->segmentDidAppear();
}

void RadioVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (navigationController()) {
        UIViewControllerRadio::setupNavBarStyle(*this);
        UIViewControllerRadio::makeNavBarTranslucent(*this, false);
    }
    if (initialSegmentIndex_ != 0)
        jumpOnNextTurn(initialSegmentIndex_, [this] { initialSegmentIndex_ = 0; });
    tellSelectedPage();
}

void RadioVC::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
    initialSegmentIndex_ = 0;
}

ui::StatusBarStyle RadioVC::preferredStatusBarStyle() const {
    return ui::StatusBarStyle::LightContent;
}

PodcastVC::PodcastVC()
    : RadioVC("tnr_label_podcast", {{"MyPodcastVC", "tnr_header_tab_mypodcast"},
                                    {"PodcastDiscoverVC", "tnr_label_discover"}}) {}

void PodcastVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (navigationController()) {
        UIViewControllerRadio::setupNavBarStyle(*this);
        UIViewControllerRadio::makeNavBarTranslucent(*this, false);
    }
    long index = 0;
    bool fromStore = false;
    std::size_t favorites = 0;
    if (podcastInitial_) {
        podcastLog("Current intial segement index is " + std::to_string(*podcastInitial_));
        index = *podcastInitial_;
    } else {
        podcastLog("No current intial segement index");
        const auto saved =
            foundation::UserDefaults::standardUserDefaults().objectForKey(kInitialSegmentKey);
        if (saved.isNumber()) {
            podcastLog("Saved intial segement index is " + std::to_string(saved.integerValue()));
            index = saved.integerValue() == 1 ? 1 : 0;
        } else {
            podcastLog("No saved intial segement index");
            auto& em = EntityManager::sharedInstance();
            favorites = em.podcastFavoritesCount();
            const std::size_t downloads = em.downloadedEpisodesCount();
            podcastLog("User has " + std::to_string(favorites) + " podcast favorites");
            podcastLog("User has " + std::to_string(downloads) + " downloaded episodes");
            index = favorites > 0 || downloads > 0 ? 0 : 1;
            fromStore = true;
        }
    }
    podcastLog(std::string("Used initial Tab is ") + pageName(index));
    chosen_ = index;
    jumpOnNextTurn(static_cast<unsigned long>(index), [this] { podcastInitial_ = 1; });
    // A store-chosen page without favourites is held back only when the jump will switch
    // away from the page selected now; a page that stays selected is told at once.
    const long selected = segmentedVC_ ? segmentedVC_->currentPageIndex() : -1;
    if (fromStore && favorites == 0 && index != selected) {
        podcastLog("Avoid screen_view event for fast auto switched favorites");
        return;
    }
    tellSelectedPage();
}

void PodcastVC::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
    if (segmentedVC_) podcastInitial_ = segmentedVC_->currentPageIndex();
}

}  // namespace tunora
