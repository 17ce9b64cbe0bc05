/*
 * Passes the Clock's current date to the virtual nextTriggerDateAfter, so each trigger kind
 * answers for itself.
 */
#include "notify/NotificationTrigger.h"

#include "foundation/Clock.h"

namespace notify {

std::optional<foundation::Date> NotificationTrigger::nextTriggerDate() const {
    return nextTriggerDateAfter(foundation::Clock::current().now());
}

}  // namespace notify
