#include "screens/browse/LibraryListVC.h"

#include "lists/PlayableTableVC.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "screens/browse/BrowseLog.h"
#include "shell/UIViewControllerRadioNavigation.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIViewControllerChromeCast.h"
#include "ui/LayoutConstraint.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/Storyboard.h"
#include "ui/StoryboardSegue.h"
#include "ui/View.h"

namespace tunora {
namespace {

constexpr const char* kActionStoryboard = "Radio";
constexpr const char* kActionScene = "ActionModuleViewController";

// A container at the top of the screen: filling it (the list), or as tall as its module's
// content (the call-to-action, which would spread its texts over a whole screen).
std::shared_ptr<ui::View> container(ui::View& root, bool fill) {
    auto container = ui::View::create();
    container->setTranslatesAutoresizingMaskIntoConstraints(false);
    root.addSubview(container);
    ui::LayoutConstraint::activateConstraints(
        {container->topAnchor().constraintEqualToAnchor(root.topAnchor()),
         container->leadingAnchor().constraintEqualToAnchor(root.leadingAnchor()),
         container->trailingAnchor().constraintEqualToAnchor(root.trailingAnchor()),
         fill ? container->bottomAnchor().constraintEqualToAnchor(root.bottomAnchor())
              : container->bottomAnchor().constraintLessThanOrEqualToAnchor(root.bottomAnchor())});
    return container;
}

}  // namespace

LibraryListVC::LibraryListVC(std::string listSegue, std::string actionSegue)
    : listSegue_(std::move(listSegue)), actionSegue_(std::move(actionSegue)) {
    // The lists start below the navigation bar, not under it.
    setEdgesForExtendedLayout(ui::RectEdgeNone);
    ui::SegueTemplate list;
    list.identifier = listSegue_;
    list.kind = ui::SegueKind::Embed;
    list.storyboard = PlayableTableVC::kStoryboard;
    list.destination = PlayableTableVC::kScene;
    list.container = [](ui::ViewController& source) {
        return static_cast<LibraryListVC&>(source).listContainer_;
    };
    addSegue(list);
}

LibraryListVC::~LibraryListVC() = default;

void LibraryListVC::loadView() {
    auto root = ui::View::create(ui::Screen::mainScreen().bounds());
    root->setBackgroundColor(UIColorRadio::grey10Color());
    listContainer_ = container(*root, true);
    actionContainer_ = container(*root, false);
    actionContainer_->setHidden(true);
    setView(root);
    // The call-to-action module is embedded once its scene is registered.
    if (ui::Storyboard::hasScene(kActionStoryboard, kActionScene)) {
        ui::SegueTemplate action;
        action.identifier = actionSegue_;
        action.kind = ui::SegueKind::Embed;
        action.storyboard = kActionStoryboard;
        action.destination = kActionScene;
        action.container = [](ui::ViewController& source) {
            return static_cast<LibraryListVC&>(source).actionContainer_;
        };
        addSegue(action);
    }
}

void LibraryListVC::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    if (segue.identifier() == listSegue_) {
        auto module = std::dynamic_pointer_cast<PlayableTableVC>(segue.destinationViewController());
        if (!module) return;
        list_ = module;
        configureList(*module);
    } else if (segue.identifier() == actionSegue_) {
        action_ = segue.destinationViewController();
        if (action_) configureAction(*action_);
    }
}

void LibraryListVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (auto* nav = navigationController())
        nav->navigationBar().setBackgroundColor(UIColorRadio::grey100FixColor());
    setTitle(screenTitle());
    UIViewControllerChromeCast::setupChromeCast(*this);
    if (list_) list_->tableView().setBackgroundColor(UIColorRadio::grey10Color());
}

void LibraryListVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    UIViewControllerRadio::setupNavBarStyle(*this);
    updateModuleVisibiltyAnimated(false);
    startObserving();
}

void LibraryListVC::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    const auto name = analyticsScreenName();
    hub.setUsedAnalyticsScreen(name);
    hub.logIVWForScreen(name);
    hub.logScreenViewForScreen(name);
}

void LibraryListVC::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    stopObserving();
}

void LibraryListVC::updateModuleVisibiltyAnimated(bool) {
    loadViewIfNeeded();
    const std::size_t n = numberOfElements();
    browse_log::general().debug(std::string(className()) + " shows " + std::to_string(n) +
                                " elements");
    listContainer_->setHidden(n == 0);
    actionContainer_->setHidden(n > 0);
}

}  // namespace tunora
