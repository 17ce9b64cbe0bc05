// Location permission, the GeoClue source on a private bus, the fixed-position setting, and
// the one-shot and distance-filter rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "LocationTestSupport.h"
#include "foundation/FilePaths.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "testsupport/TempDir.h"

using location::AuthorizationStatus;
using location::Location;
using location::LocationManager;
using locationtest::FakeGeoClue;
using locationtest::PrivateBus;
using locationtest::RecordingDelegate;

namespace {

// User defaults of this test program live in a folder of its own, gone when it exits.
const testsupport::TempDir kConfigHome;
// Runs during static initialisation, before a test can touch the user defaults. kConfigHome is
// defined above it and is therefore built first.
const bool kConfigHomeSet = ::setenv("XDG_CONFIG_HOME", kConfigHome.path().c_str(), 1) == 0;

// Bus signals arrive from another thread at no fixed moment, so draining the main run loop once is
// not enough. Callers assert the result, so a wait that runs out fails the test there.
bool waitFor(const std::function<bool()>& done) {
    return foundation::RunLoop::main().runUntil(done, 10);
}

// Permission, bus address and test answers are static state of LocationManager, shared by all its
// instances. Each test therefore resets them before and after it runs.
class LocationManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("TUNORA_LOCATION");
        // One test stores a position here and does not remove it; without this line it would serve
        // as a source for later tests.
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
            location::kFixedLocationDefaultsKey);
        LocationManager::resetForTesting();
        // An address set by an earlier test belongs to a PrivateBus object that no longer exists.
        LocationManager::setGeoClueBusAddressForTesting(std::nullopt);
        manager.setDelegate(&delegate);
    }
    void TearDown() override {
        // Detached before the stop, so nothing is recorded during teardown.
        manager.setDelegate(nullptr);
        manager.stopUpdatingLocation();
        LocationManager::resetForTesting();
        ::unsetenv("TUNORA_LOCATION");
    }
    // Sets the permission directly, without a request and an answer.
    void grant() {
        LocationManager::setAuthorizationStatusForTesting(AuthorizationStatus::AuthorizedWhenInUse);
    }

    // Declared before the manager, so it is destroyed after it and the manager's pointer to it
    // stays valid.
    RecordingDelegate delegate;
    LocationManager manager;
};

TEST_F(LocationManagerTest, PermissionIsAskedOnceAndReachesEveryDelegate) {
    RecordingDelegate other;
    LocationManager second;
    second.setDelegate(&other);
    EXPECT_EQ(LocationManager::authorizationStatus(), AuthorizationStatus::NotDetermined);
    // Prepares the answer that the coming request will get; the status itself is still
    // undetermined.
    LocationManager::setAuthorizationAnswerForTesting(AuthorizationStatus::Denied);
    manager.requestWhenInUseAuthorization();
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(LocationManager::authorizationStatus(), AuthorizationStatus::Denied);
    EXPECT_EQ(delegate.statuses, std::vector{AuthorizationStatus::Denied});
    // `second` never asked, yet its delegate hears the answer, because the permission belongs to
    // the whole program and not to one manager.
    EXPECT_EQ(other.statuses, std::vector{AuthorizationStatus::Denied});

    // Decided: asking again changes nothing.
    LocationManager::setAuthorizationAnswerForTesting(AuthorizationStatus::AuthorizedWhenInUse);
    manager.requestWhenInUseAuthorization();
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(delegate.statuses.size(), 1u);
    second.setDelegate(nullptr);
}

TEST_F(LocationManagerTest, DeniedUpdatesFailWithTheDeniedCode) {
    LocationManager::setAuthorizationStatusForTesting(AuthorizationStatus::Denied);
    manager.startUpdatingLocation();
    manager.requestLocation();
    foundation::RunLoop::main().runUntilIdle();
    // One error for each call: starting updates and asking for a single location are refused
    // separately.
    ASSERT_EQ(delegate.errors.size(), 2u);
    for (const auto& e : delegate.errors) {
        EXPECT_EQ(e.domain, location::kLocationErrorDomain);
        EXPECT_EQ(e.code, location::kLocationErrorDenied);
    }
    EXPECT_TRUE(delegate.updates.empty());
}

