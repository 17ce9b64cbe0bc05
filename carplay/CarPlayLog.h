#pragma once
// The car's two log categories: "CarPlay" for everything, "CarPlayTimer" for the
// now-playing poll and the refresh of the pushed list.
#include "foundation/Log.h"

namespace tunora::CarPlayLog {

const foundation::Logger& log();
const foundation::Logger& timer();

}  // namespace tunora::CarPlayLog
