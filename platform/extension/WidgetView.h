#pragma once
// What a widget or activity presentation draws, and the links a tap on it opens.
#include <memory>
#include <string>
#include <vector>

#include "ui/View.h"

namespace extension {

struct WidgetView {
    std::shared_ptr<ui::View> view;
    // Opened in the application on a tap outside every link region; empty: such a tap just
    // opens the application.
    std::string url;
    // Parts of `view` that open their own link when tapped.
    struct Link {
        std::shared_ptr<ui::View> region;
        std::string url;
    };
    std::vector<Link> links;

    // The link a tap at `point` (in `view`'s coordinates) opens.
    std::string urlAt(ui::Point point) const {
        for (const auto& link : links) {
            if (!link.region || !view) continue;
            const auto local = view->convertPointToView(point, link.region.get());
            const auto b = link.region->bounds();
            if (local.x >= b.origin.x && local.y >= b.origin.y && local.x < b.maxX() &&
                local.y < b.maxY())
                return link.url;
        }
        return url;
    }
};

}  // namespace extension
