/*
 * Decodes the sleep-timer activity's attributes and content state from loosely typed values,
 * giving nothing when a required field has the wrong type, so no half-filled struct comes back.
 */
#include "widget/SleepTimerAttributes.h"

namespace tunora::widget {

using foundation::Value;

std::optional<SleepTimerAttributes::ContentState> SleepTimerAttributes::ContentState::decode(
    const Value& coded) {
    const Value& name = coded["stationName"];
    const Value& time = coded["sleepTime"];
    // Integer and floating-point seconds both pass: 86400 gives 2001-01-02 00:00 UTC.
    if (!name.isString() || !(time.isDouble() || time.isInteger())) return std::nullopt;
    return ContentState{name.string(),
                        foundation::Date::fromTimeIntervalSinceReferenceDate(time.doubleValue())};
}

std::optional<SleepTimerAttributes> SleepTimerAttributes::decode(const Value& coded) {
    const Value& name = coded["name"];
    const Value& id = coded["id"];
    if (!name.isString() || !id.isString()) return std::nullopt;
    return SleepTimerAttributes{name.string(), id.string()};
}

}  // namespace tunora::widget
