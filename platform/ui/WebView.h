#pragma once
// A web page model. There is no engine inside: a load asks the navigation delegate for a
// policy and, when allowed, shows the page in the desktop browser (through the
// application's launcher); the delegate then hears that the navigation finished or failed.
// The view itself says where the page went: opened in the browser, or why it could not be,
// with its address and a button that copies it.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Result.h"
#include "foundation/URL.h"
#include "ui/View.h"

namespace ui {

class Button;
class Label;
class WebView;

enum class NavigationType { LinkActivated, FormSubmitted, BackForward, Reload, Other };
enum class NavigationActionPolicy { Cancel, Allow };

struct NavigationAction {
    foundation::URL url;
    NavigationType navigationType = NavigationType::Other;
};

// One load; the delegate callbacks name it.
struct Navigation {
    long identifier = 0;
};

class WebViewNavigationDelegate {
public:
    virtual ~WebViewNavigationDelegate() = default;
    // Call `decide` (now or later) once; the default allows.
    virtual void decidePolicyForNavigationAction(
        WebView&, const NavigationAction&, std::function<void(NavigationActionPolicy)> decide) {
        decide(NavigationActionPolicy::Allow);
    }
    virtual void didFinishNavigation(WebView&, const Navigation&) {}
    virtual void didFailNavigation(WebView&, const Navigation&, const foundation::Error&) {}
    // A load that failed before anything of it was shown (a scheme that is not opened, a
    // browser that did not start).
    virtual void didFailProvisionalNavigation(WebView&, const Navigation&,
                                              const foundation::Error&) {}
};

class WebView : public View {
public:
    using Ptr = std::shared_ptr<WebView>;
    static Ptr create(const Rect& frame = {}) { return std::make_shared<WebView>(frame); }
    explicit WebView(const Rect& frame = {});
    ~WebView() override;
    const char* className() const override { return "WebView"; }

    // Starts a load; the policy question comes on a later turn of the main run loop.
    Navigation loadRequest(const foundation::URL& url);
    // What a tap on a link of the shown content does: a navigation of type LinkActivated,
    // put to the delegate like a load.
    Navigation activateLink(const foundation::URL& url);
    // The URL of the last load the delegate allowed.
    const std::optional<foundation::URL>& url() const { return url_; }
    bool isLoading() const { return loading_; }
    // Stops waiting for the pending load (no callbacks follow).
    void stopLoading();
    // What the view says of the last load: empty before one ended.
    std::string outcomeText() const;
    // Copies the shown address to the clipboard (the copy button); whether the clipboard took it.
    bool copyAddress();

    const std::optional<std::string>& customUserAgent() const { return userAgent_; }
    void setCustomUserAgent(std::optional<std::string> agent) { userAgent_ = std::move(agent); }

    // Not owned.
    WebViewNavigationDelegate* navigationDelegate() const { return delegate_; }
    void setNavigationDelegate(WebViewNavigationDelegate* d) { delegate_ = d; }

    // Error domain of failed navigations; codes below.
    static constexpr const char* kErrorDomain = "WebViewError";
    static constexpr long kErrorUnsupportedURL = 1;
    static constexpr long kErrorCannotOpen = 2;

    void layoutSubviews() override;

private:
    Navigation startNavigation(const foundation::URL& url, NavigationType type);
    void decided(long id, const foundation::URL& url, NavigationActionPolicy policy);
    // Shows where the page went: opened, or not with `reason`.
    void showOutcome(const foundation::URL& url, bool opened, const std::string& reason);
    std::shared_ptr<View> notice_;
    std::shared_ptr<Label> statusLabel_, reasonLabel_, addressLabel_, copiedLabel_;
    std::shared_ptr<Button> copyButton_;
    std::string shownAddress_;
    std::optional<foundation::URL> url_;
    std::optional<std::string> userAgent_;
    WebViewNavigationDelegate* delegate_ = nullptr;
    bool loading_ = false;
    long nextId_ = 0, pendingId_ = 0;
};

}  // namespace ui
