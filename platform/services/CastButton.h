#pragma once
// The cast button: hidden while no receiver is around; its icon and accessibility value
// tell whether a session is connecting or connected. A tap offers the receivers to choose
// from or, while casting, the receiver's name and a way to stop.
#include <memory>

#include "foundation/NotificationCenter.h"
#include "services/CastState.h"
#include "services/Device.h"
#include "ui/Button.h"

namespace ui {
class AlertController;
}

namespace services {

class CastContext;

class CastButton : public ui::Button {
public:
    static std::shared_ptr<CastButton> create(CastContext& context);
    explicit CastButton(CastContext& context);
    ~CastButton() override;
    const char* className() const override { return "CastButton"; }

    // Follows the context's cast state.
    void update();
    // What a tap does: the sheet of receivers, or while casting the one that stops it, from
    // the view controller the button is shown by. False when there is nothing to offer
    // (connecting, no receiver, no view controller, a sheet already up).
    bool presentDeviceChooser();
    // The sheet's choices.
    void castTo(const Device& device);
    void stopCasting();

private:
    CastContext& context_;
    foundation::NotificationCenter::ObserverToken token_;
    std::weak_ptr<ui::AlertController> sheet_;
    CastState sheetState_ = CastState::NoDevicesAvailable;  // what the sheet up was made for
};

}  // namespace services
