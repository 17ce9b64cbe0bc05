#include "shell/TabBarController.h"

#include "foundation/Log.h"

namespace tunora {

void TabBarController::showStickyPlayerAnimated(bool animated) {
    foundation::Logger("de.tunora.tunora", "General")
        .debug(std::string("StickyPlayer: show requested (animated ") + (animated ? "YES" : "NO") +
               "), no mini player yet");
}

void TabBarController::presentLocalNotificationWithBody(std::string_view body,
                                                        std::string_view title,
                                                        std::string_view identifier) {
    foundation::Logger("de.tunora.tunora", "General")
        .debug("LocalNotification: " + std::string(identifier) + " '" + std::string(title) +
               "' / '" + std::string(body) + "' not shown (no notifications yet)");
}

}  // namespace tunora
