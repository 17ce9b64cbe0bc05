#pragma once
// A settings button that shows the count of test-device problems as its badge.
#include <string>

namespace tunora {

class TNRDebugBadgeTarget {
public:
    virtual ~TNRDebugBadgeTarget() = default;
    // Main thread.
    virtual void setBadgeValue(const std::string& value) = 0;
};

}  // namespace tunora
