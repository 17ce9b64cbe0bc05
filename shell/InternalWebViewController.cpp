/*
 * Shows one web page, chosen by key, with a spinner while it loads. setupWithTitle() resolves the
 * address and then asks for the view, whose loading runs loadView() and viewDidLoad() and so
 * starts the request. From then on the web view reports to this controller as its delegate, which
 * decides on each navigation and ends the spinner on success or failure. Appearing and
 * disappearing hold back and release in-app messages, with a flag that keeps the two calls paired.
 */
#include "shell/InternalWebViewController.h"

#include <algorithm>
#include <cmath>

#include "backend/RadioRestAPI.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "services/Airship.h"
#include "services/InAppMessaging.h"
#include "shell/ShellLog.h"
#include "shell/TNRLinkRules.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

namespace tunora {
using shell_log::defaults;
using shell_log::generalLog;

namespace {

// Stands in for a missing key as well as a missing address in the log lines.
constexpr const char* kEmptyIdentifier = "empty url identifier";

// In-app messages exist once the push provider has taken off.
void pauseInAppMessages(bool paused) {
    if (services::Airship::isFlying())
        services::Airship::shared().inAppMessaging().setPaused(paused);
}

// The scheme is lowered first, so "HTTPS" passes like "https". The unsigned char parameter
// matters, as std::tolower is undefined for negative values.
bool isWebScheme(const foundation::URL& url) {
    std::string scheme = url.scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "http" || scheme == "https";
}

std::string describe(const std::optional<foundation::URL>& url) {
    return url ? url->absoluteString() : kEmptyIdentifier;
}

}  // namespace

InternalWebViewController::InternalWebViewController() = default;

InternalWebViewController::~InternalWebViewController() {
    // The web view may still be held elsewhere, and it must not call back into a destroyed
    // controller.
    if (auto web = webV_.lock()) web->setNavigationDelegate(nullptr);
    // Released while still holding the messages back (never shown, or torn down on screen).
    if (pausedMessages_) pauseInAppMessages(false);
}

void InternalWebViewController::loadView() {
    const auto bounds = ui::Screen::mainScreen().bounds();
    auto root = ui::View::create(bounds);
    root->setBackgroundColor(UIColorRadio::grey10Color());
    const double top = 56;
    // The close button is as wide as its word needs; the title keeps the same room on both
    // sides so that it stays centred.
    auto close = ui::Button::create();
    close->setTitle(foundation::LocalizedString("tnr_btn_close"));
    close->setTitleColor(UIColorRadio::tnr_highlightTextColor());
    // The measured word is rounded up and given 8 points of room, with 44 as the minimum. A word
    // 50.3 wide gives 51 + 8 = 59, so `side` is 71 and the title gets 390 - 142 = 248 on a
    // 390-point screen. The title's width is held at zero or more for very narrow bounds.
    const double closeWidth = std::max(44.0, std::ceil(close->sizeThatFits({1e6, 32}).width) + 8);
    close->setFrame({8, 12, closeWidth, 32});
    const double side = 8 + closeWidth + 4;
    auto title = std::make_shared<ui::Label>();
    title->setFrame({side, 12, std::max(0.0, bounds.width() - 2 * side), 32});
    title->setFont(UIFontRadio::tnr_offcBoldFont().fontWithSize(17));
    title->setTextColor(UIColorRadio::tnr_highlightTextColor());
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    root->addSubview(title);
    // shared_from_this() needs an owning shared_ptr, so the view cannot be loaded from the
    // constructor or for a controller on the stack. The weak copy keeps the button's handler from
    // owning the controller that owns the button.
    std::weak_ptr<InternalWebViewController> weak =
        std::static_pointer_cast<InternalWebViewController>(shared_from_this());
    close->addTarget(this, ui::ControlEventTouchUpInside, [weak](ui::Control&, unsigned) {
        if (auto self = weak.lock()) self->dismiss();
    });
    root->addSubview(close);
    auto web = ui::WebView::create({0, top, bounds.width(), bounds.height() - top});
    web->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                             ui::ViewAutoresizingFlexibleHeight);
    root->addSubview(web);
    auto spinner = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::Large);
    spinner->setCenter({bounds.width() / 2, bounds.height() / 2});
    root->addSubview(spinner);
    // The outlets are weak and the view tree holds the views. Once viewDidLoad() takes the title
    // and the button out of the tree their outlets can be empty, so each use locks and checks
    // first.
    webV_ = web;
    activityIndicator_ = spinner;
    dismissButton_ = close;
    titleLabel_ = title;
    setView(root);
}

void InternalWebViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (auto* nav = navigationController()) {
        // `look` is a copy, so the changed colour takes effect when it is set back on the bar.
        auto look = nav->navigationBar().standardAppearance();
        look.backgroundColor = UIColorRadio::grey100FixColor();
        nav->navigationBar().setStandardAppearance(look);
    }
    // setupWithTitle() stores the address before it asks for the view, so it is already here on
    // that path. A view loaded without an address starts no request.
    if (currentURL_) initLoading();
    // The flag is read here once. setShowCloseButtonAndTitle() must therefore be called before
    // setupWithTitle(), which loads the view; a later call changes nothing on screen.
    if (showCloseButtonAndTitle_) {
        if (auto label = titleLabel_.lock()) label->setText(title());
    } else {
        if (auto label = titleLabel_.lock()) label->removeFromSuperview();
        if (auto button = dismissButton_.lock()) button->removeFromSuperview();
    }
}

