#pragma once
// The in-app browser sheet. On the desktop the page opens in the desktop browser when the
// controller appears; the sheet stays and says so (or why it could not open, with the
// address to copy) until the person closes it with Done, Escape or a swipe.
#include <memory>

#include "foundation/URL.h"
#include "ui/ViewController.h"
#include "ui/WebView.h"

namespace ui {

class Button;
class Label;
class SafariViewController;

class SafariViewControllerDelegate {
public:
    virtual ~SafariViewControllerDelegate() = default;
    virtual void didCompleteInitialLoad(SafariViewController&, bool /*success*/) {}
    // The sheet went away.
    virtual void safariViewControllerDidFinish(SafariViewController&) {}
};

class SafariViewController : public ViewController, private WebViewNavigationDelegate {
public:
    using Ptr = std::shared_ptr<SafariViewController>;
    static Ptr create(const foundation::URL& url) {
        return std::make_shared<SafariViewController>(url);
    }
    explicit SafariViewController(foundation::URL url);
    ~SafariViewController() override;
    const char* className() const override { return "SafariViewController"; }

    const foundation::URL& URL() const { return url_; }
    // Not owned.
    SafariViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(SafariViewControllerDelegate* d) { delegate_ = d; }
    // Whether the page was handed to the browser.
    bool didOpen() const { return opened_; }
    // The page's view, which tells where the page went.
    WebView* webView() const { return webView_.get(); }
    // The Done button closes the sheet (tests call it).
    void done();

protected:
    void loadView() override;
    void viewDidLayoutSubviews() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    void didFinishNavigation(WebView&, const Navigation&) override;
    void didFailProvisionalNavigation(WebView&, const Navigation&,
                                      const foundation::Error&) override;
    void loaded(bool success);

    foundation::URL url_;
    SafariViewControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<WebView> webView_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> doneButton_;
    bool opened_ = false, shown_ = false, reported_ = false, finished_ = false;
};

}  // namespace ui
