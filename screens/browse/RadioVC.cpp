/*
 * Hosts a PagingSegmentedVC inside an embedded container and gives it one page and one title per
 * configured entry. The constructor registers the embed segue, loadView makes the container that
 * segue asks for, and prepareForSegue creates the pages and hands them over. On each appearance
 * the selected page is told that it appeared, and a pending start index is applied in a later turn
 * of the main queue.
 */
#include "screens/browse/RadioVC.h"

#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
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
RadioVC::RadioVC()
    : RadioVC("tnr_label_radio",
              {{"MyRadioVC", "tnr_label_myradio"}, {"RadioDiscoverVC", "tnr_label_discover"}}) {}

RadioVC::RadioVC(const char* titleKey, std::vector<Page> pages)
    : titleKey_(titleKey), pages_(std::move(pages)) {
    ui::SegueTemplate embed;
    embed.identifier = "PagingSegmented";
    embed.kind = ui::SegueKind::Embed;
    embed.makeDestination = [] { return std::make_shared<PagingSegmentedVC>(); };
    // Looked up through a callback because container_ is still null while the constructor runs;
    // loadView fills it in. The cast relies on this template being registered on RadioVC instances
    // only.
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
    // Segues to other kinds of controller pass through untouched.
    if (!paging) return;
    segmentedVC_ = paging;
    auto board = ui::Storyboard::storyboardWithName("Radio");
    std::vector<ui::ViewController::Ptr> pages;
    std::vector<std::string> titles;
    for (const auto& p : pages_) {
        auto page = board ? board->instantiateViewControllerWithIdentifier(p.scene) : nullptr;
        // An empty controller stands in for a scene that cannot be created, so titles and pages
        // keep equal counts and matching indexes.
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

// The queued block holds only a weak reference to alive_, which expires with this controller, so
// the raw this is not used after destruction. If the controller or its paging child is gone,
// neither the jump nor the after callback runs.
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
    // The index is signed, so negatives are rejected before the conversion to size_t would turn
    // them into huge values. With two pages, only 0 and 1 pass.
    if (index < 0 || std::size_t(index) >= pages.size()) return;
    if (auto* page = dynamic_cast<PagingSegmentedDelegate*>(pages[std::size_t(index)].get()))
        page->segmentDidAppear();
}

void RadioVC::applyNavigationBarLook() {
    if (!navigationController()) return;
    UIViewControllerRadio::setupNavBarStyle(*this);
    UIViewControllerRadio::makeNavBarTranslucent(*this, false);
}

void RadioVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    applyNavigationBarLook();
    // The index is cleared only once the jump has been made. As the jump is deferred,
    // tellSelectedPage below still addresses the page selected before it.
    if (initialSegmentIndex_ != 0)
        jumpOnNextTurn(initialSegmentIndex_, [this] { initialSegmentIndex_ = 0; });
    tellSelectedPage();
}

void RadioVC::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
    // Drops a start index that was not used, so the next appearance does not jump to it.
    initialSegmentIndex_ = 0;
}

ui::StatusBarStyle RadioVC::preferredStatusBarStyle() const {
    return ui::StatusBarStyle::LightContent;
}

}  // namespace tunora
