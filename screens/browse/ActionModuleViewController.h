#pragma once
// The call-to-action block embedded by the library pages and the alarm's station selector:
// an icon, a headline, a body text and up to two buttons wired to the embedding screen.
// Each button's target is held weakly: the embedding screen owns this module, so a strong
// target would keep every screen that ever showed one alive. An action whose target is gone
// does nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/ViewController.h"

namespace ui {
class Button;
class Image;
class ImageView;
class Label;
class LayoutConstraint;
class StackView;
class View;
}  // namespace ui

namespace tunora {

class ActionModuleViewController : public ui::ViewController {
public:
    using Ptr = std::shared_ptr<ActionModuleViewController>;
    using Target = std::weak_ptr<const void>;
    // Runs the embedding screen's action; called only while the target lives.
    using Selector = std::function<void()>;
    static constexpr const char* kScene = "ActionModuleViewController";
    static constexpr const char* kWelcomeModuleKey = "TNRWelcomeModule";
    static constexpr const char* kModuleAction = "action_module";

    // A target and selector for `method` of `screen` (held weakly).
    template <class T>
    static std::pair<Target, Selector> action(T& screen, void (T::*method)()) {
        std::weak_ptr<const void> target = screen.weak_from_this();
        return {target, [p = &screen, method] { (p->*method)(); }};
    }

    ActionModuleViewController();
    const char* className() const override { return "ActionModuleViewController"; }

    // Stores the values as they are (any may be empty); shown at the next appearance.
    void setupWithIconImg(std::shared_ptr<ui::Image> iconImg,
                          std::optional<std::string> firstString,
                          std::optional<std::string> secondString,
                          std::optional<std::string> firstBtnTitle, Target firstBtnTarget,
                          Selector firstBtnSelector, std::optional<std::string> secondBtnTitle,
                          Target secondBtnTarget, Selector secondBtnSelector);

    void activateController() {}
    void deactivateController() {}
    void showCloseButton();
    void closeButtonAction();
    void reportTouchOnButton(ui::Button& button);
    void updateLayout();

    const std::shared_ptr<ui::Image>& iconImg() const { return iconImg_; }
    const std::optional<std::string>& firstString() const { return firstString_; }
    const std::optional<std::string>& secondString() const { return secondString_; }
    const std::optional<std::string>& firstBtnTitle() const { return firstBtnTitle_; }
    const std::optional<std::string>& secondBtnTitle() const { return secondBtnTitle_; }
    const std::optional<std::string>& analyticsModule() const { return analyticsModule_; }
    void setAnalyticsModule(std::optional<std::string> v) { analyticsModule_ = std::move(v); }
    bool isPartOfSegmentedController() const { return isPartOfSegmentedController_; }
    void setIsPartOfSegmentedController(bool v) { isPartOfSegmentedController_ = v; }

    // Outlets.
    std::shared_ptr<ui::ImageView> iconImageView() const { return iconImageView_.lock(); }
    std::shared_ptr<ui::View> firstLabelContainer() const { return firstLabelContainer_.lock(); }
    std::shared_ptr<ui::Label> firstLabel() const { return firstLabel_.lock(); }
    std::shared_ptr<ui::View> secondLabelContainer() const { return secondLabelContainer_.lock(); }
    std::shared_ptr<ui::Label> secondLabel() const { return secondLabel_.lock(); }
    std::shared_ptr<ui::View> buttonContainer() const { return buttonContainer_.lock(); }
    std::shared_ptr<ui::StackView> buttonStack() const { return buttonStack_.lock(); }
    std::shared_ptr<ui::Button> firstBtn() const { return firstBtn_.lock(); }
    std::shared_ptr<ui::Button> secondBtn() const { return secondBtn_.lock(); }
    std::shared_ptr<ui::Button> closeButton() const { return closeButton_.lock(); }

    void didMoveToParentViewController(ui::ViewController* parent) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    void wire(ui::Button& button, const std::optional<std::string>& title, const Target& target,
              const Selector& selector);

    std::shared_ptr<ui::Image> iconImg_;
    std::optional<std::string> firstString_, secondString_, firstBtnTitle_, secondBtnTitle_;
    Target firstBtnTarget_, secondBtnTarget_;
    Selector firstBtnSelector_, secondBtnSelector_;
    std::optional<std::string> analyticsModule_;
    bool isPartOfSegmentedController_ = false;

    std::weak_ptr<ui::ImageView> iconImageView_;
    std::weak_ptr<ui::View> firstLabelContainer_, secondLabelContainer_, buttonContainer_;
    std::weak_ptr<ui::Label> firstLabel_, secondLabel_;
    std::weak_ptr<ui::StackView> buttonStack_;
    std::weak_ptr<ui::Button> firstBtn_, secondBtn_, closeButton_;
    // The container the view is pinned to (when it uses auto layout).
    const ui::View* pinnedTo_ = nullptr;
};

}  // namespace tunora
