#pragma once
// The shell's log category and its one way to the standard user defaults, shared by the
// application delegate's and the tab bar's sources.
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"

namespace tunora::shell_log {

inline const foundation::Logger& generalLog() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}

inline foundation::UserDefaults& defaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

}  // namespace tunora::shell_log
