#pragma once
// Which receiver application the sender looks for.
#include <string>
#include <string_view>

namespace services {

struct DiscoveryCriteria {
    std::string applicationID;
    explicit DiscoveryCriteria(std::string_view applicationID = {}) : applicationID(applicationID) {}
};

}  // namespace services
