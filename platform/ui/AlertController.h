#pragma once
// Alerts and action sheets: a title, a message and actions (default, cancel, destructive),
// presented with present(). An action dismisses the alert and then runs its handler.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/ViewController.h"

namespace ui {

class AlertController;
class Button;
class TextField;

enum class AlertControllerStyle { ActionSheet, Alert };
enum class AlertActionStyle { Default, Cancel, Destructive };

class AlertAction : public std::enable_shared_from_this<AlertAction> {
public:
    using Ptr = std::shared_ptr<AlertAction>;
    using Handler = std::function<void(AlertAction&)>;
    static Ptr create(std::string title, AlertActionStyle style, Handler handler = {}) {
        return std::make_shared<AlertAction>(std::move(title), style, std::move(handler));
    }
    AlertAction(std::string title, AlertActionStyle style, Handler handler)
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

    const std::string& title() const { return title_; }
    AlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    // The person picks it (tests call it directly): the alert it belongs to is dismissed,
    // then the handler runs. Nothing when disabled.
    void trigger();

private:
    friend class AlertController;
    std::string title_;
    AlertActionStyle style_;
    Handler handler_;
    bool enabled_ = true;
    AlertController* alert_ = nullptr;
};

class AlertController : public ViewController {
public:
    using Ptr = std::shared_ptr<AlertController>;
    static Ptr create(std::optional<std::string> title, std::optional<std::string> message,
                      AlertControllerStyle style) {
        return std::make_shared<AlertController>(std::move(title), std::move(message), style);
    }
    AlertController(std::optional<std::string> title, std::optional<std::string> message,
                    AlertControllerStyle style);
    ~AlertController() override;
    const char* className() const override { return "AlertController"; }

    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message) { message_ = std::move(message); }
    AlertControllerStyle preferredStyle() const { return style_; }
    // A second cancel action is refused (logged).
    void addAction(const AlertAction::Ptr& action);
    const std::vector<AlertAction::Ptr>& actions() const { return actions_; }
    // Drawn bold (alerts).
    AlertAction* preferredAction() const { return preferred_; }
    void setPreferredAction(AlertAction* action) { preferred_ = action; }
    // The buttons in display order (cancel last in sheets); built with the view.
    const std::vector<std::shared_ptr<Button>>& actionButtons() const { return buttons_; }

    // Text fields of an alert (not of action sheets: refused, logged), shown under the
    // message in the order added; `configure` runs at once.
    void addTextFieldWithConfigurationHandler(std::function<void(TextField&)> configure = {});
    const std::vector<std::shared_ptr<TextField>>& textFields() const { return textFields_; }

    // Width of an alert's card.
    static constexpr double kAlertWidth = 270;

protected:
    void loadView() override;

private:
    friend class AlertAction;
    void actionTriggered(AlertAction& action);
    std::vector<AlertAction::Ptr> displayOrder() const;
    // Two alert buttons share a row only when both titles fit in half the card.
    bool buttonsSideBySide() const;

    std::optional<std::string> message_;
    AlertControllerStyle style_;
    std::vector<AlertAction::Ptr> actions_;
    AlertAction* preferred_ = nullptr;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::shared_ptr<View> cancelCard_;
    std::vector<std::shared_ptr<TextField>> textFields_;
};

}  // namespace ui
