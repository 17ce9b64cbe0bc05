#pragma once
// The card of a big feedback toast: background image, icon, message, an optional second
// line, the go-to button and a close button that hides the toast it is shown in.
#include <memory>
#include <string>

#include "toolkit/AppFeedback.h"
#include "ui/View.h"

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

namespace tunora {

class FeedbackCard : public ui::View, public ToastHostReceiver {
public:
    explicit FeedbackCard(bool hasAdditionalLabel);
    ~FeedbackCard() override;
    const char* className() const override { return "FeedbackCard"; }

    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<ui::ImageView>& feedbackIcon() const { return feedbackIcon_; }
    const std::shared_ptr<ui::Label>& feedbackLabel() const { return feedbackLabel_; }
    // Only the podcast and push cards have it.
    const std::shared_ptr<ui::Label>& additionalLabel() const { return additionalLabel_; }
    const std::shared_ptr<ui::Button>& gotoButton() const { return gotoButton_; }
    const std::shared_ptr<ui::ImageView>& feedbackBackground() const { return feedbackBackground_; }
    std::shared_ptr<ui::View> viewForToast() const { return viewForToast_.lock(); }
    void setViewForToast(std::shared_ptr<ui::View> view) override { viewForToast_ = view; }
    const std::string& analyticsCloseButtonName() const { return analyticsCloseButtonName_; }
    void setAnalyticsCloseButtonName(std::string name) {
        analyticsCloseButtonName_ = std::move(name);
    }

    // The close button's action: reports the tap and hides the current toast of the host.
    void closeToast();
    void layoutSubviews() override;

    static constexpr double kWidth = 300;
    static constexpr double kHeight = 340;

private:
    std::shared_ptr<ui::Button> closeButton_, gotoButton_;
    std::shared_ptr<ui::ImageView> feedbackIcon_, feedbackBackground_;
    std::shared_ptr<ui::Label> feedbackLabel_, additionalLabel_;
    std::weak_ptr<ui::View> viewForToast_;
    std::string analyticsCloseButtonName_;
};

}  // namespace tunora
