/*
 * Computes great-circle distance with the haversine formula on a spherical Earth, in metres, from
 * coordinates held in degrees.
 */
#include "location/Location.h"

#include <cmath>

namespace location {

double Location::distanceFromLocation(const Location& other) const {
    constexpr double kEarthRadius = 6371000.0;
    constexpr double kRad = M_PI / 180.0;
    const double lat1 = coordinate_.latitude * kRad, lat2 = other.coordinate_.latitude * kRad;
    const double dLat = lat2 - lat1;
    const double dLon = (other.coordinate_.longitude - coordinate_.longitude) * kRad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1) * std::cos(lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can push the root slightly above 1 for nearly opposite points, where asin would
    // return NaN.
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

}  // namespace location
