/*
 * Lets the location tests play the service side of GeoClue and look at what a manager reports.
 * FakeGeoClue answers the calls that GeoClueClient makes, counts or stores what it receives, and
 * moveTo() publishes a position and signals it. Its handlers run on the connection's event loop
 * thread while tests read the same fields from their own, hence the atomics and the lock around
 * the string. RecordingDelegate keeps the reports in their order of arrival.
 */
#pragma once
// A private dbus-daemon and a GeoClue service on it that tests steer, and a delegate that
// records what a location manager reports.
#include "testsupport/PrivateBus.h"
#include <sdbus-c++/sdbus-c++.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "location/LocationManager.h"
#include "location/LocationManagerDelegate.h"

namespace locationtest {

using testsupport::PrivateBus;

// The GeoClue manager, one client object and one location object.
class FakeGeoClue {
public:
    // A fixed path: each GetClient call returns the same object, so two clients in one test would
    // share its counters and properties.
    static constexpr const char* kClientPath = "/org/freedesktop/GeoClue2/Client/1";
    static constexpr const char* kClientIface = "org.freedesktop.GeoClue2.Client";

    // All objects are registered before the bus name is requested, and the event loop starts last.
    // A client that finds the name therefore finds every object behind it.
    explicit FakeGeoClue(const std::string& address) {
        connection = sdbus::createSessionBusConnectionWithAddress(address);
        manager = sdbus::createObject(*connection, "/org/freedesktop/GeoClue2/Manager");
        const char* managerIface = "org.freedesktop.GeoClue2.Manager";
        manager->registerMethod("GetClient").onInterface(managerIface).implementedAs([] {
            return sdbus::ObjectPath(kClientPath);
        });
        // The path passed in is ignored; only the number of calls is kept.
        manager->registerMethod("DeleteClient")
            .onInterface(managerIface)
            .implementedAs([this](const sdbus::ObjectPath&) { ++deleted; });
        manager->finishRegistration();

        client = sdbus::createObject(*connection, kClientPath);
        client->registerMethod("Start").onInterface(kClientIface).implementedAs([this] {
            // An sdbus::Error thrown in a handler goes back to the caller as a D-Bus error reply;
            // `started` is then not raised.
            if (refuse) throw sdbus::Error("org.freedesktop.DBus.Error.AccessDenied", "refused");
            ++started;
        });
        client->registerMethod("Stop").onInterface(kClientIface).implementedAs([this] {
            ++stopped;
        });
        client->registerProperty("DesktopId")
            .onInterface(kClientIface)
            .withGetter([this] {
                std::lock_guard lock(mutex);
                return desktopId;
            })
            .withSetter([this](const std::string& v) {
                std::lock_guard lock(mutex);
                desktopId = v;
            });
        client->registerProperty("RequestedAccuracyLevel")
            .onInterface(kClientIface)
            .withGetter([this] { return accuracyLevel.load(); })
            .withSetter([this](const std::uint32_t& v) { accuracyLevel = v; });
        client->registerProperty("DistanceThreshold")
            .onInterface(kClientIface)
            .withGetter([this] { return distanceThreshold.load(); })
            .withSetter([this](const std::uint32_t& v) { distanceThreshold = v; });
        // The signal carries the old and the new location path; GeoClueClient uses only the
        // second.
        client->registerSignal("LocationUpdated")
            .onInterface(kClientIface)
            .withParameters<sdbus::ObjectPath, sdbus::ObjectPath>();
        client->finishRegistration();

        fix = sdbus::createObject(*connection, "/org/freedesktop/GeoClue2/Location/1");
        const char* locationIface = "org.freedesktop.GeoClue2.Location";
        fix->registerProperty("Latitude").onInterface(locationIface).withGetter([this] {
            return latitude.load();
        });
        fix->registerProperty("Longitude").onInterface(locationIface).withGetter([this] {
            return longitude.load();
        });
        fix->registerProperty("Accuracy").onInterface(locationIface).withGetter([this] {
            return accuracy.load();
        });
        fix->finishRegistration();
        connection->requestName("org.freedesktop.GeoClue2");
        connection->enterEventLoopAsync();
    }
    // The loop stops first, so no handler runs on an object that is being freed. The objects then
    // go before the connection they are registered on, which is declared first and so destroyed
    // last.
    ~FakeGeoClue() {
        connection->leaveEventLoop();
        fix.reset();
        client.reset();
        manager.reset();
    }
    void moveTo(double lat, double lon, double acc) {
        // The values are stored before the signal goes out: the client reads the properties once
        // it hears the signal and could otherwise get the previous position.
        latitude = lat;
        longitude = lon;
        accuracy = acc;
        // The new path is the same on each move; only the values behind it change.
        client->emitSignal("LocationUpdated")
            .onInterface(kClientIface)
            .withArguments(sdbus::ObjectPath("/"),
                           sdbus::ObjectPath("/org/freedesktop/GeoClue2/Location/1"));
    }
    std::string desktopIdValue() {
        std::lock_guard lock(mutex);
        return desktopId;
    }

    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> manager, client, fix;
    // Atomic because a test sets it while the event loop thread is already running.
    std::atomic<bool> refuse{false};
    std::atomic<int> started{0}, stopped{0}, deleted{0};
    std::atomic<std::uint32_t> accuracyLevel{0}, distanceThreshold{0};
    std::atomic<double> latitude{0}, longitude{0}, accuracy{0};
    // Guards desktopId, which the bus thread writes and desktopIdValue() reads.
    std::mutex mutex;
    std::string desktopId;
};

// Adds one entry per callback, so tests can check how often something was reported as well as
// what. Which manager reported it is not kept.
struct RecordingDelegate : location::LocationManagerDelegate {
    // One entry for each call, holding the whole batch of that call.
    std::vector<std::vector<location::Location>> updates;
    std::vector<foundation::Error> errors;
    std::vector<location::AuthorizationStatus> statuses;
    void didUpdateLocations(location::LocationManager&,
                            const std::vector<location::Location>& l) override {
        updates.push_back(l);
    }
    void didFailWithError(location::LocationManager&, const foundation::Error& e) override {
        errors.push_back(e);
    }
    void didChangeAuthorization(location::LocationManager&,
                                location::AuthorizationStatus s) override {
        statuses.push_back(s);
    }
};

}  // namespace locationtest
