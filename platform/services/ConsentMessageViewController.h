#pragma once
// The consent platform's first layer: what is asked, and accept all, reject all or the
// settings (privacy manager).
#include <memory>

#include "foundation/Value.h"
#include "ui/ViewController.h"

namespace ui {
class Button;
}

namespace services {

class ConsentManager;

class ConsentMessageViewController : public ui::ViewController {
public:
    ConsentMessageViewController(foundation::Value message, std::weak_ptr<ConsentManager> manager);
    const char* className() const override { return "ConsentMessageViewController"; }

    std::shared_ptr<ui::Button> acceptAllButton() const { return accept_; }
    std::shared_ptr<ui::Button> rejectAllButton() const { return reject_; }
    std::shared_ptr<ui::Button> settingsButton() const { return settings_; }

protected:
    void loadView() override;

private:
    foundation::Value message_;
    std::weak_ptr<ConsentManager> manager_;
    std::shared_ptr<ui::Button> accept_, reject_, settings_;
};

}  // namespace services
