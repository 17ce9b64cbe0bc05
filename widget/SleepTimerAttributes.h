#pragma once
// The widget process's copy of the sleep-timer live activity's format. The application
// codes it; this side only decodes it to draw the activity.
#include <optional>
#include <string>

#include "foundation/Date.h"
#include "foundation/Value.h"

namespace tunora::widget {

struct SleepTimerAttributes {
    static constexpr const char* TypeName = "SleepTimerAttributes";
    static constexpr const char* ActivityName = "TNRSleepTimerActivity";

    struct ContentState {
        std::string stationName;
        foundation::Date sleepTime;
        // Both keys are required ("sleepTime": seconds since 2001-01-01 UTC); others ignored.
        static std::optional<ContentState> decode(const foundation::Value& coded);
    };

    std::string name;
    std::string id;
    static std::optional<SleepTimerAttributes> decode(const foundation::Value& coded);
};

}  // namespace tunora::widget
