#pragma once
// A partner's web page inside the application. The view layer's web view has no engine: an
// allowed load ends in the desktop browser, so the screen shows the partner's name and says
// where the page opened. Followed links that lead away from the brand's own hosts, or ask
// for it, go to the desktop browser and are cancelled here.
#include <memory>
#include <optional>
#include <string>

#include "foundation/URL.h"
#include "ui/ViewController.h"
#include "ui/WebView.h"

namespace ui {
class ActivityIndicatorView;
class Button;
class Label;
class View;
}  // namespace ui

namespace tunora {

class PartnerVC : public ui::ViewController, public ui::WebViewNavigationDelegate {
public:
    using Ptr = std::shared_ptr<PartnerVC>;
    static constexpr const char* kStoryboard = "Radio";
    static constexpr const char* kScene = "PartnerVC";
    static constexpr double kBackBarHeight = 49;

    PartnerVC();
    ~PartnerVC() override;
    const char* className() const override { return "PartnerVC"; }

    const std::optional<foundation::URL>& request() const { return request_; }
    void setRequest(std::optional<foundation::URL> request) { request_ = std::move(request); }
    bool useBackBar() const { return useBackBar_; }
    void setUseBackBar(bool use) { useBackBar_ = use; }
    const std::string& backBarTitle() const { return backBarTitle_; }
    void setBackBarTitle(std::string title) { backBarTitle_ = std::move(title); }

    // The brand's own web hosts: "<name>.tunora.<one label>" (not "a.tunora.evil.example").
    static bool isBrandHost(std::string_view host);
    // Whether a navigation stays in the page; one that does not is handed to the desktop.
    static ui::NavigationActionPolicy policyForNavigationAction(const ui::NavigationAction& action);

    void closeButtonAction();
    ui::WebView& webView() const { return *webView_; }
    ui::ActivityIndicatorView& activityIndicator() const { return *activityIndicator_; }
    ui::View& backBar() const { return *backBar_; }
    ui::Label& messageLabel() const { return *messageLabel_; }
    ui::Button& closeButton() const { return *closeButton_; }

    void decidePolicyForNavigationAction(
        ui::WebView&, const ui::NavigationAction& action,
        std::function<void(ui::NavigationActionPolicy)> decide) override;
    void didFinishNavigation(ui::WebView&, const ui::Navigation&) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    std::optional<foundation::URL> request_;
    bool useBackBar_ = false;
    std::string backBarTitle_;
    double backBarHeight_ = 0;
    std::shared_ptr<ui::WebView> webView_;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<ui::View> backBar_;
    std::shared_ptr<ui::Label> backBarLabel_, messageLabel_;
    std::shared_ptr<ui::Button> closeButton_;
};

}  // namespace tunora
