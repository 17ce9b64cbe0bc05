// The delegate's toasts and haptics go through the toolkit's feedback service; the root tab
// bar tells it where toasts belong.
#include "foundation/Bundle.h"
#include "shell/ShellLog.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "toolkit/AppFeedback.h"
#include "ui/NavigationController.h"
#include "ui/PopupBar.h"
#include "ui/PopupBarController.h"
#include "ui/TabBar.h"
#include "ui/TabBarController.h"
#include "ui/Window.h"

namespace tunora {

namespace {

using shell_log::generalLog;

// An empty optional is how the feedback service is asked for the centre, so any number other than
// 0 or 1, negative ones included, ends up there.
std::optional<ui::ToastPlacement> placementFor(int position) {
    switch (position) {
        case 0:
            return ui::ToastPlacement::at(ui::ToastPosition::Top);
        case 1:
            return ui::ToastPlacement::at(ui::ToastPosition::Bottom);
        default:
            return std::nullopt;  // the centre
    }
}

// Turns an empty title into no title at all, so callers can pass "" when they want only the
// message.
std::optional<std::string> titleOrNone(std::string_view title) {
    if (title.empty()) return std::nullopt;
    return std::string(title);
}

}  // namespace

// The host's callbacks capture this, so they must be withdrawn before the delegate is gone. The
// pointer matches the owner set in setUpFeedbackHost.
TNRAppDelegate::~TNRAppDelegate() { AppFeedback::sharedInstance().clearHost(this); }

// Fills in a set of callbacks and hands them to the feedback service. Each one looks up the window
// or tab bar when it is called, so setup may run before either exists; the lookups then give null,
// 0.0 or no action.
void TNRAppDelegate::setUpFeedbackHost() {
    AppFeedback::Host host;
    host.owner = this;
    host.window = [this]() -> ui::Window* { return window_.get(); };
    host.topViewController = [this]() -> ui::ViewController* {
        auto tabs = tabBarController();
        if (!tabs) return nullptr;
        auto* selected = tabs->selectedTabContainer();
        // A navigation container is resolved to the screen on top of its stack; any other
        // container is returned as it is. With no selection the cast yields null and null is
        // returned.
        if (auto* nav = dynamic_cast<ui::NavigationController*>(selected))
            return nav->topViewController();
        return selected;
    };
    // Alerts come over whatever is presented at the top (the settings sheet, a web page, the
    // consent layer, a popover): a controller that presents already refuses a second one.
    host.alertPresenter = [this]() -> ui::ViewController* {
        // The walk starts at the tab bar controller, or at the window's root when there is none.
        // With neither, top is null and the loop never runs.
        auto tabs = tabBarController();
        ui::ViewController* top =
            tabs ? tabs.get() : (window_ ? window_->rootViewController().get() : nullptr);
        // Each turn moves one presentation up. If the tab bar presents nothing but its selected
        // screen shows a settings sheet, and that sheet shows a web page, top goes from tab bar to
        // sheet to web page, and the web page is returned.
        while (top) {
            ui::ViewController* next = top->presentedViewController();
            // A tab's screen presents on its own (the settings sheet).
            if (!next)
                if (auto* bar = dynamic_cast<ui::TabBarController*>(top))
                    if (auto* selected = bar->selectedViewController())
                        next = selected->presentedViewController();
            // A controller on its way out would take the alert with it, so the walk stops at the
            // one beneath.
            if (!next || next->isBeingDismissed()) break;
            top = next;
        }
        return top;
    };
    // The height counts only while the sticky player is shown. The literal is 0.0 and not 0
    // because both returns of the lambda must deduce the same type.
    host.miniPlayerBarHeight = [this] {
        auto tabs = tabBarController();
        if (!tabs || !tabs->isStickyPlayerShown()) return 0.0;
        return tabs->popupBarController().popupBar().frame().height();
    };
    host.tabBarHeight = [this] {
        auto tabs = tabBarController();
        return tabs ? tabs->tabBar().frame().height() : 0.0;
    };
    // Gives a view only when the popup is open and a full screen player exists; null tells the
    // service that there is none to use.
    host.fullscreenPlayerView = [this]() -> ui::View* {
        auto tabs = tabBarController();
        if (!tabs || !tabs->isPopupOpen() || !tabs->fullScreenPlayer()) return nullptr;
        return tabs->fullScreenPlayer()->view().get();
    };
    host.showMyRadioFavorites = [this] { showMyRadioFavoritesAnimated(true); };
    host.showMyPodcastsFavorites = [this] { showMyPodcastsFavorites(); };
    host.showMyPodcastPlaylist = [this] { showMyPodcastPlaylist(); };
    host.showMyDownloadedEpisodes = [this] { showMyDownloadedEpisodes(); };
    host.isDarkInterface = [this] { return isDarkAppearance(); };
    host.showAlternativesForActiveStation = [this] {
        if (auto tabs = tabBarController()) tabs->showAlternativesForActiveStation();
    };
    // The host is moved, so the local object must not be used after this call.
    AppFeedback::sharedInstance().setHost(std::move(host));
}

void TNRAppDelegate::hapticSuccess() { AppFeedback::sharedInstance().hapticSuccess(); }

// The number is translated by placementFor: 0 is top, 1 is bottom, anything else the centre. The
// nullptr stands for no image.
void TNRAppDelegate::showToast(std::string_view message, double duration, std::string_view title,
                               bool hidePreviousToasts, int position) {
    AppFeedback::sharedInstance().showToast(std::string(message), duration, titleOrNone(title),
                                            nullptr, hidePreviousToasts, placementFor(position));
}

void TNRAppDelegate::showToast(std::string_view message, double duration, std::string_view title,
                               std::shared_ptr<ui::Image> image, bool hidePreviousToasts,
                               int position) {
    AppFeedback::sharedInstance().showToast(std::string(message), duration, titleOrNone(title),
                                            std::move(image), hidePreviousToasts,
                                            placementFor(position));
}

void TNRAppDelegate::showReconnectGivingUpToast() {
    AppFeedback::sharedInstance().showReconnectGivingUpToast();
}

void TNRAppDelegate::showPlayableNotFound(unsigned kind) {
    static constexpr const char* kKeys[] = {"tnr_msg_error_station_not_found",
                                            "tnr_msg_error_podcast_not_found",
                                            "tnr_msg_error_episode_not_found"};
    // Checked before kKeys is indexed: 0 is station, 1 podcast, 2 episode, and a larger number
    // shows nothing. The parameter is unsigned, so no lower bound is needed.
    if (kind > 2) return;
    showToast(foundation::Bundle::mainBundle().localizedStringForKey(kKeys[kind]), 5, "", true, 0);
}

// Differs from the overload above in taking no position or replace flag; both are fixed in the
// call.
void TNRAppDelegate::showToast(std::string_view message, double duration, std::string_view title,
                               std::shared_ptr<ui::Image> image) {
    // Centred, replacing what was shown.
    AppFeedback::sharedInstance().showToast(std::string(message), duration, titleOrNone(title),
                                            std::move(image), true, std::nullopt);
}

void TNRAppDelegate::showToastFeedbackForAction(unsigned long action, bool isAdded) {
    AppFeedback::sharedInstance().showToastFeedbackForAction(action, isAdded);
}

}  // namespace tunora
