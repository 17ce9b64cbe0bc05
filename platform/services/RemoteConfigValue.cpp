/*
 * Flattens configuration values to text for storage, and parses that text afresh each time a typed
 * reading is asked for.
 */
#include "services/RemoteConfigValue.h"

#include "foundation/JSON.h"

namespace services {

double RemoteConfigValue::numberValue() const { return foundation::Value(text_).doubleValue(); }

bool RemoteConfigValue::boolValue() const { return foundation::Value(text_).boolValue(); }

foundation::Data RemoteConfigValue::dataValue() const {
    return foundation::Data(text_.begin(), text_.end());
}

foundation::Value RemoteConfigValue::JSONValue() const {
    auto parsed = foundation::json::parse(text_);
    return parsed ? parsed.value() : foundation::Value();
}

// Strings are tested first so that they are stored without JSON quotes: the string on stays on,
// the number 5 becomes 5, and null becomes empty text.
std::string RemoteConfigValue::textForValue(const foundation::Value& value) {
    if (const auto s = value.ifString()) return *s;
    if (value.isData()) return std::string(value.data().begin(), value.data().end());
    if (value.isNull()) return {};
    return foundation::json::write(value, foundation::json::WithoutEscapingSlashes);
}

}  // namespace services
