/*
 * Gives the backend sources one logger per category and one way to reach the standard user
 * defaults. Each logger is a function-local static, so it is built on first use, once even when
 * several threads ask for it together.
 */
#pragma once
// The backend client's log categories and its user defaults, shared by its sources.
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"

namespace tunora::backend_log {

inline const foundation::Logger& apiLog() {
    static const foundation::Logger log("de.tunora.tunora", "API");
    return log;
}

inline const foundation::Logger& downloadLog() {
    static const foundation::Logger log("de.tunora.tunora", "Download");
    return log;
}

inline const foundation::Logger& generalLog() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}

inline const foundation::Logger& imageLog() {
    static const foundation::Logger log("de.tunora.tunora", "Image");
    return log;
}

inline foundation::UserDefaults& defaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

}  // namespace tunora::backend_log