TEST_F(LocationManagerTest, UpdatesWaitForPermissionThenComeFromTheSetting) {
    ::setenv("TUNORA_LOCATION", "52.51919,13.40569", 1);
    manager.startUpdatingLocation();
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(delegate.updates.empty());  // not determined yet
    // Granting is enough: the start made earlier is still pending and the manager is not started
    // again.
    grant();
    foundation::RunLoop::main().runUntilIdle();
    ASSERT_EQ(delegate.updates.size(), 1u);
    EXPECT_DOUBLE_EQ(delegate.updates[0].back().coordinate().latitude, 52.51919);
    EXPECT_DOUBLE_EQ(delegate.updates[0].back().coordinate().longitude, 13.40569);
    EXPECT_TRUE(manager.location().has_value());
}

TEST_F(LocationManagerTest, SettingFromUserDefaultsAndNoSourceAtAll) {
    grant();
    // With permission given but neither the variable nor the default set, the request must end in
    // an error rather than stay open.
    manager.requestLocation();
    foundation::RunLoop::main().runUntilIdle();
    ASSERT_EQ(delegate.errors.size(), 1u);
    EXPECT_EQ(delegate.errors[0].code, location::kLocationErrorLocationUnknown);

    foundation::UserDefaults::standardUserDefaults().setObject("48.1,11.5",
                                                               location::kFixedLocationDefaultsKey);
    // The first request ended with its error, so the new setting needs a new request.
    manager.requestLocation();
    foundation::RunLoop::main().runUntilIdle();
    ASSERT_EQ(delegate.updates.size(), 1u);
    EXPECT_DOUBLE_EQ(delegate.updates[0].back().coordinate().latitude, 48.1);
}

TEST_F(LocationManagerTest, RequestLocationDeliversOnceAndDistanceFilterSkipsSmallMoves) {
    grant();
    manager.requestLocation();
    // Delivery reaches the delegate within the call: the checks here do not run the run loop.
    LocationManager::deliverLocationsForTesting({Location(52.0, 13.0)});
    LocationManager::deliverLocationsForTesting({Location(52.5, 13.0)});
    EXPECT_EQ(delegate.updates.size(), 1u);  // one-shot

    manager.setDistanceFilter(1000);
    manager.startUpdatingLocation();
    // The distance counts from 52.0, the last location delivered. Counted from 52.5, which was
    // dropped, the move would be about 55 km and would pass the filter.
    LocationManager::deliverLocationsForTesting({Location(52.005, 13.0)});  // ~560 m
    EXPECT_EQ(delegate.updates.size(), 1u);
    // A degree of latitude is about 111 km, so 52.02 lies some 2.2 km from 52.0 and passes the
    // 1000 m filter. The batch arrives whole: its first entry, which has not moved at all, comes
    // along.
    LocationManager::deliverLocationsForTesting({Location(52.0, 13.0), Location(52.02, 13.0)});
    ASSERT_EQ(delegate.updates.size(), 2u);
    EXPECT_EQ(delegate.updates[1].size(), 2u);
    manager.stopUpdatingLocation();
    LocationManager::deliverLocationsForTesting({Location(53.0, 13.0)});
    EXPECT_EQ(delegate.updates.size(), 2u);
}

TEST_F(LocationManagerTest, ErrorsReachOnlyActiveManagers) {
    grant();
    // Nothing has been started or requested yet, so no manager is waiting for a location and the
    // error is not reported.
    LocationManager::failWithErrorForTesting({location::kLocationErrorDomain, 0, "unknown"});
    EXPECT_TRUE(delegate.errors.empty());
    manager.startUpdatingLocation();
    // The code must reach the delegate unchanged, hence a value other than the one used above.
    LocationManager::failWithErrorForTesting({location::kLocationErrorDomain, 3, "heading"});
    ASSERT_EQ(delegate.errors.size(), 1u);
    EXPECT_EQ(delegate.errors[0].code, 3);
}

