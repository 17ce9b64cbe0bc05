/*
 * Holds one logger per category, built on its first call and shared by all later callers through a
 * reference.
 */
#include "carplay/CarPlayLog.h"

namespace tunora::CarPlayLog {

const foundation::Logger& log() {
    static const foundation::Logger logger("de.tunora.tunora", "CarPlay");
    return logger;
}

const foundation::Logger& timer() {
    static const foundation::Logger logger("de.tunora.tunora", "CarPlayTimer");
    return logger;
}

}  // namespace tunora::CarPlayLog
