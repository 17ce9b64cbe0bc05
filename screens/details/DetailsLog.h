#pragma once
// The log categories of the player and detail screens.
#include "foundation/Log.h"

namespace tunora::details_log {

// The full-screen player's own messages.
inline const foundation::Logger& fsp() {
    static const foundation::Logger log("de.tunora.tunora", "FSP");
    return log;
}

inline const foundation::Logger& player() {
    static const foundation::Logger log("de.tunora.tunora", "Player");
    return log;
}

inline const foundation::Logger& general() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}

}  // namespace tunora::details_log
