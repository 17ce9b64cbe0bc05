#pragma once
// Callbacks of the consent manager, on the main run loop.
#include <memory>

#include "foundation/Result.h"
#include "services/ConsentAction.h"
#include "services/ConsentUserData.h"

namespace ui {
class ViewController;
}

namespace services {

class ConsentDelegate {
public:
    virtual ~ConsentDelegate() = default;
    // A consent screen is ready: present it.
    virtual void onSPUIReady(std::shared_ptr<ui::ViewController> controller) = 0;
    // The screen is done: dismiss it.
    virtual void onSPUIFinished(std::shared_ptr<ui::ViewController> controller) = 0;
    virtual void onAction(const ConsentAction& /*action*/,
                          std::shared_ptr<ui::ViewController> /*controller*/) {}
    virtual void onConsentReady(const ConsentUserData& /*userData*/) {}
    virtual void onSPFinished(const ConsentUserData& /*userData*/) {}
    virtual void onError(const foundation::Error& /*error*/) {}
};

}  // namespace services
