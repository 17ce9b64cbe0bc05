/*
 * Turns a position into placemarks, asynchronously, through a process-wide resolver or else a
 * built-in table of German cities. A request stores its completion in a shared state, and a block
 * queued on the main loop later resolves the position and hands over the result. A request number
 * ties each block to the request that queued it, so blocks of cancelled or replaced requests do
 * nothing.
 */
#include "location/Geocoder.h"

#include <mutex>

#include "foundation/Dispatch.h"
#include "location/LocationManager.h"

namespace location {

namespace {

struct City {
    const char* name;
    double latitude;
    double longitude;
};

constexpr City kCities[] = {
    {"Berlin", 52.5200, 13.4050},
    {"Hamburg", 53.5511, 9.9937},
    {"München", 48.1372, 11.5756},
    {"Köln", 50.9375, 6.9603},
    {"Frankfurt am Main", 50.1109, 8.6821},
    {"Stuttgart", 48.7758, 9.1829},
    {"Düsseldorf", 51.2277, 6.7735},
    {"Leipzig", 51.3397, 12.3731},
    {"Dortmund", 51.5136, 7.4653},
    {"Essen", 51.4556, 7.0116},
    {"Bremen", 53.0793, 8.8017},
    {"Dresden", 51.0504, 13.7373},
    {"Hannover", 52.3759, 9.7320},
    {"Nürnberg", 49.4521, 11.0767},
    {"Rostock", 54.0924, 12.0991},
    {"Kiel", 54.3233, 10.1228},
    {"Freiburg im Breisgau", 47.9990, 7.8421},
    {"Saarbrücken", 49.2402, 6.9969},
    {"Erfurt", 50.9848, 11.0299},
    {"Magdeburg", 52.1205, 11.6276},
};
constexpr double kMaximumDistance = 60000;

// Guards gResolver, which is shared by all geocoders in the process.
std::mutex gResolverMutex;
Geocoder::Resolver gResolver;

}  // namespace

// Queued blocks hold this weakly, so a block that runs after its Geocoder is gone finds nothing to
// lock and returns without calling the completion.
struct Geocoder::State {
    unsigned request = 0;
    Completion pending;
};

Geocoder::Geocoder() : state_(std::make_shared<State>()) {}

Geocoder::~Geocoder() = default;

foundation::Result<std::vector<Placemark>> Geocoder::nearestCity(const Location& location) {
    const City* best = nullptr;
    double bestDistance = kMaximumDistance;
    for (const auto& city : kCities) {
        const double d = location.distanceFromLocation(Location(city.latitude, city.longitude));
        // The limit doubles as the starting best distance, so a city at exactly 60000 m still
        // counts, and on a tie the later entry wins.
        if (d <= bestDistance) bestDistance = d, best = &city;
    }
    if (!best)
        return foundation::Error{kLocationErrorDomain, kLocationErrorGeocodeFoundNoResult,
                                 "No place found"};
    Placemark p;
    p.name = best->name;
    p.locality = best->name;
    p.country = "Deutschland";
    p.isoCountryCode = "DE";
    p.location = Location(best->latitude, best->longitude);
    return std::vector<Placemark>{p};
}

void Geocoder::setResolver(Resolver resolver) {
    std::lock_guard lock(gResolverMutex);
    gResolver = std::move(resolver);
}

void Geocoder::reverseGeocodeLocation(const Location& location, Completion completion) {
    cancelGeocode();
    // With request 1 pending, the cancel above moves the number to 2 and this line to 3, so the
    // block still queued for 1 no longer matches.
    const unsigned request = ++state_->request;
    state_->pending = std::move(completion);
    std::weak_ptr<State> weak = state_;
    foundation::dispatch::mainAsync([weak, request, location] {
        auto state = weak.lock();
        if (!state || state->request != request || !state->pending) return;
        // The resolver is copied out under the lock and called after it is released, so a slow
        // resolver blocks nobody and one that calls setResolver does not deadlock.
        Resolver resolver;
        {
            std::lock_guard lock(gResolverMutex);
            resolver = gResolver;
        }
        auto result = resolver ? resolver(location) : nearestCity(location);
        // The completion leaves the state before it is called, so inside it isGeocoding() is false
        // and a new request can be started without cancelling this one.
        auto done = std::move(state->pending);
        state->pending = nullptr;
        if (result)
            done(result.value(), std::nullopt);
        else
            done({}, result.error());
    });
}

void Geocoder::cancelGeocode() {
    if (!state_->pending) return;
    // Here the completion runs synchronously, inside the cancelling call, and the state is already
    // cleared by then.
    auto done = std::move(state_->pending);
    state_->pending = nullptr;
    ++state_->request;
    done({}, foundation::Error{kLocationErrorDomain, 10, "Geocoding cancelled"});
}

bool Geocoder::isGeocoding() const { return static_cast<bool>(state_->pending); }

}  // namespace location
