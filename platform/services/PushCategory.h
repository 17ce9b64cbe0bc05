#pragma once
// Notification categories the messaging client registers: identifier and action buttons.
#include <string>
#include <vector>

namespace services {

enum PushActionOptions : unsigned {
    PushActionOptionNone = 0,
    PushActionOptionAuthenticationRequired = 1,
    PushActionOptionDestructive = 2,
    PushActionOptionForeground = 4,
};

struct PushAction {
    std::string identifier;
    std::string title;
    unsigned options = PushActionOptionNone;
};

struct PushCategory {
    std::string identifier;
    std::vector<PushAction> actions;
};

}  // namespace services
