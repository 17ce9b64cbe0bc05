/*
 * Maps widget families to the names stored in files and to their sizes in points, and names back
 * to families.
 */
#include "extension/WidgetFamily.h"

namespace extension {

std::string widgetFamilyName(WidgetFamily family) {
    switch (family) {
        case WidgetFamily::systemSmall: return "systemSmall";
        case WidgetFamily::systemMedium: return "systemMedium";
        case WidgetFamily::systemLarge: return "systemLarge";
    }
    // Reached only by a value outside the enum.
    return "systemSmall";
}

// Compares exactly, using the names from widgetFamilyName, so both directions agree. A new family
// must join this list to be readable.
std::optional<WidgetFamily> widgetFamilyFromName(std::string_view name) {
    for (auto f : {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge}) {
        if (widgetFamilyName(f) == name) return f;
    }
    return std::nullopt;
}

ui::Size widgetFamilySize(WidgetFamily family) {
    switch (family) {
        case WidgetFamily::systemSmall: return {170, 170};
        case WidgetFamily::systemMedium: return {364, 170};
        case WidgetFamily::systemLarge: return {364, 382};
    }
    return {170, 170};
}

}  // namespace extension