void InternalWebViewController::setupWithTitle(std::string_view title,
                                               std::optional<std::string> key) {
    static const std::pair<const char*, const char*> kKeys[] = {{"privacy", "TNRPrivacyPolicyURL"},
                                                                {"legal", "TNRLegalAndImprintURL"},
                                                                {"tc", "TNRTermsAndConditionsURL"}};
    // Drops the address of an earlier call, so a known key with nothing stored cannot show the
    // previous page.
    currentURL_.reset();
    bool known = false;
    for (const auto& [name, defaultsKey] : kKeys) {
        if (!key || *key != name) continue;
        // Set before the stored value is read, so known keys never fall back to the brand's site.
        // With "legal" and an empty stored string the address stays empty, while a key such as
        // "help", or no key, leads to the brand's web base.
        known = true;
        const auto stored = defaults().stringForKey(defaultsKey);
        if (stored && !stored->empty()) currentURL_ = foundation::URL::fromString(*stored);
    }
    if (!known) {
        generalLog().debug("I have no URL for " + key.value_or(kEmptyIdentifier));
        currentURL_ = foundation::URL::fromString(TNRLinkRules::brandWebBase());
    }
    // The title has to be set before view() below, because viewDidLoad() copies it into the label.
    setTitle(std::string(title));
    // Loading the view starts the page; a view already in place loads again.
    if (view()->superview()) initLoading();
    // The web view exists once view() has loaded it, so the user agent cannot be set earlier in
    // this method.
    if (auto web = webV_.lock())
        web->setCustomUserAgent(RadioRestAPI::sharedInstance().userAgent());
}

void InternalWebViewController::initLoading() {
    auto web = webV_.lock();
    if (!web) return;
    showLoadingState(true);
    // The delegate is set before the request, so that the policy question and the finish or
    // failure of this very load arrive here.
    web->setNavigationDelegate(this);
    web->setBackgroundColor(UIColorRadio::grey10Color());
    if (currentURL_) web->loadRequest(*currentURL_);
}

void InternalWebViewController::showLoadingState(bool loading) {
    auto spinner = activityIndicator_.lock();
    if (!spinner) return;
    spinner->setHidden(!loading);
    if (loading)
        spinner->startAnimating();
    else
        spinner->stopAnimating();
}

void InternalWebViewController::dismiss() { dismissViewControllerAnimated(true); }

void InternalWebViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    hub.setUsedAnalyticsScreen(analyticsScreenName());
    hub.logIVWForScreen(analyticsScreenName());
    pauseInAppMessages(true);
    // Recorded even if the push provider has not taken off yet, so that the release is still
    // attempted when the page goes.
    pausedMessages_ = true;
}

void InternalWebViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    // However the page went (its close button, a route closing what is presented), the
    // messages come back.
    if (!pausedMessages_) return;
    // Cleared together with the release, so the destructor does not release the messages a second
    // time.
    pausedMessages_ = false;
    pauseInAppMessages(false);
}

// Each path calls `decide` exactly once and then ends. Tapped links are tried in order: the delete
// action, then the application's own opening, then loading in place.
void InternalWebViewController::decidePolicyForNavigationAction(
    ui::WebView&, const ui::NavigationAction& action,
    std::function<void(ui::NavigationActionPolicy)> decide) {
    using Policy = ui::NavigationActionPolicy;
    const auto& url = action.url;
    if (action.navigationType != ui::NavigationType::LinkActivated) {
        // Only web pages load in here, whatever the configured address says.
        decide(isWebScheme(url) ? Policy::Allow : Policy::Cancel);
        return;
    }
    // Matches anywhere in the path, so "/app/action/delete_ppid/now" counts too. It has to come
    // before canOpenURL(), which might accept the same link and open it instead of deleting the
    // identifier. The link works as a command, so its navigation is cancelled.
    if (url.path().find("action/delete_ppid") != std::string::npos) {
        TNRAnalyticsHelper::sharedInstance().deletePPID();
        decide(Policy::Cancel);
        return;
    }
    auto& app = ui::Application::shared();
    // A link the application can open leaves this page, even if it is a web address, and the web
    // view stays where it was.
    if (app.canOpenURL(url)) {
        app.openURL(url);
        decide(Policy::Cancel);
        return;
    }
    decide(isWebScheme(url) ? Policy::Allow : Policy::Cancel);
}

void InternalWebViewController::didFinishNavigation(ui::WebView&, const ui::Navigation&) {
    showLoadingState(false);
}

void InternalWebViewController::didFailNavigation(ui::WebView&, const ui::Navigation&,
                                                  const foundation::Error& error) {
    // Logs the configured address, which after a redirect or a followed link can differ from the
    // one that failed.
    generalLog().debug("webView didFailProvisionalNavigation for URL " + describe(currentURL_) +
                       " with error " + error.message);
    showLoadingState(false);
}

}  // namespace tunora
