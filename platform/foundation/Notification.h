#pragma once
// A notification: a name, the sender (an identity for filtering), user info, and an
// optional typed object for platform layers that hand over more than values.
#include <any>
#include <string>

#include "foundation/Value.h"

namespace foundation {

struct Notification {
    std::string name;
    const void* sender = nullptr;
    Value userInfo;
    std::any object;

    Notification() = default;
    Notification(std::string n, const void* s = nullptr, Value info = {})
        : name(std::move(n)), sender(s), userInfo(std::move(info)) {}
};

}  // namespace foundation
