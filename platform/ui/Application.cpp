#include "ui/Application.h"

#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "ui/ProgramLauncher.h"

namespace ui {

namespace {
const foundation::Logger& log() {
    static foundation::Logger logger("ui", "Application");
    return logger;
}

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

Application& Application::shared() {
    static Application app;
    return app;
}

Application::Application() : launcher_(std::make_shared<ProgramLauncher>()) {}

bool Application::isOwnScheme(const std::string& scheme) {
    std::string s = lower(scheme);
    return s == "tunora" || s == "tnrfreeapp";
}

void Application::setLauncher(std::shared_ptr<ProgramLauncher> launcher) {
    launcher_ = launcher ? std::move(launcher) : std::make_shared<ProgramLauncher>();
}

bool Application::canOpenURL(const foundation::URL& url) const {
    if (isOwnScheme(url.scheme())) return static_cast<bool>(urlHandler_);
    if (isDesktopScheme(url.scheme())) return launcher_->isAvailable("xdg-open");
    return false;
}

bool Application::openOnDesktop(const foundation::URL& url) {
    if (!isDesktopScheme(url.scheme())) {
        log().info("refused to open a " + url.scheme() + " URL on the desktop");
        return false;
    }
    // "--" is not understood by xdg-open; a URL with a scheme never starts with "-".
    return launcher_->launch({"xdg-open", url.absoluteString()});
}

void Application::openURL(const foundation::URL& url, const OpenURLOptions& options,
                          std::function<void(bool)> completion) {
    foundation::RunLoop::main().async([this, url, options, completion = std::move(completion)] {
        bool opened = false;
        if (isOwnScheme(url.scheme())) {
            opened = urlHandler_ && urlHandler_(url, options);
        } else if (isDesktopScheme(url.scheme()) && !options.universalLinksOnly) {
            opened = openOnDesktop(url);
        } else if (!isDesktopScheme(url.scheme())) {
            log().info("no application for scheme \"" + url.scheme() + "\"");
        }
        if (completion) completion(opened);
    });
}

void Application::setApplicationIconBadgeNumber(long number) {
    badge_ = number;
    badgeHistory_.push_back(number);
}

void Application::resetForTesting() {
    urlHandler_ = {};
    launcher_ = std::make_shared<ProgramLauncher>();
    badge_ = 0;
    badgeHistory_.clear();
    reviewRequests_ = 0;
}

}  // namespace ui
