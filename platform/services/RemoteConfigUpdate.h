#pragma once
// What a real-time update changed: the keys whose value (or presence) differs between the
// newly fetched configuration and the active one.
#include <set>
#include <string>

namespace services {

struct RemoteConfigUpdate {
    std::set<std::string> updatedKeys;
};

}  // namespace services
