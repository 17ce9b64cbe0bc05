/*
 * Builds the default configuration; if the environment gives no key or an empty one, isValid()
 * stays false.
 */
#include "services/AirshipConfig.h"

#include <cstdlib>

namespace services {

AirshipConfig AirshipConfig::defaultConfig() {
    AirshipConfig config;
    if (const char* key = std::getenv("TUNORA_MESSAGING_APP_KEY"); key && *key) config.appKey = key;
    return config;
}

}  // namespace services