// 91 and 181 lie just past the limits of 90 for latitude and 180 for longitude. Too few parts, too
// many parts and text that is not a number are refused as well.
TEST_F(LocationManagerTest, ParsesCoordinates) {
    struct Case {
        const char* text;
        bool ok;
        double lat, lon;
    } cases[] = {
        {"52.52,13.405", true, 52.52, 13.405},
        {"-33.86,151.2", true, -33.86, 151.2},
        {"52.52", false, 0, 0},
        {"x,13", false, 0, 0},
        {"91,0", false, 0, 0},
        {"0,181", false, 0, 0},
        {"1,2,3", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        auto parsed = LocationManager::parseCoordinate(c.text);
        // ASSERT rather than EXPECT: the lines below would otherwise read an empty optional.
        ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(parsed->latitude, c.lat);
            EXPECT_DOUBLE_EQ(parsed->longitude, c.lon);
        }
    }
}

TEST_F(LocationManagerTest, FollowsGeoClueOnTheBus) {
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    // Declared after the bus, so it is destroyed first and leaves its event loop while the bus
    // object still exists.
    FakeGeoClue geoclue(bus.address());
    LocationManager::setGeoClueBusAddressForTesting(bus.address());
    ::setenv("TUNORA_LOCATION", "10,10", 1);  // GeoClue wins over the setting
    grant();
    manager.setDesiredAccuracy(location::kLocationAccuracyReduced);
    manager.setDistanceFilter(1000);
    manager.startUpdatingLocation();
    // No waiting is needed: GeoClueClient::start() makes blocking calls, so the fake has counted
    // the Start and stored the properties before it returns.
    EXPECT_EQ(geoclue.started.load(), 1);
    EXPECT_EQ(geoclue.desktopIdValue(), "tunora-vantra");
    // GeoClueClient::accuracyLevelFor() gives 4 from 2000 m up to, but not including, 50000 m.
    EXPECT_EQ(geoclue.accuracyLevel.load(), 4u);  // city
    EXPECT_EQ(geoclue.distanceThreshold.load(), 1000u);

    geoclue.moveTo(52.51919, 13.40569, 2500);
    // The signal arrives on the bus thread and the location is read in a task on the main thread,
    // so the run loop has to turn until that task has run.
    ASSERT_TRUE(waitFor([&] { return !delegate.updates.empty(); }));
    const auto& fix = delegate.updates[0].back();
    EXPECT_DOUBLE_EQ(fix.coordinate().latitude, 52.51919);
    EXPECT_DOUBLE_EQ(fix.coordinate().longitude, 13.40569);
    EXPECT_DOUBLE_EQ(fix.horizontalAccuracy(), 2500);

    // Roughly 250 km from the first position, far beyond the 1000 m filter, so it must be
    // reported.
    geoclue.moveTo(53.55, 9.99, 2500);
    ASSERT_TRUE(waitFor([&] { return delegate.updates.size() == 2; }));
    EXPECT_DOUBLE_EQ(delegate.updates[1].back().coordinate().latitude, 53.55);

    manager.stopUpdatingLocation();
    // Stop and DeleteClient are blocking calls made by the GeoClueClient destructor. Finding both
    // counted right away shows that the manager gave up its last reference to the client.
    EXPECT_EQ(geoclue.stopped.load(), 1);
    EXPECT_EQ(geoclue.deleted.load(), 1);
}

