#pragma once
// The browse and search screens' log categories.
#include "foundation/Log.h"

namespace tunora::browse_log {

inline const foundation::Logger& general() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}

inline const foundation::Logger& search() {
    static const foundation::Logger log("de.tunora.tunora", "Search");
    return log;
}

}  // namespace tunora::browse_log
