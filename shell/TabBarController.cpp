/*
 * Builds and runs the root screen of the app. create() loads the view first, which connects the
 * controller to the application delegate and the pre-roll gate, and then fills the tabs; until
 * that is done built_ stays false and holds the mini player back. Taps on the bar arrive through
 * the delegate callback and are compared with lastTabContainer_ to tell a change of tab from a
 * second tap. The two player controllers are made when first needed, and the stored "recent..."
 * defaults decide whether the bar appears. Handlers stored in process-wide singletons do not own
 * the controller.
 */
#include "shell/TabBarController.h"

#include "shell/TabRootRouting.h"

#include "shell/PlayableDetailsInput.h"
#include "toolkit/HalfwaysPresentationController.h"

#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "notify/TimeIntervalNotificationTrigger.h"
#include "notify/UserNotificationCenter.h"
#include "playback/Player.h"
#include "playback/PrerollManager.h"
#include "services/AdViewController.h"
#include "services/IMAViewController.h"
#include "shell/ShellLog.h"
#include "shell/ShellScenes.h"
#include "shell/TNRAppDelegate.h"
#include "store/ManagedObject.h"
#include "toolkit/AppFeedback.h"
#include "toolkit/Formatter.h"
#include "toolkit/UIColorRadio.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/PopupBarController.h"
#include "ui/ScrollView.h"
#include "ui/Storyboard.h"
#include "ui/TabBar.h"
#include "ui/TabBarItem.h"
#include "ui/TapGestureRecognizer.h"

