#include "shell/TabBarController.h"

#include "foundation/Log.h"

namespace tunora {

void TabBarController::showStickyPlayerAnimated(bool animated) {
    foundation::Logger("de.tunora.tunora", "General")
        .debug(std::string("StickyPlayer: show requested (animated ") + (animated ? "YES" : "NO") +
               "), no mini player yet");
}

}  // namespace tunora
