#pragma once
// The application object: opens URLs (our own schemes in the app, web and mail links on
// the desktop), and records what the desktop has no counterpart for (the icon badge,
// review prompts).
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace foundation {
class URL;
}

namespace ui {

class ProgramLauncher;

struct OpenURLOptions {
    // Open only when an application claims the link; the desktop browser does not count.
    bool universalLinksOnly = false;
};

class Application {
public:
    static Application& shared();

    // Our own schemes ("tunora", "tnrfreeapp") go to the URL handler; http, https and mailto
    // go to the desktop (xdg-open); anything else is refused. The completion runs on a later
    // turn of the main run loop with whether the URL was opened.
    void openURL(const foundation::URL& url, const OpenURLOptions& options = {},
                 std::function<void(bool)> completion = {});
    bool canOpenURL(const foundation::URL& url) const;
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

    // The review prompt: counted, never shown.
    void requestReview() { ++reviewRequests_; }
    int reviewRequestCount() const { return reviewRequests_; }

    // Back to the first state (tests).
    void resetForTesting();

private:
    Application();
    URLHandler urlHandler_;
    std::shared_ptr<ProgramLauncher> launcher_;
    long badge_ = 0;
    std::vector<long> badgeHistory_;
    int reviewRequests_ = 0;
};

}  // namespace ui
