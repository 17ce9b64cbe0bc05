#pragma once
// What the widget process offers: its widgets and its live-activity presentations.
#include <vector>

#include "extension/ActivityConfiguration.h"
#include "extension/WidgetConfiguration.h"

namespace extension {

struct WidgetBundle {
    std::vector<WidgetConfiguration> widgets;
    std::vector<ActivityConfiguration> activities;
};

}  // namespace extension
