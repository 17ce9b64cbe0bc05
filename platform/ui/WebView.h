#pragma once
// A web page model. There is no engine inside: a load asks the navigation delegate for a
// policy and, when allowed, shows the page in the desktop browser (through the
// application's launcher); the delegate then hears that the navigation finished or failed.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Result.h"
#include "foundation/URL.h"
#include "ui/View.h"

namespace ui {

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

    const std::optional<std::string>& customUserAgent() const { return userAgent_; }
    void setCustomUserAgent(std::optional<std::string> agent) { userAgent_ = std::move(agent); }

    // Not owned.
    WebViewNavigationDelegate* navigationDelegate() const { return delegate_; }
    void setNavigationDelegate(WebViewNavigationDelegate* d) { delegate_ = d; }

    // Error domain of failed navigations; codes below.
    static constexpr const char* kErrorDomain = "WebViewError";
    static constexpr long kErrorUnsupportedURL = 1;
    static constexpr long kErrorCannotOpen = 2;

private:
    Navigation startNavigation(const foundation::URL& url, NavigationType type);
    void decided(long id, const foundation::URL& url, NavigationActionPolicy policy);
    std::optional<foundation::URL> url_;
    std::optional<std::string> userAgent_;
    WebViewNavigationDelegate* delegate_ = nullptr;
    bool loading_ = false;
    long nextId_ = 0, pendingId_ = 0;
};

}  // namespace ui
