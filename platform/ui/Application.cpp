/*
 * Keeps the application's lifecycle state and routes URLs by scheme. Lifecycle calls step between
 * Active, Inactive and Background, each step calling the delegate and then posting a notification,
 * until terminated_ blocks further moves. The main loop runs in runUntilTerminationRequested, and
 * finishTermination follows it. canOpenURL and openURL test schemes in the same order: own,
 * settings, then desktop. Badge, icon and status bar setters record their values.
 */
#include "ui/Application.h"

#include <algorithm>

#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/Shutdown.h"
#include "foundation/URL.h"
#include "ui/ApplicationDelegate.h"
#include "ui/ApplicationShortcutItem.h"
#include "ui/ProgramLauncher.h"
#include "ui/UserActivity.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"

namespace ui {

namespace {
const foundation::Logger& applicationLog() {
    static foundation::Logger logger("ui", "Application");
    return logger;
}

// Changes ASCII letters only, so the result does not depend on the locale. URL schemes are ASCII
// and compare without regard to case.
std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool isDesktopScheme(const std::string& scheme) {
    std::string s = lower(scheme);
    return s == "http" || s == "https" || s == "mailto";
}
}  // namespace

// Built on first use and kept until exit, which lets queued blocks hold a plain `this`.
Application& Application::shared() {
    static Application app;
    return app;
}

Application::Application() : launcher_(std::make_shared<ProgramLauncher>()) {}

bool Application::isOwnScheme(const std::string& scheme) {
    std::string s = lower(scheme);
    return s == "tunora" || s == "tnrfreeapp" || s == SisterProductScheme;
}

namespace {
// Compares the scheme alone: the constant ends in a colon, so one is added here, and whatever
// follows it in the URL is ignored.
bool isSettingsURL(const foundation::URL& url) {
    return lower(url.scheme()) + ":" == Application::OpenSettingsURLString;
}
}  // namespace

// --- lifecycle ---

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
    delegate_ = std::move(delegate);
}

void Application::post(const char* name) {
    foundation::NotificationCenter::defaultCenter().post(name, this);
}

bool Application::finishLaunching(const foundation::Value& launchOptions) {
    if (launched_) return false;
    // Set before the delegate runs, so a second call from inside the launch returns false.
    launched_ = true;
    // The local copy keeps the delegate alive through its own call, even if that call replaces it.
    auto d = delegate_;
    const bool result = d ? d->didFinishLaunchingWithOptions(this, launchOptions) : true;
    post(DidFinishLaunchingNotification);
    return result;
}

// From the background this first passes through enterForeground and Inactive. The state changes
// before a "did" call and after a "will" call, so the delegate reads the new state in the first
// and the old one in the second.
void Application::becomeActive() {
    if (terminated_ || state_ == ApplicationState::Active) return;
    if (state_ == ApplicationState::Background) enterForeground();
    setState(ApplicationState::Active);
    if (auto d = delegate_) d->applicationDidBecomeActive(this);
    post(DidBecomeActiveNotification);
}

// Returns early in the background too, so a late loss of focus does not lift the state back to
// Inactive.
void Application::resignActive() {
    if (terminated_ || state_ != ApplicationState::Active) return;
    if (auto d = delegate_) d->applicationWillResignActive(this);
    post(WillResignActiveNotification);
    setState(ApplicationState::Inactive);
}

void Application::enterBackground() {
    if (terminated_ || state_ == ApplicationState::Background) return;
    resignActive();
    setState(ApplicationState::Background);
    if (auto d = delegate_) d->applicationDidEnterBackground(this);
    post(DidEnterBackgroundNotification);
}

void Application::enterForeground() {
    if (terminated_ || state_ != ApplicationState::Background) return;
    if (auto d = delegate_) d->applicationWillEnterForeground(this);
    post(WillEnterForegroundNotification);
    setState(ApplicationState::Inactive);
}

