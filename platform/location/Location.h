#pragma once
// A position fix: coordinate, horizontal accuracy in metres and when it was taken.
#include "foundation/Date.h"

namespace location {

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const Coordinate&) const = default;
};

class Location {
public:
    Location() = default;
    Location(double latitude, double longitude, double horizontalAccuracy = 0,
             foundation::Date timestamp = foundation::Date::distantPast())
        : coordinate_{latitude, longitude}, accuracy_(horizontalAccuracy), timestamp_(timestamp) {}

    const Coordinate& coordinate() const { return coordinate_; }
    double horizontalAccuracy() const { return accuracy_; }
    foundation::Date timestamp() const { return timestamp_; }
    // Great-circle distance in metres.
    double distanceFromLocation(const Location& other) const;

private:
    Coordinate coordinate_;
    double accuracy_ = 0;
    foundation::Date timestamp_ = foundation::Date::distantPast();
};

}  // namespace location
