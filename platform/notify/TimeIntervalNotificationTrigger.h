#pragma once
// Fires the given seconds after the request was added (and every interval after that when
// it repeats). The interval must be above 0, and at least 60 seconds when repeating.
#include <memory>

#include "notify/NotificationTrigger.h"

namespace notify {

class TimeIntervalNotificationTrigger final : public NotificationTrigger {
public:
    static std::shared_ptr<TimeIntervalNotificationTrigger> triggerWithTimeInterval(
        double seconds, bool repeats);

    TimeIntervalNotificationTrigger(double seconds, bool repeats)
        : NotificationTrigger(repeats), timeInterval_(seconds) {}
    Kind kind() const override { return Kind::TimeInterval; }
    double timeInterval() const { return timeInterval_; }
    bool isValid() const { return timeInterval_ > 0 && (!repeats() || timeInterval_ >= 60); }
    std::optional<foundation::Date> nextTriggerDateAfter(foundation::Date after) const override;

private:
    double timeInterval_;
};

}  // namespace notify
