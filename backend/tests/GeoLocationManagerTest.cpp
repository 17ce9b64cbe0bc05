// The location service: truncated position in user defaults, the city, and the
// notifications of each step, driven through the location layer's test hooks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "backend/GeoLocationManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "location/Geocoder.h"
#include "location/LocationManager.h"
#include "testsupport/ScopedObserver.h"
#include "testsupport/TempDir.h"

using location::AuthorizationStatus;
using location::Location;
using location::LocationManager;
using tunora::GeoLocationManager;

namespace {

// User defaults of this test program live in a folder of its own, gone when it exits.
const testsupport::TempDir kConfigHome;
// The folder is declared first because constants of one file are initialised in the order they are
// written: it must exist before its path goes into the environment. The variable is set before any
// test runs, and the 1 replaces a value inherited from the shell.
const bool kConfigHomeSet = ::setenv("XDG_CONFIG_HOME", kConfigHome.path().c_str(), 1) == 0;

// Fixture that gives each test a new manager without a saved location and collects in posted what
// the three notifications carry. The tests push statuses, positions and errors in through
// LocationManager's static hooks, then turn the main run loop so that queued work reaches the
// defaults and the observers.
class GeoLocationManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("TUNORA_LOCATION");
        LocationManager::resetForTesting();
        LocationManager::setGeoClueBusAddressForTesting(std::nullopt);
        manager = std::make_unique<GeoLocationManager>();
        // The defaults outlive a test, so a position or city stored by the one before is removed
        // first. This happens before the observers are added, so nothing it may post is counted.
        manager->removeSavedLocation();
        auto& center = foundation::NotificationCenter::defaultCenter();
        // Delivery on the posting thread fills posted during the post itself, which lets the
        // denial test read its count without turning the run loop.
        for (const char* name : {GeoLocationManager::kLocationUpdateNotification,
                                 GeoLocationManager::kReverseLocationUpdateNotification,
                                 GeoLocationManager::kLocationAuthStatusChangedNotification})
            tokens.emplace_back(center, name, nullptr,
                                foundation::NotificationCenter::Delivery::PostingThread,
                                [this](const foundation::Notification& n) { posted.push_back(n); });
    }
    // The observers go first, since their handler writes to posted through this. The last run loop
    // turn lets work still queued finish here instead of in the next test.
    void TearDown() override {
        tokens.clear();
        manager.reset();
        location::Geocoder::setResolver(nullptr);
        LocationManager::resetForTesting();
        foundation::RunLoop::main().runUntilIdle();
    }
    int count(const char* name) const {
        int n = 0;
        for (const auto& p : posted) n += p.name == name;
        return n;
    }
    foundation::UserDefaults& defaults() {
        return foundation::UserDefaults::standardUserDefaults();
    }

    std::unique_ptr<GeoLocationManager> manager;
    std::vector<testsupport::ScopedObserver> tokens;
    std::vector<foundation::Notification> posted;
};

// 52.51919 becomes 52.51 and -33.86882 becomes -33.86, where rounding down would give -33.87. The
// 0.29 case guards against binary fractions: 0.29 * 100 is 28.999999999999996 in double, so
// cutting that product off would yield 0.28.
TEST(GeoLocationTruncation, TowardZeroToTwoDecimals) {
    struct Case {
        double in, out;
    } cases[] = {{52.51919, 52.51}, {13.40569, 13.40}, {-33.86882, -33.86},
                 {0.29, 0.29},      {-0.009, 0.0},     {52.0, 52.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(GeoLocationManager::truncateCoordinate(c.in), c.out) << c.in;
}

TEST_F(GeoLocationManagerTest, GrantingStartsUpdatesStoresPositionAndCity) {
    EXPECT_FALSE(manager->askedForLocationAuthorisation());
    manager->requestLocationAccess();  // answered with when-in-use
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(manager->askedForLocationAuthorisation());
    EXPECT_EQ(count(GeoLocationManager::kLocationAuthStatusChangedNotification), 1);
    EXPECT_TRUE(manager->locationManager().isUpdatingLocation());
    EXPECT_DOUBLE_EQ(manager->locationManager().desiredAccuracy(),
                     location::kLocationAccuracyReduced);
    EXPECT_DOUBLE_EQ(manager->locationManager().distanceFilter(), 1000);

    // One delivery with two positions: the last one counts, so 50.0 and 8.0 must not show up in
    // the defaults. The city follows from reverse geocoding, and the one run loop call covers both
    // steps.
    LocationManager::deliverLocationsForTesting(
        {Location(50.0, 8.0), Location(52.51919, 13.40569)});
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("latitude"), 52.51);
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("longitude"), 13.40);
    EXPECT_EQ(defaults().stringForKey("LocalCity"), "Berlin");
    ASSERT_EQ(count(GeoLocationManager::kLocationUpdateNotification), 1);
    ASSERT_EQ(count(GeoLocationManager::kReverseLocationUpdateNotification), 1);
    // The loop checks only what it finds and would pass on an empty list; the two counts asserted
    // above make sure that there is one of each.
    for (const auto& n : posted) {
        if (n.name == GeoLocationManager::kLocationUpdateNotification) {
            EXPECT_DOUBLE_EQ(n.userInfo["location"]["latitude"].doubleValue(), 52.51);
            EXPECT_EQ(n.sender, manager.get());
        }
        if (n.name == GeoLocationManager::kReverseLocationUpdateNotification) {
            EXPECT_EQ(n.userInfo["placemark"]["locality"].string(), "Berlin");
        }
    }
}

