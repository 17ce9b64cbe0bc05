/*
 * Records the outcome's integer value under the name "notification".
 */
#include "ui/NotificationFeedbackGenerator.h"

namespace ui {

void NotificationFeedbackGenerator::notificationOccurred(NotificationFeedbackType type) {
    record("notification", static_cast<int>(type));
}

}  // namespace ui
