/*
 * Holds a button's identifier, title and option bits as a plain value.
 */
#pragma once
// A button of a notification category.
#include <string>
#include <string_view>

#include "notify/NotificationOptions.h"

namespace notify {

struct NotificationAction {
    std::string identifier;
    std::string title;
    unsigned options = NotificationActionOptionNone;

    static NotificationAction actionWithIdentifier(std::string_view identifier,
                                                   std::string_view title, unsigned options) {
        return NotificationAction{std::string(identifier), std::string(title), options};
    }
    // Compares all three fields, so the same identifier with another title makes a different
    // action.
    bool operator==(const NotificationAction&) const = default;
};

}  // namespace notify
