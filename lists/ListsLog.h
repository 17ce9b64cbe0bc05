#pragma once
// The list modules' log category.
#include "foundation/Log.h"

namespace tunora::lists_log {

inline const foundation::Logger& general() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}

}  // namespace tunora::lists_log
