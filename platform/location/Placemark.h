#pragma once
// What reverse geocoding found for a position.
#include <optional>
#include <string>

#include "location/Location.h"

namespace location {

struct Placemark {
    std::optional<std::string> name;
    std::optional<std::string> locality;
    std::optional<std::string> country;
    std::optional<std::string> isoCountryCode;
    std::optional<Location> location;
};

}  // namespace location
