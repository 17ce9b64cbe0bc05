#pragma once
// Runs a widget bundle the way the system does, in the widget process: for each placed
// widget it asks the provider for its placeholder, snapshot and timeline and renders each
// to a PNG in the app-group folder (Widgets/<kind>-<family>[-placeholder|-snapshot].png);
// it asks for a new timeline when the application reloads the kind or the reload policy
// says so, and renders the four presentations of every running live activity
// (Activities/<id>-lockScreen|expanded|compact|minimal.png). Unless headless it also
// shows them in a small window; a tap opens the item's link in the running application (an
// activity's: its lock screen's, else the link its island forms carry).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "extension/WidgetBundle.h"
#include "extension/WidgetInfo.h"
#include "foundation/Result.h"

namespace extension {

class WidgetHost {
public:
    struct Options {
        // The widgets the user placed; empty: each widget of the bundle once, in its
        // first family.
        std::vector<WidgetInfo> configured;
        bool headless = true;
        // How often the app-group folder is looked at (seconds).
        double pollInterval = 0.5;
        // Instead of looking at the folder every pollInterval, watch it for the application's
        // reload signals and activities, and wake for the next entry or reload that is due
        // (a process that sleeps while nothing changes). Falls back to looking when the
        // folder cannot be watched.
        bool watchFolder = false;
        // The least time between two timelines of a widget that asked to reload at its end.
        double minimumReloadInterval = 300;
        double scale = 2;
        // Opens a tapped link; default: hands it to the running application.
        std::function<void(const std::string&)> openURL;
    };

    WidgetHost(WidgetBundle bundle, Options options);
    ~WidgetHost();
    WidgetHost(const WidgetHost&) = delete;
    WidgetHost& operator=(const WidgetHost&) = delete;

    // Registers the placed widgets, renders them and starts watching (main run loop).
    foundation::Status start();
    void stop();
    // Looks at reload signals, due reloads and the activities now.
    void poll();

    void tapWidget(const WidgetInfo& widget);
    void tapActivity(const std::string& activityID);

    static std::string renderedWidgetPath(const WidgetInfo& widget, std::string_view variant = {});
    static std::string renderedActivityPath(const std::string& activityID,
                                            std::string_view presentation);
    // Timelines received and rendered so far, over all widgets.
    int timelinesRendered() const;
    // What went wrong so far (malformed activity states, failed renders), oldest first.
    std::vector<std::string> errors() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace extension
