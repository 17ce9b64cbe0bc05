#pragma once
// What a route picker reads and acts on: the audio outputs there are, the one in use and
// the choice of another. The view layer draws the picker; the audio layer's model is
// adapted to this where both are visible.
#include <functional>
#include <string>
#include <vector>

namespace ui {

class AudioRouteSource {
public:
    struct Route {
        std::string UID;
        std::string name;
        bool isDefault = false;  // the system's own default output
        bool operator==(const Route&) const = default;
    };

    virtual ~AudioRouteSource() = default;
    virtual std::vector<Route> routes() const = 0;
    // Empty when there is no output at all.
    virtual std::string currentRouteUID() const = 0;
    // False for an output that is not (or no longer) there.
    virtual bool selectRoute(const std::string& UID) = 0;
    // One handler, called on the main loop when the outputs or the one in use change;
    // an empty function removes it.
    virtual void setRoutesChangedHandler(std::function<void()> handler) = 0;
};

}  // namespace ui
