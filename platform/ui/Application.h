#pragma once
// The application object: its lifecycle state and delegate, the lifecycle notifications
// on the default centre, URLs (our own schemes in the app, web and mail links on the
// desktop, the settings URL to the application's own settings), and recorders for what
// the desktop has no counterpart for (icon badge, alternate icon, status bar style,
// review prompts).
//
// The lifecycle is driven from outside: the window host's focus, minimise and close
// events (see WindowHost), and, without a window, the shell. Each call moves through the
// states in the platform's order, so a close while active reports resign active, enter
// background and terminate, in that order.
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "ui/Geometry.h"

namespace foundation {
class RunLoop;
class URL;
}  // namespace foundation

namespace ui {

class ProgramLauncher;
class ApplicationDelegate;
class ApplicationShortcutItem;
class UserActivity;
enum class AppLifecycleEvent;

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

enum class StatusBarStyle { Default = 0, LightContent = 1, DarkContent = 3 };

struct OpenURLOptions {
    // Open only when an application claims the link; the desktop browser does not count.
    bool universalLinksOnly = false;
};

class Application {
public:
    static Application& shared();

    // Posted on the default centre with the application as sender.
    static constexpr const char* DidFinishLaunchingNotification =
        "UIApplicationDidFinishLaunchingNotification";
    static constexpr const char* DidBecomeActiveNotification =
        "UIApplicationDidBecomeActiveNotification";
    static constexpr const char* WillResignActiveNotification =
        "UIApplicationWillResignActiveNotification";
    static constexpr const char* DidEnterBackgroundNotification =
        "UIApplicationDidEnterBackgroundNotification";
    static constexpr const char* WillEnterForegroundNotification =
        "UIApplicationWillEnterForegroundNotification";
    static constexpr const char* WillTerminateNotification =
        "UIApplicationWillTerminateNotification";
    static constexpr const char* DidReceiveMemoryWarningNotification =
        "UIApplicationDidReceiveMemoryWarningNotification";

    // Launch option keys.
    static constexpr const char* LaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
    static constexpr const char* LaunchOptionsShortcutItemKey =
        "UIApplicationLaunchOptionsShortcutItemKey";

    // Opening it shows the application's own settings (the settings handler).
    static constexpr const char* OpenSettingsURLString = "app-settings:";
    // The podcast sister product's scheme; its links are ours too.
    static constexpr const char* SisterProductScheme = "castivo";

