#pragma once
// The extension's widget bundle: the sleep-timer live activity (from system 16.1 on), then
// the home widget.
#include "extension/WidgetBundle.h"

namespace tunora::widget {

struct Widgets {
    static extension::WidgetBundle body();
};

}  // namespace tunora::widget
