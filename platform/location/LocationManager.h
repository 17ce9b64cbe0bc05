#pragma once
// The device position. Fixes come from GeoClue over the system bus where it runs, else from
// a fixed position setting ($TUNORA_LOCATION or the user-defaults key "TNRFixedLocation",
// both "latitude,longitude"). Permission is asked of a person through the asker the
// application installs when it has a window; a person's answer and the settings page's
// choice are kept in the data folder (location.plist) across restarts. Without an asker
// (headless runs, tests) the configured answer is given, asynchronously, once per process.
// Use from the main thread; delegates are called on the main run loop.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "location/Location.h"

namespace location {

class LocationManagerDelegate;

enum class AuthorizationStatus {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    AuthorizedAlways = 3,
    AuthorizedWhenInUse = 4,
};

inline constexpr const char* kLocationErrorDomain = "kCLErrorDomain";
enum LocationErrorCode : long long {
    kLocationErrorLocationUnknown = 0,
    kLocationErrorDenied = 1,
    kLocationErrorNetwork = 2,
    kLocationErrorHeadingFailure = 3,
    kLocationErrorGeocodeFoundNoResult = 8,
};

inline constexpr double kLocationAccuracyBest = -1;
inline constexpr double kLocationAccuracyNearestTenMeters = 10;
inline constexpr double kLocationAccuracyHundredMeters = 100;
inline constexpr double kLocationAccuracyKilometer = 1000;
inline constexpr double kLocationAccuracyThreeKilometers = 3000;
// Coarse positions only (about a city district).
inline constexpr double kLocationAccuracyReduced = 3000;
inline constexpr double kDistanceFilterNone = -1;

inline constexpr const char* kFixedLocationDefaultsKey = "TNRFixedLocation";

class LocationManager {
public:
    LocationManager();
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    // Not owned; clear it before the delegate goes away.
    void setDelegate(LocationManagerDelegate* delegate) { delegate_ = delegate; }
    LocationManagerDelegate* delegate() const { return delegate_; }

    static AuthorizationStatus authorizationStatus();
    // Asks when still not determined; the answer reaches every delegate. Requests while
    // a question is open wait for it (one question).
    void requestWhenInUseAuthorization();
    // Asks a person; called on the main run loop, `answer` (granted or not) may come later.
    using AuthorizationAsker = std::function<void(std::function<void(bool granted)> answer)>;
    static void setAuthorizationAsker(AuthorizationAsker asker);
    // Sets and keeps the status (the application's settings page); delegates are told.
    static void setAuthorizationStatus(AuthorizationStatus status);

    void startUpdatingLocation();
    void stopUpdatingLocation();
    // One location (or an error), then nothing more from this request.
    void requestLocation();
    bool isUpdatingLocation() const { return updating_; }

    double desiredAccuracy() const { return desiredAccuracy_; }
    void setDesiredAccuracy(double metres) { desiredAccuracy_ = metres; }
    // A new fix reaches a running update only after moving this far from the last one.
    double distanceFilter() const { return distanceFilter_; }
    void setDistanceFilter(double metres) { distanceFilter_ = metres; }
    // The last location this manager delivered.
    const std::optional<Location>& location() const { return location_; }

    // Parses "latitude,longitude"; nullopt unless both are numbers in range.
    static std::optional<Coordinate> parseCoordinate(const std::string& text);

    // --- tests ---
    // Sets the status at once and tells every delegate.
    static void setAuthorizationStatusForTesting(AuthorizationStatus status);
    // What a permission request is answered with (default when-in-use).
    static void setAuthorizationAnswerForTesting(AuthorizationStatus status);
    // As if the position source reported these fixes, or this error.
    static void deliverLocationsForTesting(const std::vector<Location>& locations);
    static void failWithErrorForTesting(const foundation::Error& error);
    // The bus GeoClue is looked for on: an address, "" for the system bus, nullopt for none.
    static void setGeoClueBusAddressForTesting(std::optional<std::string> address);
    // Back to not determined, default answer, no asker, system bus; stops the running source.
    static void resetForTesting();
    // Reads the kept status again, as a new process does.
    static void reloadKeptAuthorizationForTesting();

private:
    friend struct LocationHub;
    LocationManagerDelegate* delegate_ = nullptr;
    bool updating_ = false;
    bool requested_ = false;
    double desiredAccuracy_ = kLocationAccuracyBest;
    double distanceFilter_ = kDistanceFilterNone;
    std::optional<Location> location_;
};

}  // namespace location
