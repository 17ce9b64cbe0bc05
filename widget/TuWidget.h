#pragma once
// The home widget of the last played item, in the small family only.
#include "extension/WidgetConfiguration.h"
#include "widget/PlayableDetail.h"

namespace tunora::widget {

struct TuWidget {
    // The kind the application reloads: both sides use this text.
    static constexpr const char* kind = "TuWidget";
    static extension::WidgetConfiguration body();
};

struct TuWidgetEntryView {
    const SimpleEntry& entry;
    extension::WidgetView body() const;
};

}  // namespace tunora::widget
