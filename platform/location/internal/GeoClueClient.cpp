/*
 * Runs one GeoClue client over D-Bus for its whole life. start() opens a connection, asks the
 * manager for a client object, subscribes to its signal, sets its properties and calls Start. From
 * then on a LocationUpdated signal goes from the bus thread to the main thread, where the new
 * location object is read and handed to the callback. The manager proxy owns the connection that
 * the client proxy and the short-lived location proxies borrow, so it has to outlive them. The
 * destructor ends the client on the service side before it drops the proxies.
 */
#include "location/internal/GeoClueClient.h"

#include <sdbus-c++/sdbus-c++.h>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"

namespace location::internal {

namespace {

constexpr const char* kService = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kManagerInterface = "org.freedesktop.GeoClue2.Manager";
constexpr const char* kClientInterface = "org.freedesktop.GeoClue2.Client";
constexpr const char* kLocationInterface = "org.freedesktop.GeoClue2.Location";

const foundation::Logger& geoClueClientLog() {
    static const foundation::Logger log("location", "GeoClue");
    return log;
}

}  // namespace

struct GeoClueClient::Impl {
    std::unique_ptr<sdbus::IProxy> manager;  // owns the connection and its event loop
    std::unique_ptr<sdbus::IProxy> client;
    // Kept because DeleteClient needs the path when the client is torn down.
    sdbus::ObjectPath clientPath;
    Callback onLocation;
};

GeoClueClient::GeoClueClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GeoClueClient::~GeoClueClient() {
    // After a failed start impl_ is empty, so no bus call is made from here.
    if (!impl_ || !impl_->client) return;
    try {
        impl_->client->callMethod("Stop").onInterface(kClientInterface);
        impl_->manager->callMethod("DeleteClient")
            .onInterface(kManagerInterface)
            .withArguments(impl_->clientPath);
    } catch (const sdbus::Error& e) {
        // A bus error must not leave the destructor, as that would end the program; a service that
        // has gone away is only logged.
        geoClueClientLog().debug("Stopping the client failed: " + e.getMessage());
    }
    // The client proxy uses the manager's connection: it goes first.
    impl_->client.reset();
    impl_->manager.reset();
}

// Upper bounds are exclusive: 49 m gives 8, 50 m gives 6, 2500 m gives 4 and 50000 m gives 1.
// Negative values count as the finest level.
std::uint32_t GeoClueClient::accuracyLevelFor(double metres) {
    // Levels: 1 country, 4 city, 5 neighbourhood, 6 street, 8 exact.
    if (metres < 0 || metres < 50) return 8;
    if (metres < 500) return 6;
    if (metres < 2000) return 5;
    if (metres < 50000) return 4;
    return 1;
}

std::shared_ptr<GeoClueClient> GeoClueClient::start(const std::string& busAddress,
                                                    const std::string& desktopId,
                                                    std::uint32_t accuracyLevel,
                                                    std::uint32_t distanceThreshold,
                                                    Callback onLocation, StartError* error) {
    *error = StartError::None;
    auto impl = std::make_unique<Impl>();
    impl->onLocation = std::move(onLocation);
    std::shared_ptr<GeoClueClient> self;
    try {
        auto connection = busAddress.empty()
                              ? sdbus::createSystemBusConnection()
                              : sdbus::createSessionBusConnectionWithAddress(busAddress);
        impl->manager = sdbus::createProxy(std::move(connection), kService, kManagerPath);
        impl->manager->finishRegistration();
        impl->manager->callMethod("GetClient")
            .onInterface(kManagerInterface)
            .storeResultsTo(impl->clientPath);
        impl->client =
            sdbus::createProxy(impl->manager->getConnection(), kService, impl->clientPath);
        // impl is moved into self on the next line; this pointer still reaches the same Impl,
        // which self then owns.
        Impl* raw = impl.get();
        self = std::make_shared<GeoClueClient>(std::move(impl));
        // The signal handler belongs to the client proxy, which self owns. A strong pointer in it
        // would form a cycle and the client would never be destroyed.
        std::weak_ptr<GeoClueClient> weak = self;
        raw->client->uponSignal("LocationUpdated")
            .onInterface(kClientInterface)
            .call([weak](const sdbus::ObjectPath&, const sdbus::ObjectPath& newPath) {
                // Read the location on the main thread; the bus thread only forwards.
                foundation::dispatch::mainAsync([weak, path = std::string(newPath)] {
                    // The client may have been released between the signal and this task; the
                    // update is then dropped. While the lock is held, the connection stays alive
                    // for the three reads.
                    auto client = weak.lock();
                    if (!client) return;
                    try {
                        auto proxy = sdbus::createProxy(client->impl_->manager->getConnection(),
                                                        kService, path);
                        double latitude =
                            proxy->getProperty("Latitude").onInterface(kLocationInterface);
                        double longitude =
                            proxy->getProperty("Longitude").onInterface(kLocationInterface);
                        double accuracy =
                            proxy->getProperty("Accuracy").onInterface(kLocationInterface);
                        client->impl_->onLocation(Location(latitude, longitude, accuracy,
                                                           foundation::Clock::current().now()));
                    } catch (const sdbus::Error& e) {
                        geoClueClientLog().error("Reading the location failed: " + e.getMessage());
                    }
                });
            });
        // The handler is registered before Start is called, so a signal sent right after starting
        // is not missed.
        raw->client->finishRegistration();
        raw->client->setProperty("DesktopId").onInterface(kClientInterface).toValue(desktopId);
        raw->client->setProperty("RequestedAccuracyLevel")
            .onInterface(kClientInterface)
            .toValue(accuracyLevel);
        raw->client->setProperty("DistanceThreshold")
            .onInterface(kClientInterface)
            .toValue(distanceThreshold);
        raw->client->callMethod("Start").onInterface(kClientInterface);
    } catch (const sdbus::Error& e) {
        // Only AccessDenied is reported as a refusal; any other bus error, such as a missing
        // service, becomes Unavailable.
        geoClueClientLog().debug("GeoClue not available: " + e.getName() + " " + e.getMessage());
        *error = e.getName() == "org.freedesktop.DBus.Error.AccessDenied" ? StartError::AccessDenied
                                                                          : StartError::Unavailable;
        // self is still null if the connection or GetClient failed; impl then frees what it holds.
        if (self) {
            // Nothing to stop: drop the proxies without calling the service again.
            self->impl_->client.reset();
            self->impl_->manager.reset();
            std::unique_ptr<Impl> empty;
            // With impl_ empty, the destructor returns at its first check instead of calling Stop
            // and DeleteClient.
            self->impl_.swap(empty);
        }
        return nullptr;
    }
    return self;
}

}  // namespace location::internal
