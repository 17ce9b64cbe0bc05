#pragma once
// A widget the user placed: its kind and size.
#include <string>

#include "extension/WidgetFamily.h"

namespace extension {

struct WidgetInfo {
    std::string kind;
    WidgetFamily family = WidgetFamily::systemSmall;
    bool operator==(const WidgetInfo&) const = default;
};

}  // namespace extension
