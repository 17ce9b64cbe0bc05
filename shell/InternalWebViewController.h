#pragma once
// One of the brand's pages (privacy policy, imprint, terms) in a web view, its address read
// from the remote-configuration mirror in user defaults. While it is on screen in-app
// messages are held back; they come back when it goes, however it goes.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/URL.h"
#include "ui/ViewController.h"
#include "ui/WebView.h"

namespace ui {
class ActivityIndicatorView;
class Button;
class Label;
}  // namespace ui

namespace tunora {

class InternalWebViewController : public ui::ViewController, public ui::WebViewNavigationDelegate {
public:
    using Ptr = std::shared_ptr<InternalWebViewController>;
    static constexpr const char* kScene = "InternalWebViewController";

    InternalWebViewController();
    ~InternalWebViewController() override;
    const char* className() const override { return "InternalWebViewController"; }

    // `key` is "privacy", "legal" or "tc"; loads the view, which starts the page.
    void setupWithTitle(std::string_view title, std::optional<std::string> key);
    void initLoading();
    void dismiss();
    void showLoadingState(bool loading);
    std::string analyticsScreenName() const { return "settings"; }

    bool showCloseButtonAndTitle() const { return showCloseButtonAndTitle_; }
    void setShowCloseButtonAndTitle(bool show) { showCloseButtonAndTitle_ = show; }
    const std::optional<foundation::URL>& currentURL() const { return currentURL_; }

    // Outlets.
    ui::WebView* webV() const { return webV_.lock().get(); }
    ui::ActivityIndicatorView* activityIndicator() const { return activityIndicator_.lock().get(); }
    ui::Button* dismissButton() const { return dismissButton_.lock().get(); }
    ui::Label* titleLabel() const { return titleLabel_.lock().get(); }

    // --- navigation delegate ---
    void decidePolicyForNavigationAction(
        ui::WebView&, const ui::NavigationAction& action,
        std::function<void(ui::NavigationActionPolicy)> decide) override;
    void didFinishNavigation(ui::WebView&, const ui::Navigation&) override;
    void didFailNavigation(ui::WebView&, const ui::Navigation&, const foundation::Error&) override;
    void didFailProvisionalNavigation(ui::WebView&, const ui::Navigation&,
                                      const foundation::Error&) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    std::weak_ptr<ui::WebView> webV_;
    std::weak_ptr<ui::ActivityIndicatorView> activityIndicator_;
    std::weak_ptr<ui::Button> dismissButton_;
    std::weak_ptr<ui::Label> titleLabel_;
    std::optional<foundation::URL> currentURL_;
    bool showCloseButtonAndTitle_ = false;
    bool pausedMessages_ = false;
};

}  // namespace tunora
