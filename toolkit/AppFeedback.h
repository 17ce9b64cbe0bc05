#pragma once
// The app-wide service for short messages and feedback that every subsystem reaches
// through the application delegate: alerts over whatever the root screen shows, toasts in
// the right host view (above the mini-player bar on list screens, on the open full-screen
// player, on a presented in-app web page), haptics as the listener allows, the app's
// settings page and the app's directories. Alerts and toasts may be asked for from any
// thread; they run on the main queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/AlertController.h"
#include "ui/Geometry.h"
#include "ui/Image.h"
#include "ui/ToastCenter.h"

namespace ui {
class NotificationFeedbackGenerator;
class View;
class ViewController;
class Window;
}  // namespace ui

namespace tunora {

// A toast's custom view that wants to know the view it is shown in (to close itself).
class ToastHostReceiver {
public:
    virtual ~ToastHostReceiver() = default;
    virtual void setViewForToast(std::shared_ptr<ui::View> view) = 0;
};

class AppFeedback {
public:
    static AppFeedback& sharedInstance();
    static void setSharedInstanceForTesting(std::shared_ptr<AppFeedback> instance);
    AppFeedback();
    virtual ~AppFeedback();

    // What the root tab bar offers the toasts and alerts; the shell sets it at launch.
    // Unset members fall back to the key window and its controllers.
    struct Host {
        std::function<ui::Window*()> window;
        // The top controller of the selected tab's navigation controller.
        std::function<ui::ViewController*()> topViewController;
        // Where alerts are presented from.
        std::function<ui::ViewController*()> alertPresenter;
        std::function<double()> miniPlayerBarHeight;
        std::function<double()> tabBarHeight;
        // The full-screen player's view while it is open, else nullptr.
        std::function<ui::View*()> fullscreenPlayerView;
        // The lists a tapped feedback toast opens (the root tab bar's routes).
        std::function<void()> showMyRadioFavorites;
        std::function<void()> showMyPodcastsFavorites;
        std::function<void()> showMyPodcastPlaylist;
        std::function<void()> showMyDownloadedEpisodes;
        // Whether the current interface style is dark.
        std::function<bool()> isDarkInterface;
        // The alternative-stations sheet for the playing station.
        std::function<void()> showAlternativesForActiveStation;
        // Who set it: only that owner takes it back.
        const void* owner = nullptr;
    };
    void setHost(Host host) { host_ = std::move(host); }
    // The owner goes: its host with it, so that a late toast or alert reaches nothing freed.
    void clearHost(const void* owner) {
        if (host_.owner == owner) host_ = {};
    }

    // --- alerts ---
    void presentAlertController(const ui::AlertController::Ptr& alert);
    void showAlertWithTitle(std::optional<std::string> title, std::optional<std::string> message,
                            ui::AlertControllerStyle preferredStyle, std::string actionTitle,
                            ui::AlertActionStyle actionStyle, bool allowCancel,
                            std::function<void()> actionHandler);
    void showAlertWithTitle(std::optional<std::string> title, std::optional<std::string> text);
    void showAlertOnTestDeviceForErrorTitle(std::optional<std::string> title,
                                            std::optional<std::string> errorText);
    void stationNotAllowedAlert();

    // --- toasts ---
    using Completion = ui::ToastCenter::Completion;
    // Position: nullopt is the centre.
    void showToast(std::string message, double duration, std::optional<std::string> title,
                   ui::Image::Ptr image, bool hidePreviousToasts = true,
                   std::optional<ui::ToastPlacement> position = std::nullopt,
                   Completion completion = {});
    void showToastCustomView(std::shared_ptr<ui::View> customView, std::string message,
                             double duration, std::optional<ui::ToastStyle> style,
                             std::optional<std::string> title, ui::Image::Ptr image,
                             bool hidePreviousToasts, std::optional<ui::ToastPlacement> position,
                             Completion completion);
    void hideAllToasts();
    // The host view of the latest toast.
    std::shared_ptr<ui::View> viewForToast() const { return viewForToast_.lock(); }
    // The style of this app's toasts: message and title fonts of the type scale, radius 4.
    static ui::ToastStyle defaultToastStyle();
    void showReconnectGivingUpToast();
    // While the stream still loads: a warning toast, except on Wi-Fi; otherwise the
    // alternative stations.
    void showSlowNetworkToast();

    // --- feedback toasts after favourite, playlist and download actions ---
    // 0 station favourite, 1 podcast favourite, 2 episode in the listening playlist,
    // 3 episode download.
    void showToastFeedbackForAction(unsigned long action, bool isAdded);
    // What a tapped feedback toast does (also run by tests).
    void feedbackToastCompleted(unsigned long action, bool big, bool pushVariant, bool tapped);

    // --- the measurement hub's part (the current screen and tap reports) ---
    virtual std::string usedAnalyticsScreen();
    virtual void logTapButtonName(const std::string& buttonName, std::string_view userAction,
                                  std::string_view screenName);

    // --- haptics and system ---
    bool isHapticFeedbackEnabled();
    void hapticSuccess() { hapticFeedbackType(0); }
    void hapticWarning() { hapticFeedbackType(1); }
    void hapticError() { hapticFeedbackType(2); }
    void hapticFeedbackType(int type) { hapticFeedbackType(type, false); }
    void hapticFeedbackType(int type, bool ignoreSettings);
    void openSettings();

    // --- directories (created on first use, kept for the process) ---
    std::string applicationDocumentsDirectory();
    std::string applicationDocumentsPath();
    std::string applicationLibraryDirectory();
    std::string applicationLibraryPath();
    std::string applicationTemporaryDirectory();
    std::string applicationTemporaryPath();

    // A text with one pair of "**" marks: the text without them and the byte range of the
    // marked part; nothing for any other text.
    struct Highlight {
        std::string text;
        std::size_t start = 0, length = 0;
    };
    static std::optional<Highlight> highlightInMessage(std::string_view message);

    static constexpr const char* kHapticFeedbackKey = "TNRHapticFeedback";
    static constexpr const char* kFeedbackSecondsKey = "TNRDisplayButtonFeedbackForSeconds";
    static constexpr const char* kBigFeedbackSecondsKey = "TNRDisplayButtonBigFeedbackForSeconds";
    static constexpr const char* kPushOptInKey = "TNRPushOptIn";
    static constexpr const char* kRemoveFullscreenPlayerNotification = "removeFullscreenPlayer";
    // Points above the mini-player bar and the tab bar at which list-screen toasts centre.
    static constexpr double kListToastGap = 30;

protected:
    virtual bool isDebugRunOrTestDevice();
    virtual bool playerIsLoadingStream();
    // The playing station's logo (its 175-point data), if any.
    virtual ui::Image::Ptr playerStationLogo();
    virtual int netStatus();

private:
    void showOnMain(std::shared_ptr<ui::View> customView, std::string message, double duration,
                    std::optional<ui::ToastStyle> style, std::optional<std::string> title,
                    ui::Image::Ptr image, bool hidePreviousToasts,
                    std::optional<ui::ToastPlacement> position, Completion completion);
    ui::Window* window() const;
    ui::ViewController* topViewController() const;

    Host host_;
    std::weak_ptr<ui::View> viewForToast_;
    std::shared_ptr<ui::NotificationFeedbackGenerator> feedbackGenerator_;
    std::optional<std::string> documents_, library_;
};

}  // namespace tunora