namespace tunora {
using shell_log::defaults;
using shell_log::generalLog;

namespace {

// Notification names are matched by text: whoever posts them has to use exactly the same string,
// or the observers added in viewWillAppear do not fire.
constexpr const char* kRemoveFullscreenPlayer = "removeFullscreenPlayer";
constexpr const char* kEpisodeDownloadDeleted = "EpisodeDownloadDeleted";

}  // namespace

// Construction takes two steps because viewDidLoad calls shared_from_this(), which works only once
// a shared_ptr owns the object. Loading the view and building the tabs therefore wait until
// make_shared has returned.
TabBarController::Ptr TabBarController::create() {
    auto controller = std::make_shared<TabBarController>();
    // Loading the view registers the controller with the application delegate.
    controller->loadViewIfNeeded();
    controller->view()->setBackgroundColor(UIColorRadio::grey100FixColor());
    auto& bar = controller->tabBar();
    // A backend other than production shows in a darker bar.
    bar.setBackgroundColor(RadioRestAPI::sharedInstance().isUsingLiveAPI()
                               ? UIColorRadio::grey100FixColor()
                               : ui::Color::white(1.0 / 3));
    bar.setTintColor(UIColorRadio::tnr_highlightTextColor());
    bar.setUnselectedItemTintColor(ui::Color::rgb255(160, 162, 166));
    controller->setDelegate(controller.get());
    // The one pre-roll gate of the process: it turns play requests into playback. Its ad
    // player asks for the pre-roll unit of the configured account with the publisher id.
    auto& gate = PrerollManager::sharedInstance();
    // The cast yields null when the gate has no ad player or holds another implementation; the ad
    // settings are then skipped and the tabs are still built.
    if (auto ad =
            std::dynamic_pointer_cast<services::IMAViewController>(gate.imaViewController())) {
        ad->setAdUnitID(RadioRestAPI::sharedInstance().prerollAdTag());
        ad->setPublisherProvidedID(TNRAnalyticsHelper::sharedInstance().ppid());
    }
    controller->createTabbar();
    return controller;
}

TabBarController::TabBarController() = default;

// viewWillDisappear removes and clears these tokens too, so some are left here only when the
// controller is destroyed without having disappeared first.
TabBarController::~TabBarController() {
    for (auto& token : observers_)
        foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

void TabBarController::viewDidLoad() {
    ui::TabBarController::viewDidLoad();
    // Only the controller the launch built registers itself; stand-ins built by tests don't.
    if (auto self = std::dynamic_pointer_cast<TabBarController>(shared_from_this())) {
        TNRAppDelegate::sharedInstance().setTabBarController(self);
        // The pre-roll gate's alternatives (a radio without a valid stream, a stream that
        // keeps loading) come up as this controller's sheet.
        std::weak_ptr<TabBarController> weak = self;
        PrerollManager::sharedInstance().setShowAlternativesHandler(
            [weak](std::shared_ptr<store::ManagedObject> station) {
                // The gate is a process-wide singleton that keeps this handler, so a strong
                // capture would keep the controller alive through it.
                if (auto tabs = weak.lock()) tabs->showAlternativesForStation(station);
            });
        // The ad player comes over the full screen once its ad plays, unless something is
        // presented already.
        PrerollManager::sharedInstance().setPresentAdHandler([weak] {
            auto tabs = weak.lock();
            if (!tabs || tabs->presentedViewController()) return;
            auto ad = std::dynamic_pointer_cast<ui::ViewController>(
                PrerollManager::sharedInstance().imaViewController());
            if (!ad || ad->presentingViewController()) return;
            ad->setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
            tabs->presentViewController(ad, true);
        });
    }
    if (TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice()) {
        // Checked again at the time of the tap: the recognizers stay attached once added, while
        // the test-device state may have changed since the view was loaded.
        auto stillTestDevice = [](ui::GestureRecognizer& r) {
            return r.state() == ui::GestureRecognizerStateRecognized &&
                   TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice();
        };
        std::weak_ptr<ui::Responder> weak = weak_from_this();
        doubleTapRecognizer_ =
            ui::TapGestureRecognizer::create([weak, stillTestDevice](ui::GestureRecognizer& r) {
                if (!stillTestDevice(r)) return;
                if (auto self = std::dynamic_pointer_cast<TabBarController>(weak.lock()))
                    self->showAlternativesForActiveStation();
            });
        doubleTapRecognizer_->setNumberOfTapsRequired(2);
        trippleTapRecognizer_ =
            ui::TapGestureRecognizer::create([stillTestDevice](ui::GestureRecognizer& r) {
                if (stillTestDevice(r)) AppFeedback::sharedInstance().showSlowNetworkToast();
            });
        trippleTapRecognizer_->setNumberOfTapsRequired(3);
        // A double tap counts only once the triple tap has failed.
        doubleTapRecognizer_->requireGestureRecognizerToFail(trippleTapRecognizer_);
        view()->addGestureRecognizer(doubleTapRecognizer_);
        view()->addGestureRecognizer(trippleTapRecognizer_);
    }
}

void TabBarController::viewWillTransitionToSize(ui::Size size,
                                                ui::TransitionCoordinator& coordinator) {
    AppFeedback::sharedInstance().hideAllToasts();
    ui::TabBarController::viewWillTransitionToSize(size, coordinator);
}

bool TabBarController::accessibilityPerformMagicTap() {
    if (ui::TabBarController::accessibilityPerformMagicTap()) return true;
    return TNRAppDelegate::sharedInstance().accessibilityPerformMagicTap();
}

// Fills the four tab members, adds the Debug tab where allowed and hands the list to the base
// class. If the storyboard is missing it returns early with built_ still false, and
// showStickyPlayerAnimated then does nothing.
void TabBarController::createTabbar() {
    ShellScenes::registerScenes();
    auto board = ui::Storyboard::storyboardWithName(ShellScenes::kRadioStoryboard);
    if (!board) return;
    radioNavController_ = board->instantiateViewControllerWithIdentifier("RadioNavigation");
    podcastNavController_ = board->instantiateViewControllerWithIdentifier("PodcastNavigation");
    favoritesNavController_ = board->instantiateViewControllerWithIdentifier("FavoritesNavigation");
    searchNavController_ = board->instantiateViewControllerWithIdentifier("SegmentedSearchNav");
    // The order has to follow the Tab enum: switchToTabIndex(SearchTab) selects position 3, which
    // is the search tab because it comes fourth here. The entries point at the members themselves,
    // so a replacement made in the loop also ends up in the member.
    const std::pair<ui::ViewController::Ptr*, const char*> tabs[] = {
        {&radioNavController_, "tnr_label_radio"},
        {&podcastNavController_, "tnr_label_podcast"},
        {&favoritesNavController_, "tnr_menu_myStuff"},
        {&searchNavController_, "tnr_btn_search"}};
    std::vector<ui::ViewController::Ptr> controllers;
    for (auto& [tab, key] : tabs) {
        // A scene that could not be created becomes an empty navigation controller, so the later
        // tabs keep their positions and the code below can use favoritesNavController_ without a
        // null check.
        if (!*tab) *tab = std::make_shared<ui::NavigationController>();
        (*tab)->setTitle(foundation::LocalizedString(key));
        (*tab)->tabBarItem().setImageInsets({2, 0, -2, 0});
        controllers.push_back(*tab);
    }
    // My stuff gets its own item.
    auto& mine = favoritesNavController_->tabBarItem();
    mine.setTitle(foundation::LocalizedString("tnr_menu_myStuff"));
    if (auto heart = ui::Image::named("cv_tab_heart"))
        mine.setImage(heart->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate));
    mine.setTag(kMyStuffTag);
    if (TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice()) {
        // Appended after the four regular tabs, so positions 0 to 3 are the same with and without
        // it. Its root is an empty page that showDebugTab covers; elsewhere the member stays null,
        // which tabBarControllerDidSelect tests for.
        debugNavController_ =
            ui::NavigationController::create(std::make_shared<ui::ViewController>());
        debugNavController_->setTitle("Debug");
        debugNavController_->tabBarItem().setTitle("Debug");
        if (auto bug = ui::Image::systemImageNamed("ladybug"))
            debugNavController_->tabBarItem().setImage(
                bug->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate));
        controllers.push_back(debugNavController_);
    }
    setViewControllers(std::move(controllers));
    tabImageViews_.clear();
    // The first subview of a bar button is taken as its icon. tabBarDidSelectItem looks icons up
    // by tab position, so this list has to be rebuilt whenever the tabs are set.
    for (const auto& button : tabBar().subviews())
        if (!button->subviews().empty()) tabImageViews_.push_back(button->subviews().front());
    built_ = true;
}

