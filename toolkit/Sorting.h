#pragma once
// Tag lists ranked by popularity (the user-defaults category "Sorting").
#include <optional>
#include <string_view>

#include "foundation/Value.h"

namespace foundation {
class UserDefaults;
}

namespace tunora::Sorting {

// The category's tags (entries with an empty name left out) ordered by the position of
// their "systemName" in "top_" + category, unlisted ones last in their stored order. The
// ranked list is kept under "sorted_" + category when a top list exists, and read from
// there while it is. An array always; empty for no category.
foundation::Value tagsRankedForCategory(foundation::UserDefaults& defaults,
                                        std::optional<std::string_view> category);

}  // namespace tunora::Sorting
