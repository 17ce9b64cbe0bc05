#include "services/CastButton.h"

#include "services/CastContext.h"
#include "ui/Image.h"

namespace services {

std::shared_ptr<CastButton> CastButton::create(CastContext& context) {
    auto button = std::make_shared<CastButton>(context);
    std::weak_ptr<CastButton> weak = button;
    button->token_ = foundation::NotificationCenter::defaultCenter().addObserver(
        CastStateDidChangeNotification, &context, foundation::NotificationCenter::Delivery::PostingThread,
        [weak](const foundation::Notification&) {
            if (auto b = weak.lock()) b->update();
        });
    button->addTarget(button.get(), ui::ControlEventTouchUpInside, [weak](ui::Control&, unsigned) {
        if (auto b = weak.lock()) b->toggle();
    });
    button->update();
    return button;
}

CastButton::CastButton(CastContext& context) : ui::Button(ui::ButtonType::Custom), context_(context) {
    if (auto icon = ui::Image::systemImageNamed("tv")) setImage(icon);
    else setTitle(std::string("Cast"));
}

CastButton::~CastButton() { foundation::NotificationCenter::defaultCenter().removeObserver(token_); }

void CastButton::update() {
    const CastState state = context_.castState();
    setHidden(state == CastState::NoDevicesAvailable);
    setSelected(state == CastState::Connected);
}

void CastButton::toggle() {
    auto& manager = context_.sessionManager();
    if (manager.hasConnectedCastSession()) {
        manager.endSessionAndStopCasting(true);
    } else if (!context_.devices().empty()) {
        manager.startSessionWithDevice(context_.devices().front());
    }
}

}  // namespace services
