#pragma once
// How the host draws the live activities of one attributes type: the lock screen, and the
// expanded, compact (leading and trailing) and minimal island presentations.
#include <functional>
#include <optional>
#include <string>

#include "extension/ActivityViewContext.h"
#include "extension/WidgetView.h"
#include "ui/Color.h"

namespace extension {

struct ActivityConfiguration {
    using Presentation = std::function<WidgetView(const ActivityViewContext&)>;

    std::string attributesType;
    Presentation lockScreen;
    Presentation expanded;
    Presentation compactLeading;
    Presentation compactTrailing;
    Presentation minimal;
    // The outline of the island around the expanded, compact and minimal forms; none: the
    // island has no outline of its own.
    std::optional<ui::Color> keylineTint;
};

}  // namespace extension
