#pragma once
// The catalogue's log categories and its message formatting, shared by the EntityManager
// sources.
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Log.h"
#include "foundation/StringFormat.h"
#include "foundation/Value.h"

namespace tunora::catalogue_log {

inline const foundation::Logger& modelLog() {
    static const foundation::Logger log("de.tunora.tunora", "Model");
    return log;
}

// A message with the platform's format specifiers (%@, %d ...).
inline std::string fmt(std::string_view text, const std::vector<foundation::Value>& args) {
    return foundation::stringWithFormat(text, args);
}

}  // namespace tunora::catalogue_log
