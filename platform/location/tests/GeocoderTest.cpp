// Reverse geocoding: the built-in city list, a set resolver, and cancellation.
#include <gtest/gtest.h>

#include "foundation/RunLoop.h"
#include "location/Geocoder.h"
#include "location/LocationManager.h"

using location::Geocoder;
using location::Location;
using location::Placemark;

namespace {

// `done` tells an empty answer from a callback that never ran.
struct Answer {
    bool done = false;
    std::vector<Placemark> placemarks;
    std::optional<foundation::Error> error;
};

// The callback writes to a local by reference, so the run loop is drained before returning. The
// isGeocoding() check in between shows that the request is still open when the call returns.
Answer geocode(Geocoder& g, const Location& l) {
    Answer a;
    g.reverseGeocodeLocation(l, [&](const std::vector<Placemark>& p, auto e) { a = {true, p, e}; });
    EXPECT_TRUE(g.isGeocoding());
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(a.done);
    return a;
}

TEST(GeocoderTest, NearestBuiltInCity) {
    Geocoder g;
    struct Case {
        double lat, lon;
        const char* city;
    } cases[] = {
        {52.51919, 13.40569, "Berlin"},
        {53.6, 10.1, "Hamburg"},
        {48.2, 11.6, "München"},
        {50.1, 8.7, "Frankfurt am Main"},
    };
    for (const auto& c : cases) {
        auto a = geocode(g, Location(c.lat, c.lon));
        ASSERT_EQ(a.placemarks.size(), 1u) << c.city;
        EXPECT_EQ(a.placemarks[0].locality, c.city);
        EXPECT_EQ(a.placemarks[0].isoCountryCode, "DE");
        EXPECT_EQ(a.placemarks[0].country, "Deutschland");
    }
    // A point far from the listed cities must end in an error, not in the nearest of them however
    // distant.
    auto far = geocode(g, Location(-33.86882, 151.2));
    EXPECT_TRUE(far.placemarks.empty());
    ASSERT_TRUE(far.error);
    EXPECT_EQ(far.error->code, location::kLocationErrorGeocodeFoundNoResult);
}

TEST(GeocoderTest, SetResolverAndCancel) {
    Geocoder::setResolver([](const Location&) {
        Placemark p;
        p.country = "Nowhere";  // no locality
        return foundation::Result<std::vector<Placemark>>(std::vector<Placemark>{Placemark{}, p});
    });
    Geocoder g;
    auto a = geocode(g, Location(52.5, 13.4));
    // Both placemarks come through as the resolver gave them, even the empty one.
    ASSERT_EQ(a.placemarks.size(), 2u);
    EXPECT_FALSE(a.placemarks[1].locality);
    // The resolver is set on the class, not on `g`: left in place, it would also answer the
    // requests below and those of other tests. The Hamburg result at the end shows that the
    // built-in list answers again.
    Geocoder::setResolver(nullptr);

    // A second request cancels the first; a cancelled one hears only the cancellation.
    int firstCalls = 0;
    std::optional<foundation::Error> firstError;
    g.reverseGeocodeLocation(Location(52.5, 13.4), [&](const auto&, auto e) {
        ++firstCalls;
        firstError = e;
    });
    // Uses the same geocoder while the first request is open; the run loop has not run since, so
    // the first cannot have been answered yet.
    auto second = geocode(g, Location(53.55, 9.99));
    EXPECT_EQ(firstCalls, 1);
    ASSERT_TRUE(firstError);
    EXPECT_EQ(firstError->code, 10);
    EXPECT_EQ(second.placemarks.at(0).locality, "Hamburg");
    EXPECT_FALSE(g.isGeocoding());
}

}  // namespace
