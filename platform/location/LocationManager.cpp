/*
 * Shares one position source and one permission status among all location managers of the process.
 * Managers register themselves with a hub and set flags for continuous updates or a single fix;
 * the hub starts the source while it is authorized and some manager wants fixes, and stops it
 * otherwise. Fixes and errors go from the source through the hub to each interested manager's
 * delegate. Every change to flags, status or the list of managers must be followed by the hub's
 * update(), and queued blocks recheck the state they depend on, since it may have changed before
 * they run.
 */
#include "location/LocationManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/FilePaths.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"
#include "location/LocationManagerDelegate.h"
#include "location/internal/GeoClueClient.h"

namespace location {

namespace {

const foundation::Logger& locationManagerLog() {
    static const foundation::Logger log("location", "LocationManager");
    return log;
}

foundation::Error locationError(long long code, std::string message) {
    return foundation::Error{kLocationErrorDomain, code, std::move(message)};
}

bool isAuthorized(AuthorizationStatus s) {
    return s == AuthorizationStatus::AuthorizedWhenInUse ||
           s == AuthorizationStatus::AuthorizedAlways;
}

// The environment variable wins, but a malformed value there falls through to the user default; a
// malformed default yields no position.
std::optional<Coordinate> fixedPositionSetting() {
    if (const char* env = std::getenv("TUNORA_LOCATION"); env && *env)
        if (auto c = LocationManager::parseCoordinate(env)) return c;
    if (auto text = foundation::UserDefaults::standardUserDefaults().stringForKey(
            kFixedLocationDefaultsKey))
        return LocationManager::parseCoordinate(*text);
    return std::nullopt;
}

}  // namespace

// The process-wide side of location: permission, the managers and the one position source
// they share. Main thread only.
struct LocationHub {
    AuthorizationStatus status = AuthorizationStatus::NotDetermined;
    // Used only when no asker is installed, and not written to disk.
    AuthorizationStatus answer = AuthorizationStatus::AuthorizedWhenInUse;
    std::optional<std::string> geoClueBus = std::string();
    // Not owned: the constructor adds a manager and the destructor removes it, so finding a
    // pointer here proves that it is still alive.
    std::vector<LocationManager*> managers;
    std::shared_ptr<internal::GeoClueClient> geoClue;
    bool sourceRunning = false;
    // The last fix delivered, used to answer a one-shot request while the source is already
    // running.
    std::optional<Location> current;
    // Bumped when the source stops, so fixes queued by an earlier run are dropped.
    unsigned generation = 0;

    LocationManager::AuthorizationAsker asker;
    bool asking = false;

    // The kept status is read from disk once, on first use; later changes go through setStatus().
    static LocationHub& shared() {
        static LocationHub hub = [] {
            LocationHub h;
            h.status = keptStatus();
            return h;
        }();
        return hub;
    }

    static std::string keptPath() { return foundation::paths::dataHome() + "/location.plist"; }
    // A missing file, an unreadable one or a number outside 0 to 4 all count as not determined, so
    // the question can be asked again. A stored 2 gives Denied, a stored 7 NotDetermined.
    static AuthorizationStatus keptStatus() {
        std::error_code ec;
        if (!std::filesystem::exists(keptPath(), ec)) return AuthorizationStatus::NotDetermined;
        auto doc = foundation::plist::readFile(keptPath());
        if (!doc) {
            locationManagerLog().error("Unreadable location permission " + keptPath() + ": " +
                                       doc.error().message);
            return AuthorizationStatus::NotDetermined;
        }
        auto n = doc->value["authorizationStatus"].integerValue();
        return n >= 0 && n <= 4 ? static_cast<AuthorizationStatus>(n)
                                : AuthorizationStatus::NotDetermined;
    }
    // A failed write is only logged; the caller still applies the status for this run.
    void keep(AuthorizationStatus s) {
        foundation::Value v = foundation::Value::dictionary();
        v.set("authorizationStatus", foundation::Value(static_cast<int>(s)));
        foundation::paths::ensureDirectory(foundation::paths::dataHome());
        if (auto st = foundation::plist::writeXMLFile(v, keptPath()); !st)
            locationManagerLog().error("Cannot keep the location permission: " +
                                       st.error().message);
    }

