#pragma once
// STAND-IN until the widget extension's own provider and views are built: a home widget
// that shows the last played item's title from the app group, and a sleep-timer activity
// that shows the station and counts down. Replaced by `Widgets` and its widgets.
#include "extension/WidgetBundle.h"

namespace tunora {

extension::WidgetBundle placeholderWidgetBundle();

}  // namespace tunora
