#pragma once
// Widget sizes, with their size in points on the phone the layout was made for.
#include <optional>
#include <string>
#include <string_view>

#include "ui/Geometry.h"

namespace extension {

enum class WidgetFamily { systemSmall, systemMedium, systemLarge };

std::string widgetFamilyName(WidgetFamily family);
std::optional<WidgetFamily> widgetFamilyFromName(std::string_view name);
ui::Size widgetFamilySize(WidgetFamily family);

}  // namespace extension