    static bool wants(const LocationManager* m) { return m->updating_ || m->requested_; }

    bool contains(const LocationManager* m) const {
        return std::find(managers.begin(), managers.end(), m) != managers.end();
    }

    // The status changes before any delegate hears of it, so a delegate that reads it back sees
    // the new value. Losing authorization drops open one-shot requests but leaves the updating
    // flags, so a later grant resumes those managers through update().
    void setStatus(AuthorizationStatus s) {
        if (s == status) return;
        status = s;
        // Delegates may create or destroy managers while being called, so the loop walks a copy
        // and checks that each one is still registered. The same pattern protects deliver() and
        // fail().
        for (auto* m : std::vector<LocationManager*>(managers))
            if (contains(m) && m->delegate_) m->delegate_->didChangeAuthorization(*m, s);
        if (!isAuthorized(status)) {
            for (auto* m : managers) m->requested_ = false;
        }
        update();
    }

    void deliver(const std::vector<Location>& locations) {
        if (locations.empty()) return;
        const Location& location = locations.back();
        current = location;
        for (auto* m : std::vector<LocationManager*>(managers)) {
            if (!contains(m) || !wants(m)) continue;
            const bool oneShot = m->requested_ && !m->updating_;
            // The distance is measured from the last fix this manager received, so small steps add
            // up: with a filter of 100 m, a fix 60 m away is held back and one 120 m away passes.
            // A pure one-shot request skips the filter, as it needs an answer even without
            // movement.
            if (!oneShot && m->location_ && m->distanceFilter_ > 0 &&
                m->location_->distanceFromLocation(location) < m->distanceFilter_)
                continue;
            // Cleared before the delegate is called, so that a delegate may call requestLocation()
            // again from inside the callback without losing the new request.
            m->requested_ = false;
            m->location_ = location;
            if (m->delegate_) m->delegate_->didUpdateLocations(*m, locations);
        }
        update();
    }

    // An error ends one-shot requests but not continuous updates, so the source keeps running for
    // managers that are still updating.
    void fail(const foundation::Error& error) {
        for (auto* m : std::vector<LocationManager*>(managers)) {
            if (!contains(m) || !wants(m)) continue;
            m->requested_ = false;
            if (m->delegate_) m->delegate_->didFailWithError(*m, error);
        }
        update();
    }

    // Starts the source when an authorised manager wants fixes, stops it when none does.
    void update() {
        const bool needed =
            isAuthorized(status) && std::any_of(managers.begin(), managers.end(), wants);
        // Calling this repeatedly is harmless: it acts only when the need and the running state
        // differ.
        if (needed && !sourceRunning) start();
        if (!needed && sourceRunning) stop();
    }

    void start() {
        sourceRunning = true;
        const unsigned gen = ++generation;
        // The most demanding manager decides. Accuracy begins at the coarsest value, 3000 m, and
        // takes the minimum, with a negative setting counting as 0: 1000 and 100 give 100, while
        // 100 and -1 give 0. For the filter, 0 means that none is set yet, and the smallest
        // positive one wins: 50 and 200 give 50, and deliver() then applies each manager's own 200
        // or 50.
        double accuracy = kLocationAccuracyReduced, filter = 0;
        for (auto* m : managers) {
            if (!wants(m)) continue;
            accuracy = std::min(accuracy, m->desiredAccuracy_ < 0 ? 0.0 : m->desiredAccuracy_);
            if (m->distanceFilter_ > 0)
                filter = filter == 0 ? m->distanceFilter_ : std::min(filter, m->distanceFilter_);
        }
        if (geoClueBus) {
            internal::GeoClueClient::StartError error;
            geoClue = internal::GeoClueClient::start(
                *geoClueBus, "tunora-vantra", internal::GeoClueClient::accuracyLevelFor(accuracy),
                static_cast<std::uint32_t>(filter),
                [this, gen](const Location& l) {
                    if (gen == generation && sourceRunning) deliver({l});
                },
                &error);
            if (geoClue) return;
            // A refusal is final and must not be bypassed by the fixed position; other start
            // failures fall through to that setting.
            if (error == internal::GeoClueClient::StartError::AccessDenied) {
                locationManagerLog().info("GeoClue refused the position");
                failLater(gen, locationError(kLocationErrorDenied, "Location access denied"));
                return;
            }
        }
        if (auto fixed = fixedPositionSetting()) {
            Location l(fixed->latitude, fixed->longitude, 1000, foundation::Clock::current().now());
            // Queued rather than delivered here, because start() can run inside a caller's
            // startUpdatingLocation() or requestLocation(), which should return before its
            // delegate is called.
            foundation::dispatch::mainAsync([this, gen, l] {
                if (gen == generation && sourceRunning) deliver({l});
            });
            return;
        }
        failLater(gen, locationError(kLocationErrorLocationUnknown, "No position source"));
    }

