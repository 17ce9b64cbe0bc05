#pragma once
// The inputs of the detail pages of a station, podcast or episode, as the screens that open
// them (lists, routes) set them before the page loads, without knowing the page's class.
// Each page takes what it needs; the rest is ignored.
#include <memory>
#include <vector>

#include "foundation/Value.h"

namespace store {
class ManagedObject;
}

namespace tunora {

class PlayableDetailsInput {
public:
    using ObjectPtr = std::shared_ptr<store::ManagedObject>;
    virtual ~PlayableDetailsInput() = default;
    virtual void setStationMO(ObjectPtr) {}
    virtual void setPodcastMO(ObjectPtr) {}
    virtual void setEpisodeMO(ObjectPtr) {}
    // The station page starts the station once it has appeared, with this play request and
    // the list it came from.
    virtual void setPlayAfterAppear(bool) {}
    virtual void setPlayInfoAfterAppear(foundation::Value) {}
    virtual void setOrderedSetAfterAppear(std::vector<ObjectPtr>) {}
    // The station, podcast or episode the page shows (routes skip a push of the same one).
    virtual ObjectPtr shownObject() const { return nullptr; }
};

}  // namespace tunora