ui::ViewController* TabBarController::selectedTabContainer() const {
    return selectedViewController();
}

// Records the tab as well, so that the next tap on it counts as a second tap: after
// switchToTabIndex(FavoritesTab), tapping my stuff pops to its root.
void TabBarController::switchToTabIndex(std::size_t index) {
    setSelectedIndex(index);
    rememberLastTab();
}

// selectedTabContainer() gives a raw pointer, and lastTabContainer_ needs the owning shared_ptr,
// so the matching entry is searched among the tabs. Without a match the old value stays; the
// application delegate is told in either case.
void TabBarController::rememberLastTab() {
    for (const auto& c : viewControllers())
        if (c.get() == selectedTabContainer()) lastTabContainer_ = c;
    TNRAppDelegate::sharedInstance().rememberLastTab();
}

std::optional<std::size_t> TabBarController::indexOfTab(
    const ui::ViewController* controller) const {
    const auto& all = viewControllers();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].get() == controller) return i;
    return std::nullopt;
}

// Asks the tab bar registered with the application delegate, not this object, and answers false
// while none is registered. tab must be 0 to 3, in Tab order, because it indexes the array
// directly.
bool TabBarController::isTabActive(std::size_t tab) {
    auto root = TNRAppDelegate::sharedInstance().tabBarController();
    if (!root) return false;
    const ui::ViewController::Ptr* controllers[] = {
        &root->radioNavController_, &root->podcastNavController_, &root->favoritesNavController_,
        &root->searchNavController_};
    const auto index = root->indexOfTab(controllers[tab]->get());
    return index && *index == root->selectedIndex();
}

bool TabBarController::isRadioTabActive() { return isTabActive(RadioTab); }
bool TabBarController::isPodcastTabActive() { return isTabActive(PodcastTab); }
bool TabBarController::isFavoritesTabActive() { return isTabActive(FavoritesTab); }
bool TabBarController::isSearchTabActive() { return isTabActive(SearchTab); }

void TabBarController::tabBarDidSelectItem(std::size_t index) {
    // The icon springs to 1.2 and back to its size (the bar's views are laid out in item order).
    if (index < tabImageViews_.size()) {
        auto icon = tabImageViews_[index];
        // Puts an icon still enlarged by an earlier tap back to normal, so the animation starts
        // from the same size.
        icon->setTransform(ui::AffineTransform::identity());
        std::weak_ptr<ui::View> weakIcon = icon;
        ui::View::animateWithSpring(
            0.5, 0, 0.5, 1.0, 0,
            [icon] { icon->setTransform(ui::AffineTransform::scale(1.2, 1.2)); },
            [weakIcon](bool) {
                auto i = weakIcon.lock();
                if (!i) return;
                ui::View::animateWithSpring(
                    0.5, 0, 0.5, 1.0, 0, [i] { i->setTransform(ui::AffineTransform::identity()); },
                    {});
            });
    }
    if (index < tabBar().items().size()) tabBar().items()[index]->setBadgeValue(std::nullopt);
}

