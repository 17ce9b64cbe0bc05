#pragma once
// The listener's coarse position: asks for when-in-use permission, keeps the position with
// two decimals and the city in user defaults, and announces each step.
#include <memory>

#include "location/LocationManagerDelegate.h"

namespace location {
class Geocoder;
class LocationManager;
}  // namespace location

namespace tunora {

class GeoLocationManager : public location::LocationManagerDelegate {
public:
    // When idle, coalesced on name; user info "location" ({latitude, longitude}), object the
    // truncated location::Location.
    static constexpr const char* kLocationUpdateNotification = "LocationUpdate";
    // When idle, coalesced on name; user info "placemark" (its fields), object the
    // location::Placemark.
    static constexpr const char* kReverseLocationUpdateNotification = "ReverseLocationUpdate";
    // At once, no sender, no user info.
    static constexpr const char* kLocationAuthStatusChangedNotification =
        "LocationAuthStatusChanged";

    static constexpr const char* kLatitudeKey = "latitude";
    static constexpr const char* kLongitudeKey = "longitude";
    static constexpr const char* kLocalCityKey = "LocalCity";

    static GeoLocationManager& sharedInstance();

    GeoLocationManager();
    ~GeoLocationManager() override;
    GeoLocationManager(const GeoLocationManager&) = delete;
    GeoLocationManager& operator=(const GeoLocationManager&) = delete;

    bool askedForLocationAuthorisation() const;
    void requestLocationAccess();
    void startLocationUpdates();
    void stopLocationUpdates();
    void removeSavedLocation();
    void requestReverseGeoCodeForLocation(const location::Location& location);

    location::LocationManager& locationManager() { return *locationManager_; }

    // Toward zero, to two decimals: 52.51919 -> 52.51, -33.86882 -> -33.86.
    static double truncateCoordinate(double value);

    void didUpdateLocations(location::LocationManager&,
                            const std::vector<location::Location>& locations) override;
    void didFailWithError(location::LocationManager&, const foundation::Error& error) override;
    void didChangeAuthorization(location::LocationManager&,
                                location::AuthorizationStatus status) override;

private:
    std::unique_ptr<location::LocationManager> locationManager_;
    std::unique_ptr<location::Geocoder> geocoder_;
};

}  // namespace tunora
