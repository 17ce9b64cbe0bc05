/*
 * Builds the default message card and reports how the user left it. Each button's tap goes through
 * finish(), which hands one resolution to the completion given at construction and takes the
 * screen down first.
 */
#include "services/InAppMessageViewController.h"

#include "services/internal/ScreenKit.h"

namespace services {

using namespace internal;

InAppMessageViewController::InAppMessageViewController(InAppMessage message, Completion completion)
    : message_(std::move(message)), completion_(std::move(completion)) {
    setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
}

void InAppMessageViewController::loadView() {
    auto card = std::make_shared<ColumnView>(12, ui::EdgeInsets{24, 22, 20, 22});
    if (!message_.title.empty()) card->addSubview(makeLabel(message_.title, 20, true));
    if (!message_.body.empty())
        card->addSubview(makeLabel(message_.body, 15, false, ui::Color::rgb255(72, 72, 76)));
    // Only the first button is filled, which marks it as the main choice; the order is the
    // campaign's.
    bool first = true;
    for (const auto& info : message_.buttons) {
        auto button =
            makeButton(info.label, first ? ButtonStyle::Filled : ButtonStyle::Outlined,
                       [this, info] { finish(InAppMessageResolution::buttonClick(info)); });
        first = false;
        buttons_.push_back(button);
        card->addSubview(button);
    }
    close_ = makeButton("Close", ButtonStyle::Plain,
                        [this] { finish(InAppMessageResolution::userDismissed()); });
    card->addSubview(close_);
    setView(makeBackdrop(card, 320));
}

void InAppMessageViewController::finish(InAppMessageResolution resolution) {
    // Taking the completion out of the member makes this run once: a second tap finds it empty and
    // returns, so a message cannot be resolved twice.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (!completion) return;
    // Dismissing lets go of this screen (its presenter owned it): held until done here.
    auto self = shared_from_this();
    // Dismissal comes before the completion, so this card is no longer being presented when the
    // receiver reacts, for example by showing the next message.
    if (presentingViewController()) dismissViewControllerAnimated(false);
    completion(std::move(resolution));
}

}  // namespace services