    // --- delegate and lifecycle ---
    // Held strongly, like the program's delegate object.
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);
    const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }
    // Inactive from the start until the first activation.
    ApplicationState applicationState() const { return state_; }
    bool isLaunched() const { return launched_; }

    // Calls the delegate's launch and posts DidFinishLaunchingNotification; returns the
    // delegate's answer. Runs once; later calls answer false.
    bool finishLaunching(const foundation::Value& launchOptions = {});
    // Each brings the application into its state through the states between, with the
    // delegate call and notification of each step; a call in that state does nothing.
    void becomeActive();
    void resignActive();
    void enterBackground();
    void enterForeground();
    // Resigns and enters the background first when needed; then will-terminate, once.
    void terminate();
    void receiveMemoryWarning();
    bool isTerminated() const { return terminated_; }

    // --- ending the program ---
    // A request to end the program through its orderly path (the main loop ends, then
    // terminate() and the process's shutdown steps, exit status 0). It goes to the
    // termination handler, which the running main loop installs; without one it is
    // refused and logged (false).
    bool requestTermination();
    using TerminationHandler = std::function<void()>;
    void setTerminationHandler(TerminationHandler handler) {
        terminationHandler_ = std::move(handler);
    }
    // The program's main loop: turns `loop` until a termination request, or `signalled`
    // (set from a signal handler) becomes non-zero.
    void runUntilTerminationRequested(foundation::RunLoop& loop,
                                      const volatile std::sig_atomic_t* signalled = nullptr);
    // The orderly end after the main loop: terminate(), the loop's queued work, then every
    // registered shutdown step (workers finish what is queued and are joined).
    void finishTermination(foundation::RunLoop& loop);
    // The window host's events.
    void handleLifecycleEvent(AppLifecycleEvent event);

    // A continued user activity (a universal link, a search result) and a quick action,
    // handed to the delegate; false without delegate.
    bool continueUserActivity(const UserActivity& activity);
    void performActionForShortcutItem(const ApplicationShortcutItem& item,
                                      std::function<void(bool)> completion = {});

    // Our own schemes ("tunora", "tnrfreeapp", the sister product's) go to the URL handler,
    // or to the delegate's openURL when no handler is set; the settings URL goes to the
    // settings handler; http, https, mailto and the configured schemes go to the desktop
    // (xdg-open); anything else is refused. The completion runs on a later turn of the
    // main run loop with whether the URL was opened.
    void openURL(const foundation::URL& url, const OpenURLOptions& options = {},
                 std::function<void(bool)> completion = {});
    // Yes for our own schemes (once a handler or delegate takes them), the settings URL
    // (once a settings handler is set), the configured schemes, and web and mail links
    // while the desktop opener is there.
    bool canOpenURL(const foundation::URL& url) const;
    // Schemes of other applications that may be opened on the desktop (a configured list).
    void setQueryableURLSchemes(std::vector<std::string> schemes);
    const std::vector<std::string>& queryableURLSchemes() const { return queryable_; }
    // Shows the application's own settings; false when it cannot.
    using SettingsHandler = std::function<bool()>;
    void setSettingsHandler(SettingsHandler handler) { settingsHandler_ = std::move(handler); }
    // Opens OpenSettingsURLString.
    void openSettings(std::function<void(bool)> completion = {});
    // Takes our own links; answers whether it handled the URL.
    using URLHandler = std::function<bool(const foundation::URL&, const OpenURLOptions&)>;
    void setURLHandler(URLHandler handler) { urlHandler_ = std::move(handler); }
    static bool isOwnScheme(const std::string& scheme);

    // Hands an http(s) or mailto URL to the desktop at once; false when refused or the
    // opener could not start.
    bool openOnDesktop(const foundation::URL& url);

    // The program starter the stand-ins share; tests replace it. Never null.
    ProgramLauncher& launcher() const { return *launcher_; }
    void setLauncher(std::shared_ptr<ProgramLauncher> launcher);

    long applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(long number);
    // Every badge number set, in order.
    const std::vector<long>& badgeHistory() const { return badgeHistory_; }

    // Alternate icons: recorded (the desktop keeps the launcher's icon).
    bool supportsAlternateIcons() const { return true; }
    const std::optional<std::string>& alternateIconName() const { return alternateIcon_; }
    // The completion runs on a later turn of the main run loop with no error.
    void setAlternateIconName(std::optional<std::string> name,
                              std::function<void(bool ok)> completion = {});
    const std::vector<std::optional<std::string>>& alternateIconHistory() const {
        return alternateIconHistory_;
    }

    // Where the status bar would be: the key window's width and its top safe-area inset
    // (the screen profile's), in window points; empty without a key window.
    Rect statusBarFrame() const;

    // Status bar style: recorded (there is no status bar to draw).
    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(StatusBarStyle style, bool animated = false);
    const std::vector<StatusBarStyle>& statusBarStyleHistory() const { return statusBarHistory_; }

    // The desktop has no rating prompt: a request is logged (kNoReviewPrompt) and nothing
    // else happens.
    void requestReview();
    static constexpr const char* kNoReviewPrompt =
        "A rating was asked for; this desktop has no rating prompt";

    // Back to the first state (tests).
    void resetForTesting();

private:
    Application();
    void post(const char* name);
    void setState(ApplicationState state) { state_ = state; }

    URLHandler urlHandler_;
    SettingsHandler settingsHandler_;
    TerminationHandler terminationHandler_;
    std::vector<std::string> queryable_;
    std::shared_ptr<ApplicationDelegate> delegate_;
    ApplicationState state_ = ApplicationState::Inactive;
    bool launched_ = false;
    bool terminated_ = false;
    std::optional<std::string> alternateIcon_;
    std::vector<std::optional<std::string>> alternateIconHistory_;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    std::vector<StatusBarStyle> statusBarHistory_;
    std::shared_ptr<ProgramLauncher> launcher_;
    long badge_ = 0;
    std::vector<long> badgeHistory_;
};

}  // namespace ui
