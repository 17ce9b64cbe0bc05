#pragma once
// A cast receiver found by discovery.
#include <string>

namespace services {

struct Device {
    std::string deviceID;
    std::string friendlyName;
    std::string modelName;
    bool operator==(const Device&) const = default;
};

}  // namespace services
