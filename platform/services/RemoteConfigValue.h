#pragma once
// One configuration value as the service hands it out: the raw text of the value with
// typed readings, and where it came from.
#include <string>

#include "foundation/Value.h"

namespace services {

enum class RemoteConfigSource { Remote = 0, Default = 1, Static = 2 };

class RemoteConfigValue {
public:
    // Static: the key is known neither from the server nor from the defaults.
    RemoteConfigValue() = default;
    RemoteConfigValue(std::string text, RemoteConfigSource source)
        : text_(std::move(text)), source_(source) {}

    // The text itself; empty for a static value.
    const std::string& stringValue() const { return text_; }
    // The leading number of the text (0 when there is none), as a double.
    double numberValue() const;
    // True on a leading Y, y, T, t or digit 1-9 (after spaces, sign and zeros).
    bool boolValue() const;
    foundation::Data dataValue() const;
    // The text read as JSON (fragments allowed); null when it does not parse.
    foundation::Value JSONValue() const;
    RemoteConfigSource source() const { return source_; }

    bool operator==(const RemoteConfigValue&) const = default;

    // The text form of a value of a defaults dictionary or a server answer: strings as
    // they are, data as its bytes, everything else as JSON.
    static std::string textForValue(const foundation::Value& value);

private:
    std::string text_;
    RemoteConfigSource source_ = RemoteConfigSource::Static;
};

}  // namespace services
