#pragma once
// When a notification request fires. A request without a trigger fires at once. Other
// kinds than calendar and time interval (location, push) are not known to the local
// centre, which refuses them with an error.
#include <memory>
#include <optional>

#include "foundation/Date.h"

namespace notify {

class NotificationTrigger {
public:
    enum class Kind { Calendar, TimeInterval, Other };

    virtual ~NotificationTrigger() = default;
    virtual Kind kind() const { return Kind::Other; }
    bool repeats() const { return repeats_; }
    // The first firing strictly after `after`; none when it never fires again.
    virtual std::optional<foundation::Date> nextTriggerDateAfter(foundation::Date after) const {
        (void)after;
        return std::nullopt;
    }
    // The next firing from now (the Clock's date).
    std::optional<foundation::Date> nextTriggerDate() const;

protected:
    explicit NotificationTrigger(bool repeats) : repeats_(repeats) {}

private:
    bool repeats_;
};

using NotificationTriggerPtr = std::shared_ptr<const NotificationTrigger>;

}  // namespace notify
