#pragma once
// A widget of the bundle (a static configuration): its kind, provider and the view of
// each entry.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "extension/TimelineProvider.h"
#include "extension/WidgetView.h"

namespace extension {

struct WidgetConfiguration {
    std::string kind;
    std::shared_ptr<TimelineProvider> provider;
    std::function<WidgetView(const TimelineEntry&)> content;
    std::string configurationDisplayName;
    std::string description;
    std::vector<WidgetFamily> supportedFamilies{WidgetFamily::systemSmall};
};

}  // namespace extension
