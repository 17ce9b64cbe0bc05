#pragma once
// The cast button: hidden while no receiver is around, selected while casting; a tap
// connects to the receiver or ends the session.
#include <memory>

#include "foundation/NotificationCenter.h"
#include "ui/Button.h"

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
    // What a tap does.
    void toggle();

private:
    CastContext& context_;
    foundation::NotificationCenter::ObserverToken token_;
};

}  // namespace services
