#pragma once
// The onboarding's log category and its way to the standard user defaults.
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"

namespace tunora::onboarding_log {

inline const foundation::Logger& log() {
    static const foundation::Logger logger("de.tunora.tunora", "Onboarding");
    return logger;
}

inline foundation::UserDefaults& defaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

}  // namespace tunora::onboarding_log