Rect Application::statusBarFrame() const {
    Window* window = Window::keyWindow();
    if (!window) return {};
    return {0, 0, window->bounds().width(), window->windowSafeAreaInsets().top};
}

bool Application::requestTermination() {
    if (!terminationHandler_) {
        applicationLog().error("Quit request refused: no main loop takes it");
        return false;
    }
    applicationLog().info("Quit requested");
    terminationHandler_();
    return true;
}

// The flag is read before each turn, so a signal that came before this call ends it without
// running the loop.
void Application::runUntilTerminationRequested(foundation::RunLoop& loop,
                                               const volatile std::sig_atomic_t* signalled) {
    bool requested = false;
    setTerminationHandler([&requested, &loop] {
        requested = true;
        loop.async([] {});  // the loop may sleep: it looks at `requested` after this turn
    });
    // Signals handled by RunLoop::handleSignals wake the loop; others are seen within a
    // minute.
    while (!requested && !(signalled && *signalled)) loop.runOnce(60);
    // The handler refers to the local flag, so it must be gone before this returns; later requests
    // are then refused.
    setTerminationHandler({});
}

// The delegate and observers may queue work during terminate, so the loop is emptied before the
// shutdown steps run.
void Application::finishTermination(foundation::RunLoop& loop) {
    terminate();
    loop.runUntilIdle();
    foundation::Shutdown::run(loop);
}

void Application::terminate() {
    if (terminated_) return;
    // Must precede the flag, because enterBackground returns at once when terminated_ is set.
    // Setting the flag before the delegate call then makes a nested terminate do nothing.
    enterBackground();
    terminated_ = true;
    if (auto d = delegate_) d->applicationWillTerminate(this);
    post(WillTerminateNotification);
}

void Application::receiveMemoryWarning() {
    if (auto d = delegate_) d->applicationDidReceiveMemoryWarning(this);
    post(DidReceiveMemoryWarningNotification);
}

// The transitions check the state themselves, so repeated events need no filter here.
void Application::handleLifecycleEvent(AppLifecycleEvent event) {
    switch (event) {
        case AppLifecycleEvent::DidBecomeActive:
            becomeActive();
            break;
        case AppLifecycleEvent::WillResignActive:
            resignActive();
            break;
        case AppLifecycleEvent::DidEnterBackground:
            enterBackground();
            break;
        case AppLifecycleEvent::WillEnterForeground:
            enterForeground();
            break;
        case AppLifecycleEvent::WillTerminate:
            terminate();
            break;
    }
}

bool Application::continueUserActivity(const UserActivity& activity) {
    auto d = delegate_;
    return d && d->continueUserActivity(this, activity, {});
}

// With a delegate, answering the completion is left to it; without one, false is reported before
// this returns.
void Application::performActionForShortcutItem(const ApplicationShortcutItem& item,
                                               std::function<void(bool)> completion) {
    if (auto d = delegate_) {
        d->performActionForShortcutItem(this, item, std::move(completion));
    } else if (completion) {
        completion(false);
    }
}

// Lookups lower the URL's scheme but not the list, so "MyApp" must be stored as "myapp" to match.
// The new list replaces the old.
void Application::setQueryableURLSchemes(std::vector<std::string> schemes) {
    for (auto& s : schemes) s = lower(s);
    queryable_ = std::move(schemes);
}

void Application::openSettings(std::function<void(bool)> completion) {
    openURL(*foundation::URL::fromString(OpenSettingsURLString), {}, std::move(completion));
}

void Application::setAlternateIconName(std::optional<std::string> name,
                                       std::function<void(bool)> completion) {
    // Copied here because the next line moves the name into the history; an empty optional is
    // recorded as well.
    alternateIcon_ = name;
    alternateIconHistory_.push_back(std::move(name));
    if (completion) foundation::RunLoop::main().async([completion] { completion(true); });
}

