#pragma once
// The outcome of a task: success, warning or error.
#include "ui/FeedbackGenerator.h"

namespace ui {

enum class NotificationFeedbackType { Success = 0, Warning = 1, Error = 2 };

class NotificationFeedbackGenerator : public FeedbackGenerator {
public:
    void notificationOccurred(NotificationFeedbackType type);
};

}  // namespace ui
