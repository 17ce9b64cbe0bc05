/*
 * Builds and lays out the content of a toast card and handles its close button. The constructor
 * creates the subviews, the second label only on request, so code using additionalLabel_ must test
 * it for null. layoutSubviews derives the positions from the current bounds and the measured text
 * heights. A tap on the close button runs closeToast, which logs the tap and then hides the toast
 * through the weakly held host view.
 */
#include "toolkit/FeedbackCard.h"

#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/ToastCenter.h"

namespace tunora {

FeedbackCard::FeedbackCard(bool hasAdditionalLabel)
    : ui::View({0, 0, kWidth, kHeight}),
      closeButton_(std::make_shared<ui::Button>(ui::ButtonType::Custom)),
      gotoButton_(std::make_shared<ui::Button>(ui::ButtonType::Custom)),
      feedbackIcon_(std::make_shared<ui::ImageView>()),
      feedbackBackground_(std::make_shared<ui::ImageView>()),
      feedbackLabel_(std::make_shared<ui::Label>()) {
    feedbackBackground_->setContentMode(ui::ContentMode::ScaleAspectFill);
    feedbackBackground_->setBackgroundColor(UIColorRadio::grey100FixColor());
    // Added before the icon, texts and buttons, so that they are drawn over it.
    addSubview(feedbackBackground_);
    feedbackIcon_->setContentMode(ui::ContentMode::ScaleAspectFit);
    addSubview(feedbackIcon_);
    feedbackLabel_->setNumberOfLines(0);
    feedbackLabel_->setTextAlignment(ui::TextAlignment::Center);
    feedbackLabel_->setFont(UIFontRadio::tnr_headerTextFont());
    feedbackLabel_->setTextColor(ui::Color::white());
    addSubview(feedbackLabel_);
    if (hasAdditionalLabel) {
        additionalLabel_ = std::make_shared<ui::Label>();
        additionalLabel_->setNumberOfLines(0);
        additionalLabel_->setTextAlignment(ui::TextAlignment::Center);
        additionalLabel_->setFont(UIFontRadio::tnr_bodyTextFont());
        additionalLabel_->setTextColor(ui::Color::white(0.85));
        addSubview(additionalLabel_);
    }
    gotoButton_->setBackgroundColor(UIColorRadio::radioGreenColor());
    gotoButton_->setTitleColor(ui::Color::white());
    gotoButton_->titleLabel()->setFont(UIFontRadio::tnr_bodyTextFontBold());
    // The go-to button leaves its touches to the toast: a tap anywhere opens the list.
    gotoButton_->setUserInteractionEnabled(false);
    addSubview(gotoButton_);
    closeButton_->setTitle("\u2715");
    closeButton_->setTitleColor(ui::Color::white());
    // The handler keeps a bare pointer to the card, so it must not run after the card is
    // destroyed.
    closeButton_->addTarget(this, ui::ControlEventTouchUpInside,
                            [this](ui::Control&, unsigned) { closeToast(); });
    addSubview(closeButton_);
}

FeedbackCard::~FeedbackCard() = default;

void FeedbackCard::layoutSubviews() {
    ui::View::layoutSubviews();
    const ui::Rect b = bounds();
    feedbackBackground_->setFrame(b);
    closeButton_->setFrame({b.width() - 44, 0, 44, 44});
    feedbackIcon_->setFrame({b.midX() - 32, 36, 64, 64});
    const double textWidth = b.width() - 40;
    const ui::Size message = feedbackLabel_->sizeThatFits({textWidth, 200});
    feedbackLabel_->setFrame({20, 116, textWidth, message.height});
    // The second line starts 12 points below the message: a message 40 points high puts it at 116
    // + 40 + 12 = 168.
    double y = 116 + message.height + 12;
    if (additionalLabel_) {
        const ui::Size extra = additionalLabel_->sizeThatFits({textWidth, 200});
        additionalLabel_->setFrame({20, y, textWidth, extra.height});
    }
    // Placed from the bottom edge, whatever the text heights: in a card 340 high it spans 272 to
    // 316.
    gotoButton_->setFrame({30, b.height() - 68, b.width() - 60, 44});
}

void FeedbackCard::closeToast() {
    AppFeedback& feedback = AppFeedback::sharedInstance();
    feedback.logTapButtonName(analyticsCloseButtonName_, "pop_up_close",
                              feedback.usedAnalyticsScreen());
    // The lock keeps the host alive during the call. With no host set, or one already gone, the
    // tap is still logged but nothing is hidden.
    if (auto host = viewForToast()) ui::ToastCenter::hideToast(*host);
}

}  // namespace tunora
