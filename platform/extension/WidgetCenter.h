#pragma once
// The application's and the widget's view of the widget host: ask it to reload the
// timelines of a kind, and read which widgets the user has placed. The two processes
// meet only in the app-group folder.
#include <functional>
#include <string_view>
#include <vector>

#include "extension/WidgetInfo.h"
#include "foundation/Result.h"

namespace extension {

class WidgetCenter {
public:
    static WidgetCenter& shared();

    // Signals the host; an unknown or malformed kind is logged and ignored.
    void reloadTimelinesOfKind(std::string_view kind);
    void reloadAllTimelines();
    // The configured widgets, or an error when the host's list cannot be read; an empty
    // list when no host ever ran. The completion runs on the main loop, later.
    void getCurrentConfigurations(
        std::function<void(foundation::Result<std::vector<WidgetInfo>>)> completion);
    foundation::Result<std::vector<WidgetInfo>> currentConfigurations() const;

    // Host side: the generation of the reload signal of a kind ("*" for all kinds).
    static long long reloadGeneration(std::string_view kind);
    // Host side: records the configured widgets.
    static foundation::Status setCurrentConfigurations(const std::vector<WidgetInfo>& widgets);
};

}  // namespace extension
