#pragma once
// A view controller that names the analytics screen it stands for.
#include <optional>
#include <string>

namespace tunora {

class TNRAnalyticsScreen {
public:
    virtual ~TNRAnalyticsScreen() = default;
    virtual std::optional<std::string> analyticsScreenName() const = 0;
};

}  // namespace tunora
