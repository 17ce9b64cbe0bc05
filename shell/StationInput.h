#pragma once
// The input of a screen the shell instantiates by scene name and hands one station to (the
// alternatives sheet): the shell sets it before the view loads, without knowing the screen.
#include <memory>

namespace store {
class ManagedObject;
}

namespace tunora {

class StationInput {
public:
    virtual ~StationInput() = default;
    virtual void setStationMO(std::shared_ptr<store::ManagedObject> station) = 0;
};

}  // namespace tunora