void Application::setStatusBarStyle(StatusBarStyle style, bool) {
    statusBarStyle_ = style;
    statusBarHistory_.push_back(style);
}

// Null restores the default launcher, so launcher() can dereference the pointer.
void Application::setLauncher(std::shared_ptr<ProgramLauncher> launcher) {
    launcher_ = launcher ? std::move(launcher) : std::make_shared<ProgramLauncher>();
}

// Answers from the current setup without opening anything. Own schemes come first, so listing one
// as queryable does not send it to the desktop.
bool Application::canOpenURL(const foundation::URL& url) const {
    if (isOwnScheme(url.scheme())) return urlHandler_ || delegate_;
    if (isSettingsURL(url)) return static_cast<bool>(settingsHandler_);
    if (isDesktopScheme(url.scheme()) ||
        std::find(queryable_.begin(), queryable_.end(), lower(url.scheme())) != queryable_.end()) {
        return launcher_->isAvailable("xdg-open");
    }
    return false;
}

// Checks the scheme itself, since it can be called without going through openURL.
bool Application::openOnDesktop(const foundation::URL& url) {
    const bool configured =
        std::find(queryable_.begin(), queryable_.end(), lower(url.scheme())) != queryable_.end();
    if (!isDesktopScheme(url.scheme()) && !configured) {
        applicationLog().info("refused to open a " + url.scheme() + " URL on the desktop");
        return false;
    }
    // "--" is not understood by xdg-open; a URL with a scheme never starts with "-".
    return launcher_->launch({"xdg-open", url.absoluteString()});
}

// The URL and options are captured by value, as the caller's may be gone when the block runs.
// Handlers and delegate are looked up at that time, so one set in between is used.
void Application::openURL(const foundation::URL& url, const OpenURLOptions& options,
                          std::function<void(bool)> completion) {
    foundation::RunLoop::main().async([this, url, options, completion = std::move(completion)] {
        bool opened = false;
        const bool configured = std::find(queryable_.begin(), queryable_.end(),
                                          lower(url.scheme())) != queryable_.end();
        if (isOwnScheme(url.scheme())) {
            if (urlHandler_) {
                // The handler's answer is final: when it returns false, the delegate is not asked.
                opened = urlHandler_(url, options);
            } else if (auto d = delegate_) {
                opened = d->openURL(this, url, foundation::Value());
            }
        } else if (isSettingsURL(url)) {
            opened = settingsHandler_ && settingsHandler_();
        } else if ((isDesktopScheme(url.scheme()) || configured) && !options.universalLinksOnly) {
            // With universalLinksOnly a web link skips this branch and is reported as not opened,
            // without a log line.
            opened = openOnDesktop(url);
        } else if (!isDesktopScheme(url.scheme())) {
            applicationLog().info("no application for scheme \"" + url.scheme() + "\"");
        }
        if (completion) completion(opened);
    });
}

// Repeated numbers are recorded too, so the history shows each call and not just each change.
void Application::setApplicationIconBadgeNumber(long number) {
    badge_ = number;
    badgeHistory_.push_back(number);
}

void Application::requestReview() { applicationLog().info(kNoReviewPrompt); }

// The object is shared by the whole process, so values would carry over between tests. Clearing
// launched_ and terminated_ lets a full lifecycle run again; the delegate is dropped without being
// called.
void Application::resetForTesting() {
    urlHandler_ = {};
    settingsHandler_ = {};
    terminationHandler_ = {};
    queryable_.clear();
    delegate_.reset();
    state_ = ApplicationState::Inactive;
    launched_ = false;
    terminated_ = false;
    alternateIcon_.reset();
    alternateIconHistory_.clear();
    statusBarStyle_ = StatusBarStyle::Default;
    statusBarHistory_.clear();
    launcher_ = std::make_shared<ProgramLauncher>();
    badge_ = 0;
    badgeHistory_.clear();
}

}  // namespace ui
