/*
 * Turns position fixes into a coarse stored position and a city name, and announces both through
 * notifications. Once use is allowed, the authorisation callback starts the updates. Each batch of
 * fixes yields one position, which is truncated to two decimals, written to the user defaults and
 * announced. The fix is then reverse geocoded, which stores the city and queues a second
 * notification. A denied or restricted authorisation removes the stored position and city.
 */
#include "backend/GeoLocationManager.h"

#include <cmath>
#include <cstdio>

#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationQueue.h"
#include "foundation/UserDefaults.h"
#include "location/Geocoder.h"
#include "location/LocationManager.h"

namespace tunora {

namespace {

const foundation::Logger& geoLocationManagerLog() {
    static const foundation::Logger log("tunora", "General");
    return log;
}

// The format prints a sign and six decimals, so 52.51 appears as +52.510000. snprintf cuts text
// that exceeds the buffer and still terminates it.
std::string coordinates(const char* prefix, double latitude, double longitude) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%slatitude %+.6f, longitude %+.6f", prefix, latitude,
                  longitude);
    return buffer;
}

// A field the geocoder left out gets no key, so receivers have to test for each one.
foundation::Value placemarkInfo(const location::Placemark& p) {
    foundation::Value info = foundation::Value::dictionary();
    if (p.name) info.set("name", *p.name);
    if (p.locality) info.set("locality", *p.locality);
    if (p.country) info.set("country", *p.country);
    if (p.isoCountryCode) info.set("ISOcountryCode", *p.isoCountryCode);
    return info;
}

// Notifications of the same name that are still waiting are merged, so a quick run of fixes does
// not lead to one announcement per fix.
void enqueueWhenIdle(foundation::Notification notification) {
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        notification, foundation::PostingStyle::WhenIdle, foundation::NotificationCoalescingOnName);
}

}  // namespace

GeoLocationManager& GeoLocationManager::sharedInstance() {
    // Allocated and not deleted, so the instance outlives static destruction and a late callback
    // still finds it.
    static GeoLocationManager* instance = new GeoLocationManager();
    return *instance;
}

GeoLocationManager::GeoLocationManager()
    : locationManager_(std::make_unique<location::LocationManager>()) {}

// Detaches first, so the location manager holds no pointer to this object while the members are
// torn down.
GeoLocationManager::~GeoLocationManager() { locationManager_->setDelegate(nullptr); }

bool GeoLocationManager::askedForLocationAuthorisation() const {
    // A refusal or a restriction counts as asked too; only an undetermined status gives false.
    return location::LocationManager::authorizationStatus() !=
           location::AuthorizationStatus::NotDetermined;
}

void GeoLocationManager::requestLocationAccess() {
    // The delegate has to be in place before the question is put, because the answer arrives in
    // didChangeAuthorization(), which starts the updates if use was allowed.
    locationManager_->setDelegate(this);
    locationManager_->requestWhenInUseAuthorization();
}

void GeoLocationManager::startLocationUpdates() {
    locationManager_->setDelegate(this);
    locationManager_->setDesiredAccuracy(location::kLocationAccuracyReduced);
    // The filter is in metres: moves of less than a kilometre bring no further update.
    locationManager_->setDistanceFilter(1000);
    locationManager_->requestLocation();
    locationManager_->startUpdatingLocation();
}

void GeoLocationManager::stopLocationUpdates() { locationManager_->stopUpdatingLocation(); }

// The three keys are removed together, so no city stays behind without its coordinates.
void GeoLocationManager::removeSavedLocation() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.removeObjectForKey(kLatitudeKey);
    defaults.removeObjectForKey(kLongitudeKey);
    defaults.removeObjectForKey(kLocalCityKey);
}

// Moves two decimals in front of the point, cuts off the rest and moves back: -33.86882 becomes
// -3386.882, then -3386, then -33.86. floor() would give -33.87 instead, away from zero. For
// longitudes up to 180 the scaled product is at most 1.8e13, far below 2^53, so a double can hold
// the rounded whole number exactly.
double GeoLocationManager::truncateCoordinate(double value) {
    // The product is rounded to 9 places first, so 52.51 * 100 (5250.999999...) stays 5251.
    return std::trunc(std::round(value * 100 * 1e9) / 1e9) / 100;
}

