#pragma once
// A custom event of the messaging service's analytics: a name and text properties.
#include <string>

#include "foundation/Value.h"

namespace services {

class CustomEvent {
public:
    explicit CustomEvent(std::string name) : name_(std::move(name)) {}
    const std::string& eventName() const { return name_; }
    void setProperties(foundation::Value properties) { properties_ = std::move(properties); }
    const foundation::Value& properties() const { return properties_; }
    // Sends it (needs the analytics feature; dropped otherwise).
    void track() const;

private:
    std::string name_;
    foundation::Value properties_ = foundation::Value::dictionary();
};

}  // namespace services
