/*
 * Computes the next firing as `after` plus the interval, or none for an invalid trigger: 30
 * seconds from 100 gives 130, but none when repeating, as 30 is below 60.
 */
#include "notify/TimeIntervalNotificationTrigger.h"

namespace notify {

std::shared_ptr<TimeIntervalNotificationTrigger> TimeIntervalNotificationTrigger::
    triggerWithTimeInterval(double seconds, bool repeats) {
    return std::make_shared<TimeIntervalNotificationTrigger>(seconds, repeats);
}

std::optional<foundation::Date> TimeIntervalNotificationTrigger::nextTriggerDateAfter(
    foundation::Date after) const {
    if (!isValid()) return std::nullopt;
    return after.dateByAddingTimeInterval(timeInterval_);
}

}  // namespace notify
