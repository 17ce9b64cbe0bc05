#pragma once
// What a provider is asked for: the widget's size and whether it is a gallery preview.
#include "extension/WidgetFamily.h"

namespace extension {

struct TimelineProviderContext {
    WidgetFamily family = WidgetFamily::systemSmall;
    ui::Size displaySize;
    bool isPreview = false;
};

}  // namespace extension
