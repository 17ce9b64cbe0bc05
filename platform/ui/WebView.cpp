/*
 * Turns a load into a policy question, a hand-over to the desktop browser and a notice that tells
 * the outcome. startNavigation issues an id and defers the question to the main run loop; the
 * answer reaches decided, which opens the address or refuses it, updates the notice through
 * showOutcome and then tells the delegate. A single pending id links these steps, so a newer load
 * or stopLoading makes older answers void. The notice is built at the first outcome and reused
 * afterwards.
 */
#include "ui/WebView.h"

#include <algorithm>
#include <cctype>

#include "foundation/Bundle.h"
#include "foundation/RunLoop.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Font.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/Pasteboard.h"

namespace ui {

namespace {
// The notice's texts, English unless the application's strings table translates them.
std::string webViewText(const char* english) {
    // The English text is itself the lookup key, so rewording one of the constants below also
    // changes the key its translation is found under.
    return foundation::Bundle::mainBundle().localizedStringForKey(english, english);
}

constexpr const char* kOpenedInBrowser = "The page opened in your browser.";
constexpr const char* kNotOpened = "The page could not be opened.";
constexpr const char* kNotAWebPage = "This address is not a web page.";
constexpr const char* kNoBrowser = "No browser started on this computer.";
constexpr const char* kCopyAddress = "Copy address";
constexpr const char* kAddressCopied = "Address copied.";
constexpr const char* kNothingCopied = "Nothing was copied: the clipboard did not take it.";
constexpr double kNoticeMargin = 24;
}  // namespace

WebView::WebView(const Rect& frame) : View(frame) {}

WebView::~WebView() = default;

Navigation WebView::loadRequest(const foundation::URL& url) {
    return startNavigation(url, NavigationType::Other);
}

Navigation WebView::activateLink(const foundation::URL& url) {
    return startNavigation(url, NavigationType::LinkActivated);
}

Navigation WebView::startNavigation(const foundation::URL& url, NavigationType type) {
    // Ids start at 1, which leaves 0 free to mean that nothing is pending.
    long id = ++nextId_;
    pendingId_ = id;
    loading_ = true;
    // This needs the view to be owned by a shared_ptr already; shared_from_this throws otherwise.
    std::weak_ptr<View> weak = std::static_pointer_cast<View>(shared_from_this());
    // Deferring lets the caller receive the Navigation before the delegate hears of it. If loads 1
    // and 2 start in the same turn, the pending id is 2 when the first block runs, so load 1 ends
    // without a callback.
    foundation::RunLoop::main().async([weak, id, url, type] {
        auto self = std::static_pointer_cast<WebView>(weak.lock());
        if (!self || self->pendingId_ != id) return;
        NavigationAction action{url, type};
        // The delegate may keep this function and answer later. It holds the view weakly, so a
        // late answer does not prolong the view's life, and copies of it share one flag, so a
        // second answer does nothing.
        auto decide = [weak, id, url,
                       once = std::make_shared<bool>(false)](NavigationActionPolicy policy) {
            if (*once) return;
            *once = true;
            if (auto s = std::static_pointer_cast<WebView>(weak.lock()))
                s->decided(id, url, policy);
        };
        if (self->delegate_)
            self->delegate_->decidePolicyForNavigationAction(*self, action, decide);
        else
            decide(NavigationActionPolicy::Allow);
    });
    return {id};
}

void WebView::stopLoading() {
    pendingId_ = 0;
    loading_ = false;
}

void WebView::decided(long id, const foundation::URL& url, NavigationActionPolicy policy) {
    // An answer may arrive after stopLoading or a newer load; its id no longer matches and it is
    // dropped.
    if (pendingId_ != id) return;
    // The load is closed before any delegate callback below, so a callback that starts another
    // load does not have its new id overwritten here.
    pendingId_ = 0;
    loading_ = false;
    // A refusal leaves the URL, the notice and the delegate untouched.
    if (policy == NavigationActionPolicy::Cancel) return;
    url_ = url;
    std::string scheme = url.scheme();
    // Schemes compare without regard to case, so "HTTPS" passes. The cast matters because tolower
    // is undefined for negative char values.
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Navigation nav{id};
    if (scheme != "http" && scheme != "https") {
        // The notice changes before the delegate is told, so outcomeText already gives the new
        // result inside the callback.
        showOutcome(url, false, webViewText(kNotAWebPage));
        if (delegate_)
            delegate_->didFailProvisionalNavigation(
                *this, nav, {kErrorDomain, kErrorUnsupportedURL, "unsupported URL " + scheme});
        return;
    }
    if (Application::shared().openOnDesktop(url)) {
        showOutcome(url, true, {});
        if (delegate_) delegate_->didFinishNavigation(*this, nav);
    } else {
        showOutcome(url, false, webViewText(kNoBrowser));
        if (delegate_)
            delegate_->didFailProvisionalNavigation(
                *this, nav, {kErrorDomain, kErrorCannotOpen, "the browser did not start"});
    }
}

void WebView::showOutcome(const foundation::URL& url, bool opened, const std::string& reason) {
    if (!notice_) {
        notice_ = View::create();
        notice_->setAccessibilityIdentifier("WebView.notice");
        auto makeLabel = [&](const Font& font, Color color, const char* id) {
            auto label = std::make_shared<Label>();
            label->setFont(font);
            label->setTextColor(color);
            label->setTextAlignment(TextAlignment::Center);
            label->setNumberOfLines(0);
            label->setAccessibilityIdentifier(id);
            notice_->addSubview(label);
            return label;
        };
        statusLabel_ = makeLabel(Font::boldSystemFontOfSize(17), Color::label(), "WebView.status");
        reasonLabel_ =
            makeLabel(Font::systemFontOfSize(15), Color::secondaryLabel(), "WebView.reason");
        addressLabel_ =
            makeLabel(Font::systemFontOfSize(13), Color::secondaryLabel(), "WebView.address");
        // Addresses seldom contain spaces to break at, so a long one wraps at any character.
        addressLabel_->setLineBreakMode(LineBreakMode::ByCharWrapping);
        copyButton_ = Button::create();
        copyButton_->setTitle(webViewText(kCopyAddress));
        copyButton_->setTitleColor(Color::label());
        copyButton_->setBackgroundColor(
            Color::withDark(Color::white(0.9), Color::rgb255(58, 58, 60)));
        copyButton_->layer()->setCornerRadius(10);
        // The view owns the button through the notice; a strong capture here would form a cycle
        // that keeps both alive.
        std::weak_ptr<View> weak = std::static_pointer_cast<View>(shared_from_this());
        copyButton_->addTarget(nullptr, ControlEventTouchUpInside, [weak](Control&, unsigned) {
            if (auto self = std::static_pointer_cast<WebView>(weak.lock())) self->copyAddress();
        });
        notice_->addSubview(copyButton_);
        copiedLabel_ =
            makeLabel(Font::systemFontOfSize(13), Color::secondaryLabel(), "WebView.copied");
        addSubview(notice_);
    }
    shownAddress_ = url.absoluteString();
    statusLabel_->setText(webViewText(opened ? kOpenedInBrowser : kNotOpened));
    reasonLabel_->setText(reason);
    addressLabel_->setText(shownAddress_);
    // An earlier copy message spoke of the previous address, so it goes.
    copiedLabel_->setText({});
    setNeedsLayout();
}

std::string WebView::outcomeText() const {
    // The labels are created together, so testing one covers the others.
    if (!statusLabel_) return {};
    std::string text = statusLabel_->text();
    // A failure gives two lines, such as "The page could not be opened." and "No browser started
    // on this computer."; a success gives the status alone.
    if (!reasonLabel_->text().empty()) text += "\n" + reasonLabel_->text();
    return text;
}

bool WebView::copyAddress() {
    if (shownAddress_.empty()) return false;
    Pasteboard::general().setString(shownAddress_);
    // Asked after setString, since it reports on the latest copy.
    const bool copied = Pasteboard::general().lastCopyReachedDesktop();
    // Said copied only when the clipboard took it.
    copiedLabel_->setText(webViewText(copied ? kAddressCopied : kNothingCopied));
    setNeedsLayout();
    return copied;
}

// Stacks the notice's parts from y = 0, then centres the notice across the view and around a
// quarter of its height. In a view 800 high, a notice of 160 starts at 200 - 80 = 120; one of 400
// would start at 0 and is pushed down to the margin of 24.
void WebView::layoutSubviews() {
    View::layoutSubviews();
    if (!notice_) return;
    const Rect b = bounds();
    // The column is capped at 520 less both margins: a view 800 wide gives 472, one 300 wide gives
    // 252, and one under 48 gives 0.
    const double width = std::max(0.0, std::min(b.width(), 520.0) - 2 * kNoticeMargin);
    double y = 0;
    // An empty text yields height 0, so its label is hidden and takes no gap either; the parts
    // below move up.
    auto place = [&](const std::shared_ptr<View>& v, double height, double gap) {
        if (height <= 0) {
            v->setHidden(true);
            return;
        }
        v->setHidden(false);
        y += y > 0 ? gap : 0;
        v->setFrame({0, y, width, height});
        y += height;
    };
    auto fit = [&](const std::shared_ptr<Label>& l) {
        return l->text().empty() ? 0.0 : l->sizeThatFits({width, 10000}).height;
    };
    place(statusLabel_, fit(statusLabel_), 0);
    place(reasonLabel_, fit(reasonLabel_), 8);
    place(addressLabel_, fit(addressLabel_), 12);
    // The title gets 40 of extra width for padding, but the button never exceeds the column.
    const double buttonWidth =
        std::min(width, copyButton_->titleLabel()->sizeThatFits({width, 100}).width + 40);
    y += 20;
    copyButton_->setFrame({(width - buttonWidth) / 2, y, buttonWidth, 44});
    y += 44;
    place(copiedLabel_, fit(copiedLabel_), 12);
    // In the upper part of the page, where the eye starts.
    notice_->setFrame(
        {(b.width() - width) / 2, std::max(kNoticeMargin, b.height() * 0.25 - y / 2), width, y});
}

}  // namespace ui
