/*
 * Holds the value types behind the sleep timer display: fixed attributes with a name and an id,
 * and a changing state with the station name and the sleep time. Both turn into dictionaries and
 * back, and decoding yields nullopt when a field is missing or has the wrong type.
 */
#include "playback/SleepTimerAttributes.h"

#include <functional>

#include "foundation/UUID.h"

namespace tunora {

using foundation::Value;

bool SleepTimerAttributes::ContentState::operator==(const ContentState& other) const {
    return stationName == other.stationName &&
           sleepTime.timeIntervalSince1970() == other.sleepTime.timeIntervalSince1970();
}

// Mixes the same two fields that equality compares, so equal states hash alike.
std::size_t SleepTimerAttributes::ContentState::hash() const {
    std::size_t h = std::hash<std::string>{}(stationName);
    const std::size_t t = std::hash<double>{}(sleepTime.timeIntervalSince1970());
    return h ^ (t + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

Value SleepTimerAttributes::ContentState::encode() const {
    return Value::dictionary(
        {{"stationName", stationName}, {"sleepTime", sleepTime.timeIntervalSinceReferenceDate()}});
}

std::optional<SleepTimerAttributes::ContentState> SleepTimerAttributes::ContentState::decode(
    const Value& coded) {
    const Value& name = coded["stationName"];
    const Value& time = coded["sleepTime"];
    // Integers are accepted too, as a whole number of seconds may come back without a fraction.
    if (!name.isString() || !(time.isDouble() || time.isInteger())) return std::nullopt;
    return ContentState{name.string(),
                        foundation::Date::fromTimeIntervalSinceReferenceDate(time.doubleValue())};
}

// Gives a fresh id and leaves the name to the caller.
SleepTimerAttributes SleepTimerAttributes::make() {
    SleepTimerAttributes a;
    a.id = foundation::UUID().UUIDString();
    return a;
}

Value SleepTimerAttributes::encode() const {
    return Value::dictionary({{"name", name}, {"id", id}});
}

std::optional<SleepTimerAttributes> SleepTimerAttributes::decode(const Value& coded) {
    const Value& name = coded["name"];
    const Value& id = coded["id"];
    // The id must parse as a UUID, but its original text is kept.
    if (!name.isString() || !id.isString() || !foundation::UUID::fromString(id.string()))
        return std::nullopt;
    SleepTimerAttributes a;
    a.name = name.string();
    a.id = id.string();
    return a;
}

}  // namespace tunora