// Two separate deliveries without a run loop turn between them give one notification, and the
// later position, 53.55, is what is stored. Updates are started before access is granted here, the
// reverse of the denial test.
TEST_F(GeoLocationManagerTest, BurstOfMovesCoalescesIntoOneUpdate) {
    manager->startLocationUpdates();
    LocationManager::setAuthorizationStatusForTesting(AuthorizationStatus::AuthorizedWhenInUse);
    LocationManager::deliverLocationsForTesting({Location(52.52, 13.40)});
    LocationManager::deliverLocationsForTesting({Location(53.55, 9.99)});
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(count(GeoLocationManager::kLocationUpdateNotification), 1);
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("latitude"), 53.55);
}

TEST_F(GeoLocationManagerTest, DenialWhileUpdatingRemovesTheSavedLocation) {
    LocationManager::setAuthorizationStatusForTesting(AuthorizationStatus::AuthorizedWhenInUse);
    manager->startLocationUpdates();
    LocationManager::deliverLocationsForTesting({Location(52.52, 13.40)});
    foundation::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(defaults().stringForKey("LocalCity"));
    posted.clear();

    LocationManager::setAuthorizationStatusForTesting(AuthorizationStatus::Denied);
    // No run loop turn comes before these checks: position and city must be gone by the time the
    // status change returns.
    EXPECT_TRUE(defaults().objectForKey("latitude").isNull());
    EXPECT_TRUE(defaults().objectForKey("longitude").isNull());
    EXPECT_FALSE(defaults().stringForKey("LocalCity"));
    EXPECT_EQ(count(GeoLocationManager::kLocationAuthStatusChangedNotification), 1);
    // The denial error stops the updates.
    manager->startLocationUpdates();
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(manager->locationManager().isUpdatingLocation());
}

// Code 0 is passing trouble and leaves both the updates and the saved position alone; code 1 is a
// refusal, which stops the updates and removes the position.
TEST_F(GeoLocationManagerTest, FailureCodes) {
    LocationManager::setAuthorizationStatusForTesting(AuthorizationStatus::AuthorizedWhenInUse);
    manager->startLocationUpdates();
    defaults().setDouble(52.5, "latitude");
    LocationManager::failWithErrorForTesting({location::kLocationErrorDomain, 0, "unknown"});
    EXPECT_TRUE(manager->locationManager().isUpdatingLocation());
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("latitude"), 52.5);
    LocationManager::failWithErrorForTesting({location::kLocationErrorDomain, 1, "denied"});
    EXPECT_FALSE(manager->locationManager().isUpdatingLocation());
    EXPECT_TRUE(defaults().objectForKey("latitude").isNull());
}

TEST_F(GeoLocationManagerTest, GeocodingAnswers) {
    LocationManager::setAuthorizationStatusForTesting(AuthorizationStatus::AuthorizedWhenInUse);
    defaults().setObject("Berlin", "LocalCity");

    // A placemark without a locality keeps the city but is announced.
    location::Geocoder::setResolver([](const Location&) {
        location::Placemark p;
        p.country = "Deutschland";
        return foundation::Result<std::vector<location::Placemark>>(
            std::vector<location::Placemark>{p});
    });
    manager->requestReverseGeoCodeForLocation(Location(52.5, 13.4));
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(defaults().stringForKey("LocalCity"), "Berlin");
    EXPECT_EQ(count(GeoLocationManager::kReverseLocationUpdateNotification), 1);

    // No placemarks: the city goes, nothing is announced.
    location::Geocoder::setResolver([](const Location&) {
        return foundation::Result<std::vector<location::Placemark>>(
            std::vector<location::Placemark>{});
    });
    manager->requestReverseGeoCodeForLocation(Location(52.5, 13.4));
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(defaults().stringForKey("LocalCity"));
    EXPECT_EQ(count(GeoLocationManager::kReverseLocationUpdateNotification), 1);

    // An error: the city goes too.
    defaults().setObject("Berlin", "LocalCity");
    // Without a resolver of the test's own, this position gets an error, while the first test gets
    // Berlin for its position the same way.
    location::Geocoder::setResolver(nullptr);
    manager->requestReverseGeoCodeForLocation(Location(-33.86882, 151.2));
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(defaults().stringForKey("LocalCity"));
}

// Neither requestLocationAccess nor startLocationUpdates is called, so the manager is not
// listening when the status changes. The run loop is still drained, so that a late notice would be
// counted.
TEST_F(GeoLocationManagerTest, NoAuthorisationNoticeBeforeBecomingTheDelegate) {
    LocationManager::setAuthorizationStatusForTesting(AuthorizationStatus::Denied);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(count(GeoLocationManager::kLocationAuthStatusChangedNotification), 0);
}

}  // namespace
