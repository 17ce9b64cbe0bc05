#pragma once
// Change observation of the player's and the item's observable properties. Changes are
// reported on the main run loop with the property's new value.
#include <string_view>

#include "foundation/Value.h"

namespace av {

class KeyValueObserver {
public:
    virtual ~KeyValueObserver() = default;
    virtual void observeValueForKeyPath(std::string_view keyPath, const void* object,
                                        const foundation::Value& newValue) = 0;
};

}  // namespace av
