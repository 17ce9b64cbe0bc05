#pragma once
// Take-off configuration of the messaging client.
#include <string>

#include "services/AirshipFeatures.h"

namespace services {

struct AirshipConfig {
    std::string appKey;
    // The messaging service; empty means $TUNORA_BACKEND_URL + "/messaging".
    std::string serviceURL;
    double requestTimeout = 30;
    // How long the service may hold a delivery poll open, and the pause after a failed one.
    double pollWait = 20;
    double pollRetryDelay = 5;
    // Nothing is registered or sent until the application enables features from consent.
    unsigned enabledFeatures = AirshipFeatureNone;

    // appKey from $TUNORA_MESSAGING_APP_KEY; the service from the backend setting.
    static AirshipConfig defaultConfig();
    bool isValid() const { return !appKey.empty(); }
};

}  // namespace services
