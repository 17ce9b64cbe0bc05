#pragma once
// What a location manager reports, on the main run loop.
#include <vector>

#include "foundation/Result.h"
#include "location/Location.h"

namespace location {

class LocationManager;
enum class AuthorizationStatus;

class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    // The newest location is the last one.
    virtual void didUpdateLocations(LocationManager&, const std::vector<Location>&) {}
    virtual void didFailWithError(LocationManager&, const foundation::Error&) {}
    virtual void didChangeAuthorization(LocationManager&, AuthorizationStatus) {}
};

}  // namespace location
