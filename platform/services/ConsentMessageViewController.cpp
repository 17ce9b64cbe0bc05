/*
 * Builds the first-layer card from the message's texts and turns a tap on one of its three buttons
 * into a ConsentAction for the manager. The screen decides and stores nothing itself. It holds the
 * manager weakly, so a tap after the manager is gone does nothing.
 */
#include "services/ConsentMessageViewController.h"

#include "services/ConsentManager.h"
#include "services/internal/ScreenKit.h"

namespace services {

using namespace internal;


ConsentMessageViewController::ConsentMessageViewController(foundation::Value message,
                                                           std::weak_ptr<ConsentManager> manager)
    : message_(std::move(message)), manager_(std::move(manager)) {
    setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
    setModalInPresentation(true);
}

void ConsentMessageViewController::loadView() {
    auto card = std::make_shared<ColumnView>(12, ui::EdgeInsets{24, 22, 20, 22});
    card->addSubview(makeLabel(messageText(message_, "title", "Your privacy"), 20, true));
    card->addSubview(
        makeLabel(messageText(message_, "text", ""), 14, false, ui::Color::rgb255(72, 72, 76)));
    // The handlers capture plain this because this controller keeps the buttons; a shared_ptr
    // captured here would form a cycle. The strong pointer is made only at the tap, and it keeps
    // the controller alive while handleAction runs, even if that call drops the screen.
    auto act = [this](ConsentActionType type) {
        return [this, type] {
            auto self = std::static_pointer_cast<ui::ViewController>(shared_from_this());
            if (auto m = manager_.lock()) m->handleAction(ConsentAction{type, {}}, self);
        };
    };
    accept_ = makeButton(messageText(message_, "acceptAllLabel", "Accept all"), ButtonStyle::Filled,
                         act(ConsentActionType::AcceptAll));
    reject_ = makeButton(messageText(message_, "rejectAllLabel", "Reject all"), ButtonStyle::Outlined,
                         act(ConsentActionType::RejectAll));
    settings_ = makeButton(messageText(message_, "settingsLabel", "Settings"), ButtonStyle::Plain,
                           act(ConsentActionType::ShowPrivacyManager));
    for (ui::View::Ptr b :
         {ui::View::Ptr(accept_), ui::View::Ptr(reject_), ui::View::Ptr(settings_)})
        card->addSubview(b);
    setView(makeBackdrop(card, 340));
}

}  // namespace services
