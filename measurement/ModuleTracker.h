#pragma once
// What a list module tells the measurement hub about itself for module events and for the
// screen an action in it belongs to.
#include <optional>
#include <string>

namespace ui {
class ViewController;
}

namespace tunora {

class ModuleTracker {
public:
    virtual ~ModuleTracker() = default;
    virtual long long moduleListType() const = 0;
    virtual long long moduleContentType() const = 0;
    virtual bool isLongVersion() const = 0;
    virtual std::optional<std::string> systemName() const = 0;
    // The module's tracking name, put into "module_id".
    virtual std::optional<std::string> analyticsModule() const = 0;
    // The module's own controller, from which the screen holding it is found.
    virtual ui::ViewController* moduleViewController() const { return nullptr; }
};

}  // namespace tunora