    void failLater(unsigned gen, foundation::Error error) {
        // Errors are queued for the same reason as fixes, and dropped if the source has stopped or
        // restarted since.
        foundation::dispatch::mainAsync([this, gen, error] {
            if (gen == generation && sourceRunning) fail(error);
        });
    }

    void stop() {
        sourceRunning = false;
        // Both start and stop count up, so a run that began as 1 is stale at 2 after stopping and
        // cannot be confused with the next run, 3.
        ++generation;
        geoClue.reset();
    }
};

LocationManager::LocationManager() { LocationHub::shared().managers.push_back(this); }

LocationManager::~LocationManager() {
    auto& hub = LocationHub::shared();
    // Removal comes before the update, so the dying manager no longer counts as wanting fixes and
    // the source stops if it was the last one.
    hub.managers.erase(std::remove(hub.managers.begin(), hub.managers.end(), this),
                       hub.managers.end());
    hub.update();
}

AuthorizationStatus LocationManager::authorizationStatus() { return LocationHub::shared().status; }

void LocationManager::requestWhenInUseAuthorization() {
    auto& hub = LocationHub::shared();
    if (hub.status != AuthorizationStatus::NotDetermined) return;
    if (hub.asker) {
        if (hub.asking) return;  // the open question's answer reaches every delegate
        // Set before the block is queued, so a second request made in the same turn does not ask
        // again.
        hub.asking = true;
        foundation::dispatch::mainAsync([asker = hub.asker] {
            // Shared by every copy of the answer callback, so only the first answer counts even if
            // the asker calls it more than once.
            auto answered = std::make_shared<bool>(false);
            asker([answered](bool granted) {
                // The answer is handled in its own main-loop turn, so hub state is not touched
                // from wherever the asker happens to call back.
                foundation::dispatch::mainAsync([answered, granted] {
                    if (*answered) return;
                    *answered = true;
                    auto& hub = LocationHub::shared();
                    hub.asking = false;
                    const auto s = granted ? AuthorizationStatus::AuthorizedWhenInUse
                                           : AuthorizationStatus::Denied;
                    hub.keep(s);
                    hub.setStatus(s);
                });
            });
        });
        return;
    }
    foundation::dispatch::mainAsync([] {
        auto& hub = LocationHub::shared();
        // Several requests may each have queued a block, or the status may have been set
        // meanwhile, so a status that is already settled is left alone.
        if (hub.status == AuthorizationStatus::NotDetermined) hub.setStatus(hub.answer);
    });
}

void LocationManager::startUpdatingLocation() {
    // Set whatever the status is, so that updates begin by themselves once permission is granted.
    updating_ = true;
    auto& hub = LocationHub::shared();
    const auto status = hub.status;
    if (status == AuthorizationStatus::Denied || status == AuthorizationStatus::Restricted) {
        foundation::dispatch::mainAsync([this] {
            auto& hub = LocationHub::shared();
            // Registration is checked first, since the manager may have been destroyed and its
            // members must not be read then. Stopping or a grant in the meantime also makes the
            // error obsolete.
            if (hub.contains(this) && updating_ && delegate_ && !isAuthorized(hub.status))
                delegate_->didFailWithError(
                    *this, locationError(kLocationErrorDenied, "Location access denied"));
        });
        return;
    }
    hub.update();
}

void LocationManager::stopUpdatingLocation() {
    // Leaves a pending one-shot request alone, which may keep the source running until it is
    // answered.
    updating_ = false;
    LocationHub::shared().update();
}

void LocationManager::requestLocation() {
    auto& hub = LocationHub::shared();
    requested_ = true;
    if (!isAuthorized(hub.status)) {
        // The request stays pending while permission is undecided: a grant starts the source
        // through setStatus(), a denial clears the flag.
        if (hub.status == AuthorizationStatus::NotDetermined) return;
        requested_ = false;
        foundation::dispatch::mainAsync([this] {
            if (LocationHub::shared().contains(this) && delegate_)
                delegate_->didFailWithError(
                    *this, locationError(kLocationErrorDenied, "Location access denied"));
        });
        return;
    }
    // The source already runs, so update() would start nothing and the next fix could be long in
    // coming; the known one is handed out instead.
    if (hub.sourceRunning && hub.current) {
        const unsigned gen = hub.generation;
        foundation::dispatch::mainAsync([this, gen] {
            auto& hub = LocationHub::shared();
            // A fix that arrived in between has already cleared the flag, which prevents a second
            // answer. After a restart the flag stays set, and the new run answers it.
            if (!hub.contains(this) || !requested_ || gen != hub.generation || !hub.current) return;
            requested_ = false;
            location_ = hub.current;
            if (delegate_) delegate_->didUpdateLocations(*this, {*hub.current});
            hub.update();
        });
        return;
    }
    hub.update();
}

// Each half must be consumed completely by strtod: "52.5,13.4" passes, "52.5,13.4,7" fails because
// the second half stops at its comma, and an empty half fails because nothing was read.
std::optional<Coordinate> LocationManager::parseCoordinate(const std::string& text) {
    const auto comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    char* end = nullptr;
    const std::string lat = text.substr(0, comma), lon = text.substr(comma + 1);
    const double latitude = std::strtod(lat.c_str(), &end);
    if (end == lat.c_str() || *end) return std::nullopt;
    const double longitude = std::strtod(lon.c_str(), &end);
    if (end == lon.c_str() || *end) return std::nullopt;
    // strtod also accepts "nan" and "inf", and NaN would slip through the range comparisons, hence
    // the finite check. Exactly 90 and 180 are allowed.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90 ||
        std::fabs(longitude) > 180)
        return std::nullopt;
    return Coordinate{latitude, longitude};
}

