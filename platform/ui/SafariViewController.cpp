/*
 * Shows a web address in a sheet with a title, a Done button and a web view. loadView() builds the
 * views, viewDidLayoutSubviews() places them, and the first viewDidAppear() starts the load. The
 * result comes back through the navigation delegate methods into loaded(). The end is reported
 * from viewDidDisappear(), and flags keep the load, its result and the end to one time each.
 */
#include "ui/SafariViewController.h"

#include <algorithm>

#include "foundation/Bundle.h"
#include "ui/Button.h"
#include "ui/Font.h"
#include "ui/Label.h"

namespace ui {

namespace {
constexpr const char* kDoneTitle = "Done";
constexpr double kBarHeight = 52;
}  // namespace

SafariViewController::SafariViewController(foundation::URL url) : url_(std::move(url)) {}

SafariViewController::~SafariViewController() {
    // The web view is shared and may outlive this controller, so it must not keep a pointer to it.
    if (webView_) webView_->setNavigationDelegate(nullptr);
}

void SafariViewController::loadView() {
    auto root = View::create({0, 0, 390, 844});
    root->setBackgroundColor(Color::systemBackground());
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::boldSystemFontOfSize(17));
    titleLabel_->setTextColor(Color::label());
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setLineBreakMode(LineBreakMode::ByTruncatingMiddle);
    // An address without a host shows in full.
    titleLabel_->setText(url_.host().value_or(url_.absoluteString()));
    root->addSubview(titleLabel_);
    doneButton_ = Button::create();
    doneButton_->setTitle(
        foundation::Bundle::mainBundle().localizedStringForKey(kDoneTitle, kDoneTitle));
    doneButton_->titleLabel()->setFont(Font::boldSystemFontOfSize(17));
    doneButton_->setTitleColor(Color::label());
    doneButton_->setAccessibilityIdentifier("SafariViewController.done");
    // A strong capture would make a cycle, as the controller owns the button that owns the
    // handler. shared_from_this() needs the controller to be held by a shared_ptr, as create()
    // does, before its view loads.
    std::weak_ptr<ViewController> weak =
        std::static_pointer_cast<ViewController>(shared_from_this());
    doneButton_->addTarget(nullptr, ControlEventTouchUpInside, [weak](Control&, unsigned) {
        if (auto self = std::static_pointer_cast<SafariViewController>(weak.lock())) self->done();
    });
    root->addSubview(doneButton_);
    webView_ = WebView::create();
    webView_->setNavigationDelegate(this);
    root->addSubview(webView_);
    setView(root);
}

void SafariViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    View* root = viewIfLoaded().get();
    if (!root) return;
    const Rect b = root->bounds();
    const double top = root->safeAreaInsets().top;
    // The button as wide as its title: "Done" and its translations are never cut.
    const double doneWidth = doneButton_->titleLabel()->sizeThatFits({b.width(), 100}).width + 32;
    doneButton_->setFrame({b.width() - doneWidth, top, doneWidth, kBarHeight});
    // The same margin on both sides keeps the title centred. At a width of 390 with a "Done" 40
    // wide, the button takes 72, side is 80 and the title gets 230.
    const double side = doneWidth + 8;
    titleLabel_->setFrame({side, top, std::max(0.0, b.width() - 2 * side), kBarHeight});
    webView_->setFrame(
        {0, top + kBarHeight, b.width(), std::max(0.0, b.height() - top - kBarHeight)});
}

void SafariViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // The view can appear more than once, but the page is loaded only the first time.
    if (shown_) return;
    shown_ = true;
    webView_->loadRequest(url_);
}

void SafariViewController::didFinishNavigation(WebView&, const Navigation&) { loaded(true); }

void SafariViewController::didFailProvisionalNavigation(WebView&, const Navigation&,
                                                        const foundation::Error&) {
    loaded(false);
}

void SafariViewController::loaded(bool success) {
    // Only the first result counts; later navigations change neither didOpen() nor reach the
    // delegate.
    if (reported_) return;
    reported_ = true;
    opened_ = success;
    if (delegate_) delegate_->didCompleteInitialLoad(*this, success);
}

void SafariViewController::done() {
    // Without a presenter there is nothing to dismiss.
    if (!presentingViewController()) return;
    dismissViewControllerAnimated(true);
}

// While a presenting controller remains, the sheet is not gone and nothing is reported. done()
// relies on this method to tell the delegate.
void SafariViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // Gone however it went (Done, Escape, a swipe, a route closing what is presented).
    if (finished_ || presentingViewController()) return;
    // Set before the delegate is called, so a call back into this method cannot report twice.
    finished_ = true;
    if (delegate_) delegate_->safariViewControllerDidFinish(*this);
}

}  // namespace ui