// Tells three cases apart: the Debug tab, which gets a new screen, a change of tab, which is just
// remembered, and a second tap on the current tab, which goes back to its start. Every path ends
// in rememberLastTab().
void TabBarController::tabBarControllerDidSelect(ui::TabBarController&,
                                                 ui::ViewController& selected) {
    if (auto index = indexOfTab(&selected)) tabBarDidSelectItem(*index);
    if (debugNavController_ && &selected == debugNavController_.get()) {
        showDebugTab();
        rememberLastTab();
        return;
    }
    // Read before rememberLastTab() overwrites it. Going from radio to search finds radio here and
    // stops at the comparison; tapping search once more finds search and goes on to the reset
    // below. Before a tab was remembered it is null, which counts as a change.
    auto last = lastTabContainer_.lock();
    if (last.get() != &selected) {
        rememberLastTab();
        return;
    }
    // The tab already shown was tapped again: back to its root and to the top.
    if (auto* nav = dynamic_cast<ui::NavigationController*>(&selected)) {
        nav->popToRootViewController(true);
        if (!nav->viewControllers().empty()) {
            auto top = nav->viewControllers().front();
            // The root page may handle the second tap itself; when tabTappedAgain() returns true
            // the general scrolling below is skipped.
            auto* root = dynamic_cast<TabRootRouting*>(top.get());
            if (root && root->tabTappedAgain()) {
                rememberLastTab();
                return;
            }
            // An unloaded page is skipped, so that asking for its view does not load it here.
            // Otherwise the first scroll view among the direct subviews is moved; nested ones are
            // not searched.
            if (top->isViewLoaded())
                for (const auto& sub : top->view()->subviews())
                    if (auto* scroll = dynamic_cast<ui::ScrollView*>(sub.get())) {
                        // With a top inset of 88 the top position is y = -88; an offset of 0 would
                        // leave the first 88 points under the inset.
                        scroll->setContentOffset({0, -scroll->adjustedContentInset().top}, true);
                        break;
                    }
        }
    }
    rememberLastTab();
}

void TabBarController::showDebugTab() {
    if (!TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice()) return;
    // Drops the diagnostics screen of the previous selection, leaving the empty root for the new
    // one to be pushed on. If the new one cannot be created, that empty root stays visible.
    debugNavController_->popToRootViewController(false);
    auto board = ui::Storyboard::storyboardWithName("Modules");
    auto debug = board ? board->instantiateViewControllerWithIdentifier("DebugVC") : nullptr;
    if (!debug) return;
    debugVC_ = debug;
    debug->navigationItem().setHidesBackButton(true);
    const foundation::Value start = defaults().objectForKey("TNRTestDeviceLoggingStartDate");
    debug->setTitle("\xF0\x9F\x9A\x80 " + (start.isDate()
                                               ? Formatter::timezoneUTCWithSeconds(start.date())
                                               : std::string()));
    debugNavController_->pushViewController(debug, false);
}

void TabBarController::viewWillAppear(bool animated) {
    ui::TabBarController::viewWillAppear(animated);
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Appearing twice without a disappearance in between would otherwise register the observers
    // twice and run their handlers twice per notification.
    for (auto& token : observers_) center.removeObserver(token);
    observers_.clear();
    std::weak_ptr<TabBarController> weak =
        std::static_pointer_cast<TabBarController>(shared_from_this());
    observers_.push_back(center.addObserver(
        kRemoveFullscreenPlayer, nullptr, foundation::NotificationCenter::Delivery::MainQueue,
        [weak](const foundation::Notification&) {
            auto self = weak.lock();
            if (self && TNRAppDelegate::sharedInstance().fullscreenPlayerVisible())
                self->popupBarController().closePopup(true);
        }));
    observers_.push_back(center.addObserver(
        kEpisodeDownloadDeleted, nullptr, foundation::NotificationCenter::Delivery::MainQueue,
        [](const foundation::Notification&) {
            TNRAppDelegate::sharedInstance().showToastFeedbackForAction(3, false);
        }));
}

void TabBarController::viewWillDisappear(bool animated) {
    ui::TabBarController::viewWillDisappear(animated);
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (auto& token : observers_) center.removeObserver(token);
    observers_.clear();
}

