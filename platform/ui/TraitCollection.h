#pragma once
// Traits of the environment a view lives in: interface style, size classes, scale and the
// preferred text size.
#include <string>

namespace ui {

enum class UserInterfaceStyle { Unspecified = 0, Light = 1, Dark = 2 };
enum class UserInterfaceSizeClass { Unspecified = 0, Compact = 1, Regular = 2 };
enum class UserInterfaceIdiom { Unspecified = -1, Phone = 0, Pad = 1 };

struct TraitCollection {
    UserInterfaceStyle userInterfaceStyle = UserInterfaceStyle::Light;
    UserInterfaceSizeClass horizontalSizeClass = UserInterfaceSizeClass::Compact;
    UserInterfaceSizeClass verticalSizeClass = UserInterfaceSizeClass::Regular;
    UserInterfaceIdiom userInterfaceIdiom = UserInterfaceIdiom::Phone;
    double displayScale = 2;
    // The platform's content size category names ("UICTContentSizeCategoryL" ...).
    std::string preferredContentSizeCategory = "UICTContentSizeCategoryL";

    bool isDark() const { return userInterfaceStyle == UserInterfaceStyle::Dark; }
    bool operator==(const TraitCollection&) const = default;
};

}  // namespace ui
