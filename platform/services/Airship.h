#pragma once
// The push and in-app messaging client. take-off creates the client with the application
// key; once the application enables features (from consent) it creates the installation's
// channel and long-polls the service for pushes and in-app messages, which reach the
// application through the delivery seam (Push::setDeliveryHandler) and InAppMessaging.
// Use from the main thread.
#include <memory>
#include <string_view>

#include "foundation/Value.h"
#include "services/AirshipConfig.h"
#include "services/CallLog.h"
#include "services/Channel.h"
#include "services/DeepLinkDelegate.h"
#include "services/InAppMessaging.h"
#include "services/PrivacyManager.h"
#include "services/Push.h"

namespace services {

class Airship {
public:
    // Once per process; a second take-off is refused (false), as is an invalid configuration.
    static bool takeOff(const AirshipConfig& config, const foundation::Value& launchOptions = {});
    static bool isFlying();
    // After take-off only.
    static Airship& shared();

    Push& push();
    Channel& channel();
    PrivacyManager& privacyManager();
    InAppMessaging& inAppMessaging();
    // The screen the person sees (needs the analytics feature).
    void trackScreen(std::string_view screen);
    void setDeepLinkDelegate(std::weak_ptr<DeepLinkDelegate> delegate);

    CallLog& callLog();
    // Ends delivery and forgets the client (tests; the process ending).
    static void land();
};

}  // namespace services