void TabBarController::viewDidAppear(bool animated) {
    ui::TabBarController::viewDidAppear(animated);
    auto& app = TNRAppDelegate::sharedInstance();
    // link is a copy, so clearing the delegate's value afterwards does not affect it. The clearing
    // keeps the same link from running again the next time the view appears.
    if (auto link = app.deepLink()) {
        performDeepLinkingWithUrl(*link);
        app.setDeepLink(std::nullopt);
        app.setDeepLinkPlayableId(std::nullopt);
    }
    showStickyPlayerAnimated(true);
    // Nothing played before: the first play would build the mini player's bar before its
    // sound starts. It is built on an idle turn instead, and only shown then.
    if (!stickyPlayer_) {
        std::weak_ptr<TabBarController> weak =
            std::static_pointer_cast<TabBarController>(shared_from_this());
        foundation::RunLoop::main().asyncWhenIdle([weak] {
            auto self = weak.lock();
            // Something may have been played between scheduling and the idle turn, in which case
            // the mini player exists already.
            if (!self || self->stickyPlayer_) return;
            self->makePlayerControllers();
            if (self->stickyPlayer_) self->stickyPlayer_->loadViewIfNeeded();
        });
    }
}

// The two are tested separately, so if one could not be created a later call tries again for it
// without replacing the other. Callers have to check for null afterwards.
void TabBarController::makePlayerControllers() {
    auto board = ui::Storyboard::storyboardWithName(ShellScenes::kRadioStoryboard);
    if (!board) return;
    if (!fullScreenPlayer_)
        fullScreenPlayer_ = board->instantiateViewControllerWithIdentifier("FullscreenPlayerVC");
    if (!stickyPlayer_)
        stickyPlayer_ = board->instantiateViewControllerWithIdentifier("StickyPlayerVC");
}

void TabBarController::viewDidLayoutSubviews() { ui::TabBarController::viewDidLayoutSubviews(); }

bool TabBarController::isStickyPlayerShown() const {
    auto* self = const_cast<TabBarController*>(this);
    return self->popupBarController().popupPresentationState() !=
           ui::PopupPresentationState::BarHidden;
}

bool TabBarController::isPopupOpen() {
    return popupBarController().popupPresentationState() == ui::PopupPresentationState::Open;
}

// Works from the stored defaults, not from the player, so it can bring the bar back after a
// launch. It returns without a change when the tabs are not built, the full-screen player is
// visible, nothing was played yet, or the stored episode is unknown or has no title.
void TabBarController::showStickyPlayerAnimated(bool animated) {
    if (!built_) return;
    if (TNRAppDelegate::sharedInstance().fullscreenPlayerVisible()) return;
    auto& d = defaults();
    const auto station = d.stringForKey("recentStationSubdomain");
    const auto podcast = d.stringForKey("recentPodcastSubdomain");
    if (!station && !podcast) return;
    std::string title = station.value_or("");
    if (d.boolForKey("recentStationTypeWasPodcast")) {
        const auto episodeId = d.stringForKey("recentPodcastEpisode");
        auto episode =
            episodeId ? EntityManager::sharedInstance().episodeForId(*episodeId) : nullptr;
        if (!episode) return;
        title = episode->valueForKey("title").stringValue();
        if (title.empty()) return;
    } else if (station) {
        if (auto radio = EntityManager::sharedInstance().radioForSubdomain(*station)) {
            const auto name = radio->valueForKey("name").stringValue();
            if (!name.empty()) title = name;
        }
    }
    makePlayerControllers();
    // Both controllers are needed: one is the bar itself, the other the content the popup opens.
    // With either missing nothing is presented.
    if (!stickyPlayer_) return;
    if (!fullScreenPlayer_) return;
    auto& popup = popupBarController();
    if (popup.popupBarCustomViewController() != stickyPlayer_.get()) {
        stickyPlayer_->setPreferredContentSize({0, kStickyPlayerHeight});
        popup.setPopupBarCustomViewController(stickyPlayer_);
    }
    // Limited to the hidden state, so a bar that is already shown, or a popup that is open, is
    // left as it is.
    if (popup.popupPresentationState() == ui::PopupPresentationState::BarHidden)
        popup.presentPopupBar(fullScreenPlayer_, animated);
}

void TabBarController::hideStickyPlayerAnimated(bool animated) {
    if (!isStickyPlayerShown()) return;
    popupBarController().dismissPopupBar(animated);
}

