#pragma once
// Fires at the next date matching the given calendar fields in the current calendar.
// Unspecified fields finer than the finest given one count as 0 ({hour 7} is 07:00:00);
// unspecified coarser fields match any value ({minute 30} fires every hour at :30).
#include <memory>

#include "foundation/DateComponents.h"
#include "notify/NotificationTrigger.h"

namespace notify {

class CalendarNotificationTrigger final : public NotificationTrigger {
public:
    static std::shared_ptr<CalendarNotificationTrigger> triggerWithDateMatchingComponents(
        const foundation::DateComponents& components, bool repeats);

    CalendarNotificationTrigger(foundation::DateComponents components, bool repeats)
        : NotificationTrigger(repeats), components_(std::move(components)) {}
    Kind kind() const override { return Kind::Calendar; }
    const foundation::DateComponents& dateComponents() const { return components_; }
    std::optional<foundation::Date> nextTriggerDateAfter(foundation::Date after) const override;

private:
    foundation::DateComponents components_;
};

}  // namespace notify
