#pragma once
// The sound of a notification: the desktop's default, or a sound resource by file name.
#include <string>
#include <string_view>

namespace notify {

struct NotificationSound {
    // Empty: the default sound.
    std::string name;

    static NotificationSound defaultSound() { return {}; }
    static NotificationSound soundNamed(std::string_view name) {
        return NotificationSound{std::string(name)};
    }
    bool isDefault() const { return name.empty(); }
    bool operator==(const NotificationSound&) const = default;
};

}  // namespace notify
