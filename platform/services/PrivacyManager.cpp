/*
 * Reads and replaces the feature bits kept in the shared AirshipCore, so this class holds no copy
 * that could go stale.
 */
#include "services/PrivacyManager.h"

#include "services/internal/AirshipCore.h"

namespace services {

unsigned PrivacyManager::enabledFeatures() const { return core_.features; }

void PrivacyManager::setEnabledFeatures(unsigned features) {
    // Bits outside AirshipFeatureAll are dropped, and the log shows the masked value.
    core_.features = features & AirshipFeatureAll;
    core_.log.record(
        "setEnabledFeatures",
        foundation::Value::dictionary({{"features", static_cast<long long>(core_.features)}}));
    // Called after the new set is stored, so registration sees it.
    core_.registerChannelIfNeeded();
}

bool PrivacyManager::isEnabled(unsigned feature) const { return core_.enabled(feature); }

}  // namespace services
