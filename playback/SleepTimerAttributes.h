#pragma once
// The data of the sleep-timer live activity as the application codes it: the attributes
// (a kind marker and an identity) and the content state (station and end of the
// countdown). The widget process keeps its own copy of this format and only decodes it.
#include <cstddef>
#include <optional>
#include <string>

#include "foundation/Date.h"
#include "foundation/Value.h"

namespace tunora {

struct SleepTimerAttributes {
    // The activity type under which the platform lists these activities.
    static constexpr const char* TypeName = "SleepTimerAttributes";
    // Every activity this application starts carries this name.
    static constexpr const char* ActivityName = "TNRSleepTimerActivity";

    struct ContentState {
        std::string stationName;
        foundation::Date sleepTime;  // the moment the countdown reaches zero

        bool operator==(const ContentState& other) const;
        // Combines the station name, then the sleep time.
        std::size_t hash() const;
        // {"stationName": text, "sleepTime": seconds since 2001-01-01 UTC}
        foundation::Value encode() const;
        // Both keys are required; other keys are ignored.
        static std::optional<ContentState> decode(const foundation::Value& coded);
    };

    std::string name = ActivityName;
    std::string id;  // a UUID string, fresh for every started activity

    // Attributes with the marker and a new random id.
    static SleepTimerAttributes make();
    // {"name": text, "id": UUID string}
    foundation::Value encode() const;
    static std::optional<SleepTimerAttributes> decode(const foundation::Value& coded);
};

}  // namespace tunora
