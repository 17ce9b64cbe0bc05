/*
 * Shows one of two embedded modules for choosing the alarm's station: the list of recently played
 * stations if there are any, otherwise a call to action leading to discovery or search. The
 * constructor registers both embeds, loadView builds the containers they go into, and
 * prepareForSegue sets up each module as it arrives. Which container is visible is decided anew at
 * every appearance by counting the stations with the list's own predicate. Both containers sit in
 * one stack view, so hiding one gives its place to the other.
 */
#include "screens/settings/AlarmStationSelectorVC.h"

#include "catalogue/EntityManager.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "screens/browse/ActionModuleViewController.h"
#include "screens/settings/SettingsCells.h"
#include "shell/ListModuleInput.h"
#include "shell/TNRAppDelegate.h"
#include "store/SortDescriptor.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/Animation.h"
#include "ui/Label.h"
#include "ui/LayoutConstraint.h"
#include "ui/Screen.h"
#include "ui/StackView.h"
#include "ui/StoryboardSegue.h"

namespace tunora {

using settings::localized;

namespace {

constexpr const char* kAlarmStationSelectorListStoryboard = "Modules";
constexpr const char* kAlarmStationSelectorListScene = "StationsList";
constexpr const char* kAlarmStationSelectorActionStoryboard = "Radio";
constexpr const char* kAlarmStationSelectorActionScene = "ActionModuleViewController";
constexpr long long kAlarmStationSelectorStationContent = 1;

}  // namespace

AlarmStationSelectorVC::AlarmStationSelectorVC() {
    // The chooser's content starts below the navigation bar, its title not under the bar.
    setEdgesForExtendedLayout(ui::RectEdgeNone);
    // Each row describes one embed; the last value says whether it goes into the list's container
    // or the other one.
    for (auto [identifier, storyboard, scene, last] :
         {std::tuple{kLastPlayedStationsSegue, kAlarmStationSelectorListStoryboard,
                     kAlarmStationSelectorListScene, true},
          std::tuple{kDiscoverRadioSegue, kAlarmStationSelectorActionStoryboard,
                     kAlarmStationSelectorActionScene, false}}) {
        ui::SegueTemplate embed;
        embed.identifier = identifier;
        embed.kind = ui::SegueKind::Embed;
        embed.storyboard = storyboard;
        embed.destination = scene;
        // The container is looked up through a function because neither exists yet: both are
        // created in loadView, after this constructor. The cast relies on the template being added
        // to this class only. The flag is copied under a new name, as a structured binding cannot
        // be captured directly in C++17.
        embed.container = [list = last](ui::ViewController& source) {
            auto& self = static_cast<AlarmStationSelectorVC&>(source);
            return list ? self.lastPlayedListContainer_ : self.discoverRadioContainer_;
        };
        addSegue(embed);
    }
}

AlarmStationSelectorVC::~AlarmStationSelectorVC() = default;

void AlarmStationSelectorVC::loadView() {
    auto root = ui::View::create(ui::Screen::mainScreen().bounds());
    root->setBackgroundColor(UIColorRadio::grey10Color());
    lastPlayedStationsContainer_ = ui::View::create();
    lastPlayedStationsContainer_->setAccessibilityIdentifier(
        "AlarmStationSelectorVC.lastPlayedStationsContainer");
    // The list's title above it (the long list module shows no header of its own).
    auto title = settings::makeLabel(localized("tnr_label_recentlyListened_stations"),
                                     UIFontRadio::tnr_offcBoldFont().fontWithSize(17),
                                     UIColorRadio::grey80Color());
    title->setTranslatesAutoresizingMaskIntoConstraints(false);
    title->setAccessibilityTraits(ui::AccessibilityTraitHeader);
    // The list is embedded in an inner view below the title. Hiding the outer container thus
    // removes the title together with the list.
    lastPlayedListContainer_ = ui::View::create();
    lastPlayedListContainer_->setTranslatesAutoresizingMaskIntoConstraints(false);
    lastPlayedStationsContainer_->addSubview(title);
    lastPlayedStationsContainer_->addSubview(lastPlayedListContainer_);
    auto& box = *lastPlayedStationsContainer_;
    ui::LayoutConstraint::activateConstraints(
        {title->topAnchor().constraintEqualToAnchor(box.topAnchor(), 16),
         title->leadingAnchor().constraintEqualToAnchor(box.leadingAnchor(), 16),
         title->trailingAnchor().constraintEqualToAnchor(box.trailingAnchor(), -16),
         lastPlayedListContainer_->topAnchor().constraintEqualToAnchor(title->bottomAnchor(), 8),
         lastPlayedListContainer_->leadingAnchor().constraintEqualToAnchor(box.leadingAnchor()),
         lastPlayedListContainer_->trailingAnchor().constraintEqualToAnchor(box.trailingAnchor()),
         lastPlayedListContainer_->bottomAnchor().constraintEqualToAnchor(box.bottomAnchor())});
    discoverRadioContainer_ = ui::View::create();
    discoverRadioContainer_->setAccessibilityIdentifier(
        "AlarmStationSelectorVC.discoverRadioContainer");
    stackView_ = std::make_shared<ui::StackView>(
        std::vector<ui::View::Ptr>{lastPlayedStationsContainer_, discoverRadioContainer_});
    stackView_->setAxis(ui::StackViewAxis::Vertical);
    stackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(stackView_);
    // The stack reaches down only as far as its shown module wishes: the list (no height of its
    // own) fills the screen, the call to action keeps its content's height instead of spreading
    // its texts over the whole screen.
    auto stretch = stackView_->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor());
    // The required limit on the bottom keeps the stack on the screen; this weaker equality only
    // pulls it down where nothing stronger objects.
    stretch->setPriority(ui::LayoutPriorityDefaultLow - 50);
    ui::LayoutConstraint::activateConstraints(
        {stackView_->topAnchor().constraintEqualToAnchor(root->topAnchor()),
         stackView_->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
         stackView_->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
         stackView_->bottomAnchor().constraintLessThanOrEqualToAnchor(root->bottomAnchor()),
         stretch});
    setView(root);
}

