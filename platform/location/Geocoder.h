#pragma once
// Reverse geocoding. Offline: the nearest of a small list of cities, unless a resolver is
// set (tests, or a richer source). Completions run on the main run loop.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/Result.h"
#include "location/Location.h"
#include "location/Placemark.h"

namespace location {

class Geocoder {
public:
    using Completion =
        std::function<void(const std::vector<Placemark>&, std::optional<foundation::Error>)>;
    using Resolver = std::function<foundation::Result<std::vector<Placemark>>(const Location&)>;

    Geocoder();
    ~Geocoder();
    Geocoder(const Geocoder&) = delete;
    Geocoder& operator=(const Geocoder&) = delete;

    // A request made while another runs cancels the earlier one (its completion gets the
    // cancellation error).
    void reverseGeocodeLocation(const Location& location, Completion completion);
    void cancelGeocode();
    bool isGeocoding() const;

    // Replaces the process's resolver; an empty one restores the built-in city list.
    static void setResolver(Resolver resolver);
    // The built-in resolver: the nearest listed city within 60 km, else no result (error
    // kLocationErrorGeocodeFoundNoResult).
    static foundation::Result<std::vector<Placemark>> nearestCity(const Location& location);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace location