TEST_F(LocationManagerTest, GeoClueRefusalIsADenial) {
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    FakeGeoClue geoclue(bus.address());
    // Set before updates start, because the fake looks at it when Start is called. It then answers
    // AccessDenied, which GeoClueClient::start() reports as StartError::AccessDenied.
    geoclue.refuse = true;
    LocationManager::setGeoClueBusAddressForTesting(bus.address());
    grant();
    manager.startUpdatingLocation();
    foundation::RunLoop::main().runUntilIdle();
    // The app's own permission is granted here; the refusal by the service alone leads to the
    // denied code.
    ASSERT_EQ(delegate.errors.size(), 1u);
    EXPECT_EQ(delegate.errors[0].code, location::kLocationErrorDenied);
}

TEST_F(LocationManagerTest, BusWithoutGeoClueFallsBackToTheSetting) {
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    // The bus runs but nobody on it owns the GeoClue name, so GetClient fails and
    // GeoClueClient::start() reports Unavailable rather than AccessDenied.
    LocationManager::setGeoClueBusAddressForTesting(bus.address());
    ::setenv("TUNORA_LOCATION", "50.94,6.96", 1);
    grant();
    manager.requestLocation();
    ASSERT_TRUE(waitFor([&] { return !delegate.updates.empty(); }));
    EXPECT_DOUBLE_EQ(delegate.updates[0].back().coordinate().latitude, 50.94);
}

}  // namespace

// Goes through the asker that a user interface would install, once for each possible answer, and
// checks that the answer survives a simulated restart. The data folder is a temporary one, so the
// kept answer does not touch real data.
TEST_F(LocationManagerTest, APersonIsAskedOnceForOverlappingRequestsAndTheAnswerIsKept) {
    testsupport::TempDir data;
    foundation::paths::setRootForTesting(data.path());
    struct Case {
        const char* name;
        bool answer;
        AuthorizationStatus status;
    };
    for (const Case& k : {Case{"allow", true, AuthorizationStatus::AuthorizedWhenInUse},
                          Case{"don't allow", false, AuthorizationStatus::Denied}}) {
        SCOPED_TRACE(k.name);
        LocationManager::resetForTesting();
        // The answer kept in the previous round would otherwise decide this one without asking.
        std::filesystem::remove(foundation::paths::dataHome() + "/location.plist");
        LocationManager::reloadKeptAuthorizationForTesting();
        // The fixture's delegate serves both rounds, so the status recorded in the first has to
        // go.
        delegate.statuses.clear();
        int asked = 0;
        // Holds the answer back, like a dialog that is still open, so that the second request
        // arrives while the first is waiting.
        std::function<void(bool)> pending;
        LocationManager::setAuthorizationAsker([&](std::function<void(bool)> answer) {
            ++asked;
            pending = std::move(answer);
        });
        RecordingDelegate other;
        LocationManager second;
        second.setDelegate(&other);
        manager.requestWhenInUseAuthorization();
        second.requestWhenInUseAuthorization();
        foundation::RunLoop::main().runUntilIdle();
        ASSERT_EQ(asked, 1);
        EXPECT_EQ(LocationManager::authorizationStatus(), AuthorizationStatus::NotDetermined);
        // One answer settles both requests, and each delegate hears it once.
        pending(k.answer);
        foundation::RunLoop::main().runUntilIdle();
        EXPECT_EQ(LocationManager::authorizationStatus(), k.status);
        EXPECT_EQ(delegate.statuses, std::vector{k.status});
        EXPECT_EQ(other.statuses, std::vector{k.status});
        second.setDelegate(nullptr);

        // A restart reads the kept answer; nobody is asked again.
        LocationManager::resetForTesting();
        // The reset clears the state in memory; the reload then has only the stored answer to go
        // by.
        LocationManager::reloadKeptAuthorizationForTesting();
        EXPECT_EQ(LocationManager::authorizationStatus(), k.status);
        manager.requestWhenInUseAuthorization();
        foundation::RunLoop::main().runUntilIdle();
        EXPECT_EQ(asked, 1);
    }
    // The temporary folder goes away with `data`, so the data root must not keep pointing to it.
    foundation::paths::setRootForTesting("");
    LocationManager::resetForTesting();
}
