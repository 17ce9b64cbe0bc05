/*
 * Shows a partner's page as a screen with a web view, a spinner, a message and a close button,
 * plus an optional bar on top. Callers set the request and the bar before the screen appears:
 * viewWillAppear turns the bar settings into a height, layout places everything below it, and
 * viewDidAppear starts the load. The web view reports back through the delegate methods, where a
 * followed link is either allowed or cancelled and offered to the desktop. When a load finishes,
 * the spinner stops and the message changes from the title to a note on where the page opened.
 */
#include "screens/details/PartnerVC.h"

#include "foundation/Bundle.h"
#include "screens/details/DetailsLog.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"

namespace tunora {

PartnerVC::PartnerVC() = default;

PartnerVC::~PartnerVC() {
    // The web view holds this screen as a plain pointer and is itself shared, so it may outlive
    // the screen. The pointer is null when the view was never loaded.
    if (webView_) webView_->setNavigationDelegate(nullptr);
}

bool PartnerVC::isBrandHost(std::string_view host) {
    constexpr std::string_view kBrand = ".tunora.";
    const auto at = host.rfind(kBrand);
    if (at == std::string_view::npos || at == 0) return false;
    const auto last = host.substr(at + kBrand.size());
    return !last.empty() && last.find('.') == std::string_view::npos;
}

ui::NavigationActionPolicy PartnerVC::policyForNavigationAction(
    const ui::NavigationAction& action) {
    // Loads the screen starts itself are not link activations and have to pass here, or the
    // partner page would be cancelled before it began.
    if (action.navigationType != ui::NavigationType::LinkActivated)
        return ui::NavigationActionPolicy::Allow;
    const auto& query = action.url.query();
    const bool asked = query && query->find("openInBrowser=true") != std::string::npos;
    const auto host = action.url.host();
    // A link without a host, such as a mail address, cannot be a brand host and so falls through
    // to Cancel.
    if (!asked && host && isBrandHost(*host)) return ui::NavigationActionPolicy::Allow;
    return ui::NavigationActionPolicy::Cancel;
}

void PartnerVC::decidePolicyForNavigationAction(
    ui::WebView&, const ui::NavigationAction& action,
    std::function<void(ui::NavigationActionPolicy)> decide) {
    const auto policy = policyForNavigationAction(action);
    // Only the desktop's own schemes leave: a link of our own scheme is no outside page.
    if (policy == ui::NavigationActionPolicy::Cancel &&
        !ui::Application::shared().openOnDesktop(action.url))
        details_log::general().info("Partner link not opened: " + action.url.absoluteString());
    decide(policy);
}

void PartnerVC::didFinishNavigation(ui::WebView&, const ui::Navigation&) {
    activityIndicator_->stopAnimating();
    messageLabel_->setText(foundation::LocalizedString("tnr_partner_page_opened_in_browser"));
}

void PartnerVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto& root = *view();
    root.setBackgroundColor(UIColorRadio::grey0Color());
    if (auto* nav = navigationController()) {
        // The appearance is changed in a local copy and takes effect when it is set back on the
        // bar.
        auto appearance = nav->navigationBar().standardAppearance();
        appearance.backgroundColor = UIColorRadio::grey100FixColor();
        nav->navigationBar().setStandardAppearance(appearance);
    }
    webView_ = ui::WebView::create();
    webView_->setNavigationDelegate(this);
    activityIndicator_ = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::Large);
    backBar_ = std::make_shared<ui::View>();
    backBar_->setBackgroundColor(UIColorRadio::grey100FixColor());
    backBar_->setClipsToBounds(true);
    backBarLabel_ = std::make_shared<ui::Label>();
    backBarLabel_->setFont(UIFontRadio::tnr_articleBoldTextFont());
    backBar_->addSubview(backBarLabel_);
    messageLabel_ = std::make_shared<ui::Label>();
    messageLabel_->setFont(UIFontRadio::tnr_articleTextFont());
    messageLabel_->setTextColor(UIColorRadio::grey80Color());
    messageLabel_->setTextAlignment(ui::TextAlignment::Center);
    messageLabel_->setNumberOfLines(0);
    closeButton_ = std::make_shared<ui::Button>();
    closeButton_->setTitle(foundation::LocalizedString("tnr_btn_close"));
    closeButton_->setTitleColor(UIColorRadio::radioGreenColor());
    closeButton_->addTarget(this, ui::ControlEventTouchUpInside,
                            [this](ui::Control&, unsigned) { closeButtonAction(); });
    // Later views lie above earlier ones. The message, spinner and button share the web view's
    // area, so they must be added after it.
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>>{
             backBar_, webView_, messageLabel_, activityIndicator_, closeButton_})
        root.addSubview(v);
}

void PartnerVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The height chosen here is used in viewDidLayoutSubviews, hence the layout request at the
    // end. Zero collapses the bar, and its clipping hides the label inside.
    if (useBackBar_) {
        backBarLabel_->setText(backBarTitle_);
        backBarLabel_->setTextColor(UIColorRadio::tnr_highlightTextColor());
        backBarHeight_ = kBackBarHeight;
    } else {
        backBarHeight_ = 0;
    }
    messageLabel_->setText(title());
    view()->setNeedsLayout();
}

void PartnerVC::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    activityIndicator_->startAnimating();
    if (request_) webView_->loadRequest(*request_);
}

void PartnerVC::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    const auto b = view()->bounds();
    const double top = view()->safeAreaInsets().top;
    backBar_->setFrame({0, top, b.size.width, backBarHeight_});
    backBarLabel_->setFrame({16, 0, b.size.width - 32, backBarHeight_});
    // Everything below the bar hangs from y. With a top inset of 44 and a bar of 49, y is 93: the
    // message starts at 133, the spinner at 223 and the button at 283. Without the bar each moves
    // up by 49.
    const double y = top + backBarHeight_;
    webView_->setFrame({0, y, b.size.width, b.size.height - y});
    messageLabel_->setFrame({24, y + 40, b.size.width - 48, 80});
    activityIndicator_->setFrame({b.size.width / 2 - 20, y + 130, 40, 40});
    closeButton_->setFrame({b.size.width / 2 - 60, y + 190, 120, 44});
}

void PartnerVC::closeButtonAction() {
    // Pushed by a detail page: back to it; presented: dismissed.
    if (auto* nav = navigationController();
        nav && nav->viewControllers().size() > 1 && nav->topViewController() == this) {
        nav->popViewController(true);
        return;
    }
    dismissViewControllerAnimated(true);
}

}  // namespace tunora