// Tells the two modules apart by their type and not by the segue's identifier. A destination that
// is neither is left as it is.
void AlarmStationSelectorVC::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    auto destination = segue.destinationViewController();
    if (auto action = std::dynamic_pointer_cast<ActionModuleViewController>(destination)) {
        actionModule_ = action;
        // The view is loaded before the module receives its texts and buttons.
        action->loadViewIfNeeded();
        action->view()->setTranslatesAutoresizingMaskIntoConstraints(false);
        // Each action is a pair whose two halves are passed on side by side: discovering comes
        // first, searching second.
        const auto discover =
            ActionModuleViewController::action(*this, &AlarmStationSelectorVC::handleDiscoverRadio);
        const auto search = ActionModuleViewController::action(
            *this, &AlarmStationSelectorVC::handleSearchStations);
        action->setupWithIconImg(
            nullptr, std::nullopt, localized("tnr_label_actionmodul_discover_radio_copy"),
            localized("tnr_label_discover"), discover.first, discover.second,
            localized("tnr_label_search_stations"), search.first, search.second);
    } else if (auto* list = dynamic_cast<ListModuleInput*>(destination.get())) {
        listModule_ = destination;
        configureList(*list);
    }
}

void AlarmStationSelectorVC::configureList(ListModuleInput& module) {
    module.setListName(localized("tnr_label_recentlyListened_stations"));
    module.setIsLongVersion(true);
    module.setFetchLimit(kFetchLimit);
    module.setNeedsNowPlaying(false);
    module.setFetchEntityName(std::string("Station"));
    module.setModuleContentType(kAlarmStationSelectorStationContent);
    module.setModuleListType(kAlarmStationListType);
    // The same predicate decides in shouldShowLastPlayedStationsModule whether the list appears.
    // Change both together, or the list could be shown empty or stay hidden although it has rows.
    module.setFetchPredicate(EntityManager::sharedInstance().recentRadiosPredicate());
    module.setSortDescriptors({store::SortDescriptor("lastPlayed", false)});
}

void AlarmStationSelectorVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setTitle(localized("tnr_label_alarm_choose_station"));
    // One background behind the title and under the list's last row.
    if (listModule_) listModule_->view()->setBackgroundColor(UIColorRadio::grey10Color());
    TNRAnalyticsHelper::sharedInstance().logSettingName("alarm");
}

void AlarmStationSelectorVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    settings::styleNavigationBar(*this);
    // Done at each appearance and not once in viewDidLoad, because stations may have been played
    // since. It is not animated, so the right module is in place as the page comes in.
    updateModuleVisibiltyAnimated(false);
}

bool AlarmStationSelectorVC::shouldShowLastPlayedStationsModule() const {
    auto& entities = EntityManager::sharedInstance();
    return entities.fetchElementCountForEntity("Station", entities.recentRadiosPredicate()) > 0;
}

// The two calls get opposite values, so exactly one module is visible afterwards. With no recent
// station, showList is false: the list is hidden and the call to action shown.
void AlarmStationSelectorVC::updateModuleVisibiltyAnimated(bool animated) {
    // The containers are null until loadView has run, and they are dereferenced below.
    loadViewIfNeeded();
    const bool showList = shouldShowLastPlayedStationsModule();
    updateModuleVisibilityWithModuleContainer(*lastPlayedStationsContainer_, showList, animated);
    updateModuleVisibilityWithModuleContainer(*discoverRadioContainer_, !showList, animated);
}

void AlarmStationSelectorVC::updateModuleVisibilityWithModuleContainer(ui::View& container,
                                                                       bool show, bool animated) {
    // Only revealing a hidden container is animated. Hiding one, or showing one already visible,
    // takes effect at once even when animation was asked for.
    if (container.isHidden() && show && animated) {
        auto* stack = stackView_.get();
        // The block holds a plain reference and a plain pointer, so the container and the stack
        // must outlive its run.
        ui::View::animate(0.3, 0, ui::AnimationOptionCurveEaseOut, [&container, stack] {
            container.setHidden(false);
            // Laying out inside the block makes the stack's rearrangement part of the animation;
            // left for later, it would happen in one jump.
            stack->layoutIfNeeded();
        });
    } else {
        container.setHidden(!show);
    }
}

// Asks for the chooser to be dismissed before the app delegate is told to show the next page;
// handleSearchStations keeps the same order.
void AlarmStationSelectorVC::handleDiscoverRadio() {
    dismissViewControllerAnimated(true);
    TNRAppDelegate::sharedInstance().showDiscoverRadio();
}

void AlarmStationSelectorVC::handleSearchStations() {
    dismissViewControllerAnimated(true);
    TNRAppDelegate::sharedInstance().showSearch();
}

}  // namespace tunora