// Rewrites the defaults that showStickyPlayerAnimated reads, so that they name what was really
// played. A playing podcast sets the type flag; otherwise the newest entry of the play history
// supplies the subdomain, and an empty history changes nothing.
void TabBarController::revertStickyPlayerStatus() {
    auto& d = defaults();
    if (Player::isPlayingPodcast()) {
        d.setBool(true, "recentStationTypeWasPodcast");
        return;
    }
    const auto recent = EntityManager::sharedInstance().listRecentlyPlayedRadiosWithLimit(1);
    if (!recent.empty())
        d.setObject(recent.front()->valueForKey("subdomain"), "recentStationSubdomain");
}

// Without a station the call runs through to showAlternativesForRadio, which logs and stops.
void TabBarController::showAlternativesForActiveStation() {
    showAlternativesForStation(Player::sharedInstance().stationMO());
}

void TabBarController::showAlternativesForStation(
    const std::shared_ptr<store::ManagedObject>& station) {
    if (station && station->valueForKey("isPodcastStation").boolValue()) return;
    if (station) {
        revertStickyPlayerStatus();
        if (station->objectsValueForKey("similarStations").empty())
            RadioRestAPI::sharedInstance().fetchSimilarStationsForStation(
                station->valueForKey("subdomain").stringValue(), 3);
    }
    // A running pre-roll is not covered: the alternatives come once it ended.
    if (PrerollManager::audioVideoDisplayRunning()) {
        if (const auto& ad = PrerollManager::sharedInstance().imaViewController()) {
            // The handler keeps its own reference to the station, which may no longer be the
            // player's when the ad ends, and looks the tab bar up at that moment instead of
            // capturing this. If there is no ad player to wait for, the alternatives appear at
            // once.
            ad->setAfterPrerollCompletionHandler([station] {
                if (auto tabs = TNRAppDelegate::sharedInstance().tabBarController())
                    tabs->showAlternativesForRadio(station);
            });
            return;
        }
    }
    showAlternativesForRadio(station);
}

void TabBarController::showAlternativesForRadio(
    const std::shared_ptr<store::ManagedObject>& station) {
    if (!station) {
        generalLog().debug("No alternative radios popup can be shown without providing a station.");
        return;
    }
    if (defaults().boolForKey("TNRAlternativeRadiosPopup")) {
        AppFeedback::sharedInstance().hapticFeedbackType(2, false);
        generalLog().debug("Showing alternatives for Station id: " +
                           station->valueForKey("subdomain").stringValue());
        auto board = ui::Storyboard::storyboardWithName("Modules");
        auto sheet = board ? board->instantiateViewControllerWithIdentifier("AlternativeStationsVC")
                           : nullptr;
        // The cast gives null when the storyboard or the scene is missing or the scene does not
        // take a station, and the toast below then serves as the fallback. The station is set
        // before presenting, so the sheet has it when it appears.
        if (auto* input = dynamic_cast<PlayableDetailsInput*>(sheet.get())) {
            input->setStationMO(station);
            sheet->setPreferredContentSize({375, 372});
            sheet->setModalPresentationStyle(ui::ModalPresentationStyle::Custom);
            sheet->setPresentationControllerFactory(HalfwaysPresentationController::factory());
            presentViewController(sheet, true);
            return;
        }
    }
    generalLog().debug("Alternative radios popup feature is turned off by remote config.");
    // The logo is the named station's own, never the player's current one.
    std::shared_ptr<ui::Image> logo;
    // Missing or undecodable logo data leaves the pointer null, and the toast is requested without
    // a logo.
    if (const auto data = station->valueForKey("logo175x175Data"); data.isData())
        if (auto image = ui::Image::decode(data.data()); image.ok()) logo = image.value();
    TNRAppDelegate::sharedInstance().showToast(
        station->valueForKey("name").stringValue(), 5,
        foundation::LocalizedString("alternative_stations_title"), logo);
}

void TabBarController::presentLocalNotificationWithBody(std::string_view body,
                                                        std::string_view title,
                                                        std::string_view identifier) {
    notify::NotificationContent content;
    // The views may refer to memory that is gone by the time the notification fires, so the text
    // is copied into the content.
    content.body = std::string(body);
    content.title = std::string(title);
    auto request = notify::NotificationRequest::requestWithIdentifier(
        identifier, std::move(content),
        notify::TimeIntervalNotificationTrigger::triggerWithTimeInterval(1.0, false));
    notify::UserNotificationCenter::currentNotificationCenter().addNotificationRequest(
        std::move(request), [](std::optional<foundation::Error> error) {
            if (error) generalLog().debug(error->description());
        });
}

}  // namespace tunora
