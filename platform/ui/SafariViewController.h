#pragma once
// The in-app browser sheet. On the desktop the page opens in the desktop browser when the
// controller appears; the sheet then dismisses itself, so the person is back where they were.
#include <memory>

#include "foundation/URL.h"
#include "ui/ViewController.h"

namespace ui {

class SafariViewController;

class SafariViewControllerDelegate {
public:
    virtual ~SafariViewControllerDelegate() = default;
    virtual void didCompleteInitialLoad(SafariViewController&, bool /*success*/) {}
    // The sheet went away.
    virtual void safariViewControllerDidFinish(SafariViewController&) {}
};

class SafariViewController : public ViewController {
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

protected:
    void viewDidAppear(bool animated) override;

private:
    foundation::URL url_;
    SafariViewControllerDelegate* delegate_ = nullptr;
    bool opened_ = false, shown_ = false;
};

}  // namespace ui
