#pragma once
// The push side's log category and its way to the standard user defaults, shared by the
// application delegate's push sources.
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"

namespace tunora::push_log {

inline const foundation::Logger& pushLog() {
    static const foundation::Logger log("de.tunora.tunora", "Push");
    return log;
}

inline foundation::UserDefaults& defaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

}  // namespace tunora::push_log
