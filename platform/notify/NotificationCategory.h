/*
 * Groups a category's buttons, intent identifiers and option bits under one identifier, as a plain
 * value that owns its strings and lists.
 */
#pragma once
// A kind of notification and the buttons it shows, found by the content's category
// identifier.
#include <string>
#include <string_view>
#include <vector>

#include "notify/NotificationAction.h"

namespace notify {

struct NotificationCategory {
    std::string identifier;
    std::vector<NotificationAction> actions;
    std::vector<std::string> intentIdentifiers;
    unsigned options = NotificationCategoryOptionNone;

    static NotificationCategory categoryWithIdentifier(std::string_view identifier,
                                                       std::vector<NotificationAction> actions,
                                                       std::vector<std::string> intentIdentifiers,
                                                       unsigned options) {
        // The lists were taken by value, so moving them here spares a second copy.
        return NotificationCategory{std::string(identifier), std::move(actions),
                                    std::move(intentIdentifiers), options};
    }
    // List order counts too: the same actions in another order make an unequal category.
    bool operator==(const NotificationCategory&) const = default;
};

}  // namespace notify