void LocationManager::setAuthorizationStatusForTesting(AuthorizationStatus status) {
    LocationHub::shared().setStatus(status);
}

void LocationManager::setAuthorizationAsker(AuthorizationAsker asker) {
    LocationHub::shared().asker = std::move(asker);
}

void LocationManager::setAuthorizationStatus(AuthorizationStatus status) {
    auto& hub = LocationHub::shared();
    // Written even when the status is unchanged, because setStatus() returns early in that case.
    hub.keep(status);
    hub.setStatus(status);
}

void LocationManager::reloadKeptAuthorizationForTesting() {
    LocationHub::shared().setStatus(LocationHub::keptStatus());
}

void LocationManager::setAuthorizationAnswerForTesting(AuthorizationStatus status) {
    LocationHub::shared().answer = status;
}

void LocationManager::deliverLocationsForTesting(const std::vector<Location>& locations) {
    LocationHub::shared().deliver(locations);
}

void LocationManager::failWithErrorForTesting(const foundation::Error& error) {
    LocationHub::shared().fail(error);
}

void LocationManager::setGeoClueBusAddressForTesting(std::optional<std::string> address) {
    // Read when the source starts, so a source that is already running keeps its connection.
    LocationHub::shared().geoClueBus = std::move(address);
}

void LocationManager::resetForTesting() {
    auto& hub = LocationHub::shared();
    // Stopping first makes queued fixes and errors stale. The status is then assigned directly, so
    // delegates are not told; registered managers keep their flags, and the kept file is not
    // touched.
    hub.stop();
    hub.status = AuthorizationStatus::NotDetermined;
    hub.answer = AuthorizationStatus::AuthorizedWhenInUse;
    hub.asker = {};
    hub.asking = false;
    hub.geoClueBus = std::string();
    hub.current.reset();
}

}  // namespace location