void GeoLocationManager::didUpdateLocations(location::LocationManager&,
                                            const std::vector<location::Location>& locations) {
    if (locations.empty()) return;
    geoLocationManagerLog().debug("GeoLocation: locations " + std::to_string(locations.size()));
    // The fixes are listed oldest first, so the last one is the most recent.
    const auto& last = locations.back();
    geoLocationManagerLog().debug(
        coordinates("GeoLocation: ", last.coordinate().latitude, last.coordinate().longitude));
    const double latitude = truncateCoordinate(last.coordinate().latitude);
    const double longitude = truncateCoordinate(last.coordinate().longitude);
    geoLocationManagerLog().debug(coordinates("GeoLocation truncated: ", latitude, longitude));

    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setDouble(latitude, kLatitudeKey);
    defaults.setDouble(longitude, kLongitudeKey);

    foundation::Notification n(
        kLocationUpdateNotification, this,
        foundation::Value::dictionary(
            {{"location",
              foundation::Value::dictionary({{"latitude", latitude}, {"longitude", longitude}})}}));
    // Carries the truncated coordinates with the accuracy and time of the fix, so receivers see
    // the same position as the defaults hold.
    n.object = location::Location(latitude, longitude, last.horizontalAccuracy(), last.timestamp());
    enqueueWhenIdle(std::move(n));

    // The lookup uses the fix as delivered. The truncated point can lie up to about 1.1 km away in
    // latitude alone, and so in another town.
    requestReverseGeoCodeForLocation(last);
}

void GeoLocationManager::requestReverseGeoCodeForLocation(const location::Location& where) {
    // Created at the first lookup and reused. The callback captures a bare this, so the manager
    // has to outlive a running lookup, as the shared instance does.
    if (!geocoder_) geocoder_ = std::make_unique<location::Geocoder>();
    geocoder_->reverseGeocodeLocation(
        where, [this](const std::vector<location::Placemark>& placemarks,
                      std::optional<foundation::Error> error) {
            auto& defaults = foundation::UserDefaults::standardUserDefaults();
            // An error clears the city but does not return; the check for an empty list below
            // decides whether anything is announced.
            if (error) {
                geoLocationManagerLog().debug("GeoLocation: reverseGeocodeLocation " +
                                              error->description());
                defaults.removeObjectForKey(kLocalCityKey);
            }
            // Without a result the city of an earlier position must not stay next to the new
            // coordinates. No notification is queued in this case.
            if (placemarks.empty()) {
                defaults.removeObjectForKey(kLocalCityKey);
                return;
            }
            geoLocationManagerLog().debug("GeoLocation: placemarks " +
                                          std::to_string(placemarks.size()));
            const auto& placemark = placemarks.back();
            // Only the city is stored; the other placemark fields travel in the notification
            // alone.
            if (placemark.locality) {
                geoLocationManagerLog().debug("GeoLocation: city " + *placemark.locality);
                defaults.setObject(*placemark.locality, kLocalCityKey);
            }
            foundation::Notification n(
                kReverseLocationUpdateNotification, this,
                foundation::Value::dictionary({{"placemark", placemarkInfo(placemark)}}));
            n.object = placemark;
            enqueueWhenIdle(std::move(n));
        });
}

void GeoLocationManager::didFailWithError(location::LocationManager&,
                                          const foundation::Error& error) {
    geoLocationManagerLog().debug("GeoLocation: " + error.description());
    // Only a denial changes anything: it forgets the saved position and stops the updates. The
    // other errors are logged, and the updates go on with the last saved values in place.
    switch (error.code) {
        case location::kLocationErrorLocationUnknown:
            geoLocationManagerLog().debug("GeoLocation: Location not retrieved yet, keeps trying.");
            break;
        case location::kLocationErrorHeadingFailure:
            geoLocationManagerLog().debug(
                "GeoLocation: Heading could not be determined because of strong interference "
                "from nearby magnetic fields.");
            break;
        case location::kLocationErrorDenied:
            geoLocationManagerLog().debug(
                "GeoLocation: Access to the location service was denied by the user.");
            removeSavedLocation();
            stopLocationUpdates();
            break;
        default:
            break;
    }
}

void GeoLocationManager::didChangeAuthorization(location::LocationManager&,
                                                location::AuthorizationStatus status) {
    switch (status) {
        case location::AuthorizationStatus::Restricted:
            geoLocationManagerLog().debug(
                "GeoLocation: Access to the location service was denied, user cannot change it");
            removeSavedLocation();
            break;
        case location::AuthorizationStatus::Denied:
            geoLocationManagerLog().debug(
                "GeoLocation: Access to the location service was denied by the user");
            removeSavedLocation();
            break;
        case location::AuthorizationStatus::AuthorizedWhenInUse:
            geoLocationManagerLog().debug(
                "GeoLocation: Access to the location service was allowed while in use");
            // This is how updates begin after requestLocationAccess(): the permission itself
            // triggers them, without a further call from outside.
            startLocationUpdates();
            break;
        default:
            break;
    }
    // Posted for every status, including those without a case above, and after the switch, so
    // observers that read the defaults find a refused position already removed.
    foundation::NotificationCenter::defaultCenter().post(kLocationAuthStatusChangedNotification);
}

}  // namespace tunora
