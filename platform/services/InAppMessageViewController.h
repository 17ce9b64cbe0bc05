#pragma once
// The default in-app message screen: a card with the title, the body, the campaign's
// buttons and a close button.
#include <functional>
#include <memory>
#include <vector>

#include "services/InAppMessage.h"
#include "ui/ViewController.h"

namespace ui {
class Button;
}

namespace services {

class InAppMessageViewController : public ui::ViewController {
public:
    using Completion = std::function<void(InAppMessageResolution)>;
    InAppMessageViewController(InAppMessage message, Completion completion);
    const char* className() const override { return "InAppMessageViewController"; }

    const std::vector<std::shared_ptr<ui::Button>>& buttons() const { return buttons_; }
    std::shared_ptr<ui::Button> closeButton() const { return close_; }

protected:
    void loadView() override;

private:
    void finish(InAppMessageResolution resolution);
    InAppMessage message_;
    Completion completion_;
    std::vector<std::shared_ptr<ui::Button>> buttons_;
    std::shared_ptr<ui::Button> close_;
};

}  // namespace services
