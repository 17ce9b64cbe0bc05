#pragma once
// What a widget or activity presentation draws, and the link a tap on it opens.
#include <memory>
#include <string>

#include "ui/View.h"

namespace extension {

struct WidgetView {
    std::shared_ptr<ui::View> view;
    // Opened in the application on a tap; empty: a tap just opens the application.
    std::string url;
};

}  // namespace extension
