#pragma once
// The consent platform's privacy manager: one switch per category (vendors listed under
// the categories they need), accept all, reject all, save the choice, or go back.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "ui/ViewController.h"

namespace ui {
class Button;
class Switch;
}  // namespace ui

namespace services {

class ConsentManager;

class PrivacyManagerViewController : public ui::ViewController {
public:
    PrivacyManagerViewController(foundation::Value message,
                                 std::vector<std::string> acceptedCategories,
                                 std::weak_ptr<ConsentManager> manager);
    const char* className() const override { return "PrivacyManagerViewController"; }

    // The switch of a category, null for an unknown one.
    std::shared_ptr<ui::Switch> switchForCategory(const std::string& categoryId) const;
    std::shared_ptr<ui::Button> saveButton() const { return save_; }
    std::shared_ptr<ui::Button> acceptAllButton() const { return accept_; }
    std::shared_ptr<ui::Button> rejectAllButton() const { return reject_; }
    std::shared_ptr<ui::Button> cancelButton() const { return cancel_; }

protected:
    void loadView() override;

private:
    foundation::Value message_;
    std::vector<std::string> accepted_;
    std::weak_ptr<ConsentManager> manager_;
    std::map<std::string, std::shared_ptr<ui::Switch>> switches_;
    std::shared_ptr<ui::Button> save_, accept_, reject_, cancel_;
};

}  // namespace services
