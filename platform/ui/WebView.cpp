#include "ui/WebView.h"

#include <cctype>

#include "foundation/RunLoop.h"
#include "ui/Application.h"

namespace ui {

WebView::WebView(const Rect& frame) : View(frame) {}

WebView::~WebView() = default;

Navigation WebView::loadRequest(const foundation::URL& url) {
    return startNavigation(url, NavigationType::Other);
}

Navigation WebView::activateLink(const foundation::URL& url) {
    return startNavigation(url, NavigationType::LinkActivated);
}

Navigation WebView::startNavigation(const foundation::URL& url, NavigationType type) {
    long id = ++nextId_;
    pendingId_ = id;
    loading_ = true;
    std::weak_ptr<View> weak = std::static_pointer_cast<View>(shared_from_this());
    foundation::RunLoop::main().async([weak, id, url, type] {
        auto self = std::static_pointer_cast<WebView>(weak.lock());
        if (!self || self->pendingId_ != id) return;
        NavigationAction action{url, type};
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
    if (pendingId_ != id) return;
    pendingId_ = 0;
    loading_ = false;
    if (policy == NavigationActionPolicy::Cancel) return;
    url_ = url;
    std::string scheme = url.scheme();
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Navigation nav{id};
    if (scheme != "http" && scheme != "https") {
        if (delegate_)
            delegate_->didFailProvisionalNavigation(
                *this, nav, {kErrorDomain, kErrorUnsupportedURL, "unsupported URL " + scheme});
        return;
    }
    if (Application::shared().openOnDesktop(url)) {
        if (delegate_) delegate_->didFinishNavigation(*this, nav);
    } else if (delegate_) {
        delegate_->didFailProvisionalNavigation(
            *this, nav, {kErrorDomain, kErrorCannotOpen, "the browser did not start"});
    }
}

}  // namespace ui
