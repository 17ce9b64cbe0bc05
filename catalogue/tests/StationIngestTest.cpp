/*
 * Drives the ingest of backend answers into the catalogue store and checks what comes out: rows on
 * disk, objects in the main context, notifications, image requests and routing calls. A test hands
 * parsed JSON to the entity manager, lets the main run loop go idle where it needs queued work
 * done, and then reads the results back. Recording fakes for the REST client, analytics and app
 * delegate are installed before a test body runs and hold the side effects for comparison. Several
 * tests build answers longer than 128 records, because the ingest saves in batches and ids,
 * streams and failures must behave across a batch boundary.
 */
#include <sqlite3.h>

#include <algorithm>
#include <any>
#include <mutex>
#include <set>

#include "CatalogueTestSupport.h"
#include "FixtureLoader.h"
#include "backend/NetworkMonitor.h"
#include "foundation/JSON.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"
#include "net/Reachability.h"
#include "store/ContextChanges.h"
#include "store/ManagedObjectID.h"
#include "store/MutableOrderedSet.h"
#include "testsupport/ScopedObserver.h"
#include "toolkit/TNRDeviceModel.h"
#include "ui/Screen.h"

namespace tunora::testing {
namespace {

using foundation::Value;

// Stands in for the REST client and stores the calls the ingest makes, so a test can count them
// and look at their arguments after the save. Nothing goes out to a network through the two
// overridden calls.
class RecordingRestAPI : public FakeRestAPI {
public:
    // Texts are kept in call order and the alias test compares the whole list, so an extra call or
    // a swapped order fails as surely as an omitted one.
    void resetThrottlingForURLsContaining(std::string_view text) override {
        throttleResets.emplace_back(text);
    }
    // The views are copied into strings because a string_view is good only while the caller's text
    // lives, and the tests read these records after the ingest has returned.
    void fetchMissingImages(const foundation::Array& images, std::string_view objectURI,
                            bool isRadio, std::string_view subdomain) override {
        imageRequests.push_back(
            {Value(images), std::string(objectURI), isRadio, std::string(subdomain)});
    }
    struct ImageRequest {
        Value images;
        std::string objectURI;
        bool isRadio;
        std::string subdomain;
    };
    // With the default null there is no network state to consult. The tests that still expect logo
    // requests get them because DebugAnalytics reports a debug run.
    NetworkMonitor* networkMonitor() const override { return monitor; }
    std::vector<std::string> throttleResets;
    std::vector<ImageRequest> imageRequests;
    NetworkMonitor* monitor = nullptr;
};

// Reporting a debug run switches on two behaviours tested here: logos are requested whatever the
// network, and ids of radios with valid and invalid streams are written to the user defaults.
class DebugAnalytics : public FakeAnalytics {
public:
    bool isDebugRun() override { return true; }
    // The second text is dropped on purpose; the similar-stations test compares just the
    // description.
    void logServerCountProblemDescription(std::string_view description, std::string_view) override {
        countProblems.emplace_back(description);
    }
    std::vector<std::string> countProblems;
};

// Records the routes and what the main context shows of the station when they run.
class RoutingDelegate : public FakeAppDelegate {
public:
    // The look-up happens inside the call, not afterwards, so the stream count is what a player
    // would find at that moment. A station that the main context cannot find counts as zero
    // streams, which makes a route that runs ahead of the save visible.
    void playStationWithSubdomain(std::string_view subdomain, unsigned type) override {
        routes.push_back("play " + std::string(subdomain) + " " + std::to_string(type));
        auto station = EntityManager::sharedInstance().radioForSubdomain(subdomain);
        streamsSeenAtPlay = station ? station->objectsValueForKey("streamURLs").size() : 0;
    }
    void showStationForSubdomain(std::string_view subdomain, unsigned type) override {
        routes.push_back("show " + std::string(subdomain) + " " + std::to_string(type));
    }
    void showPlayableNotFound(unsigned kind) override {
        routes.push_back("not found " + std::to_string(kind));
    }
    std::vector<std::string> routes;
    std::size_t streamsSeenAtPlay = 0;
};

// Common ground for the ingest tests: it installs the three recording fakes and offers helpers
// that read a station and its stream URLs back from the store.
class StationIngestTest : public CatalogueTest {
protected:
    // The base set-up comes first and the fakes follow, before a test body can save anything. They
    // are also kept as members, since the tests read the recordings from them later.
    void SetUp() override {
        CatalogueTest::SetUp();
        rest = std::make_shared<RecordingRestAPI>();
        useClient(rest);
        debug = std::make_shared<DebugAnalytics>();
        TNRAnalyticsHelper::setSharedInstanceForTesting(debug);
        routing = std::make_shared<RoutingDelegate>();
        TNRAppDelegate::setSharedInstanceForTesting(routing);
    }

    // Fails the test unless exactly one row has this subdomain, so a look-up through this helper
    // doubles as a check for duplicates. With no row it returns null, with several the first one.
    // The mismatch does not stop the test, so callers that go on to use the row assert it first
    // where it may be absent.
    store::ManagedObjectPtr stationOnDisk(const char* subdomain) {
        auto rows = rowsOnDisk("Station", "subdomain = %@", {Value(subdomain)});
        EXPECT_EQ(rows.size(), 1u) << subdomain;
        return rows.empty() ? nullptr : rows.front();
    }

    // URLs keep the order in which the relationship yields them and are not sorted, because stream
    // order is itself part of what the tests compare.
    std::vector<std::string> streamsOf(const store::ManagedObjectPtr& station) {
        std::vector<std::string> urls;
        for (const auto& s : station->objectsValueForKey("streamURLs"))
            urls.push_back(s->valueForKey("streamURL").stringValue());
        return urls;
    }

    std::shared_ptr<RecordingRestAPI> rest;
    std::shared_ptr<DebugAnalytics> debug;
    std::shared_ptr<RoutingDelegate> routing;
};

// Logos are fetched during ingest on debug runs, or on Wi-Fi by a fast device.
TEST_F(StationIngestTest, LogoRuleNeedsDebugRunOrWiFiOnAFastDevice) {
    // Makes the debug answer switchable, so one shared instance can serve all the cases. It starts
    // as false, which leaves the decision to network and device.
    class ReleaseAnalytics : public DebugAnalytics {
    public:
        bool isDebugRun() override { return debugRun; }
        bool debugRun = false;
    };
    // One row per combination. The first is metered and uses a model that fails the fourth row on
    // Wi-Fi, yet logos are fetched, so a debug run alone is enough. The fifth has a model that
    // passes the second row but is metered, so speed alone is not.
    struct Case {
        bool debugRun;
        bool reachable;
        bool metered;
        const char* model;
        bool fetched;
    } cases[] = {
        {true, true, true, "iPhone9,1", true},    {false, true, false, "iPhone10,1", true},
        {false, true, false, "x86_64", true},     {false, true, false, "iPhone9,1", false},
        {false, true, true, "iPhone10,1", false}, {false, false, false, "iPhone10,1", false},
        {false, true, false, "iPad7,5", true},    {false, true, false, "iPad6,11", false},
    };
    auto analytics = std::make_shared<ReleaseAnalytics>();
    TNRAnalyticsHelper::setSharedInstanceForTesting(analytics);
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.debugRun ? " debug" : "") +
                     (c.metered ? " cellular" : ""));
        net::Reachability::setNetworkStateForTesting(c.reachable, c.metered);
        foundation::RunLoop::main().runUntilIdle();
        // Built after the network state is set, so that it starts from this case's values. It
        // lives for one pass of the loop only, while the fake holds a plain pointer to it.
        NetworkMonitor monitor("127.0.0.1");
        rest->monitor = &monitor;
        analytics->debugRun = c.debugRun;
        defaults.setObject(Value(c.model), "TNRDeviceModel");
        // Tablets are told by the screen's idiom, the desktop by a window wider than 320 pt.
        ui::Screen::mainScreen().setIdiom(std::string_view(c.model).starts_with("iPad")
                                              ? ui::UserInterfaceIdiom::Pad
                                              : ui::UserInterfaceIdiom::Phone);
        // Has to follow the model and idiom settings above, so that the speed of the device is
        // worked out from this case and not carried over from the one before.
        TNRDeviceModel::resetFastDeviceForTesting();
        rest->imageRequests.clear();
        Value record = fixture("station_full.json")[0];
        // A new id for each case, since a station whose logos were checked within five minutes is
        // not asked for again. With one id reused, later cases would show no request for the wrong
        // reason.
        record.set("id", Value("logo-case-" + std::to_string(n++)));
        // Without aliases the record cannot be taken for a rename of a station stored by an
        // earlier case.
        record.set("aliases", Value::array());
        em->saveStations(Value::array({record}), false, "");
        foundation::RunLoop::main().runUntilIdle();
        EXPECT_EQ(rest->imageRequests.size(), c.fetched ? 1u : 0u);
        // The monitor is destroyed at the end of this pass, so the pointer must be cleared before
        // that or the fake would hand out a dead object.
        rest->monitor = nullptr;
    }
    // Defaults, screen and network state are shared by the whole process. They are put back here,
    // and the device answer is reset after them, so later tests do not inherit the last tablet
    // case.
    defaults.removeObjectForKey("TNRDeviceModel");
    ui::Screen::mainScreen().setIdiom(ui::UserInterfaceIdiom::Phone);
    TNRDeviceModel::resetFastDeviceForTesting();
    net::Reachability::clearNetworkStateForTesting();
    foundation::RunLoop::main().runUntilIdle();
}

// A screen that showed a station before its record came checked no logo (it had no address
// yet): the record's ingest still asks for the logos. A check of a station with addresses
// holds back the ingest's repeat within five minutes.
TEST_F(StationIngestTest, ALogoCheckBeforeTheRecordCameDoesNotHoldBackItsLogos) {
    // Makes a row that has the subdomain but no logo address, as a screen does when it opens a
    // station before its details arrive.
    auto early = em->stationWithSubdomain("radio-early", em->mainContext(), true, false,
                                          std::nullopt, false, 0);
    ASSERT_TRUE(early);
    em->checkMissingLogosForStation(early);
    foundation::RunLoop::main().runUntilIdle();
    Value record = fixture("station_full.json")[0];
    record.set("id", Value("radio-early"));
    record.set("aliases", Value::array());
    // Cleared after the early check, so the count below belongs to the ingest alone.
    rest->imageRequests.clear();
    em->saveStations(Value::array({record}), false, "");
    foundation::RunLoop::main().runUntilIdle();
    ASSERT_EQ(rest->imageRequests.size(), 1u);
    EXPECT_EQ(rest->imageRequests[0].subdomain, "radio-early");

    // Moves the clock past the five-minute window opened by the ingest above. The explicit check
    // that follows is then a new one and opens a window of its own.
    clock.clock().advance(600);
    em->checkMissingLogosForStation(em->stationWithSubdomain("radio-early", em->mainContext(), 0));
    foundation::RunLoop::main().runUntilIdle();
    // Drops whatever the explicit check asked for. The next save happens at the same clock time,
    // inside the new window, and must therefore add nothing.
    rest->imageRequests.clear();
    em->saveStations(Value::array({record}), false, "");
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(rest->imageRequests.empty());
}

TEST_F(StationIngestTest, FullRecordWritesEveryField) {
    // Created before the save because it counts notifications posted while it exists.
    NotificationCounter saved("StationsSaved", em.get());
    em->saveStations(fixture("station_full.json"), false,
                     "http://127.0.0.1/details?stationIds=radio-elbklang");
    foundation::RunLoop::main().runUntilIdle();

    auto s = stationOnDisk("radio-elbklang");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->valueForKey("name"), Value("Radio Elbklang"));
    EXPECT_EQ(s->valueForKey("nowPlaying"), Value("Now text"));  // wins over playableInfo
    // The stored value is a date and not the number or text of the record, so the comparison goes
    // through its seconds since 1970.
    EXPECT_EQ(s->valueForKey("lastModified").date().timeIntervalSince1970(), 1717500000.0);
    EXPECT_EQ(s->valueForKey("city"), Value("Hamburg"));
    EXPECT_EQ(s->valueForKey("hideReferer"), Value(true));
    EXPECT_EQ(s->valueForKey("isLocallyBlocked"), Value(false));
    EXPECT_EQ(s->valueForKey("rank"), Value(7));
    EXPECT_EQ(s->valueForKey("website"), Value("https://elbklang.example"));
    EXPECT_EQ(s->valueForKey("family"), Value("Elbklang"));
    EXPECT_EQ(s->valueForKey("language"), Value("German"));
    // The whole parameter string is percent-encoded, separators included: '=' becomes %3D, '&'
    // becomes %26 and ',' becomes %2C, so it stands for genre=pop&age=30,40.
    EXPECT_EQ(s->valueForKey("adParamsString"), Value("genre%3Dpop%26age%3D30%2C40"));
    EXPECT_EQ(s->valueForKey("isPodcastStation"), Value(false));
    // The family names are stored as the bytes of a serialised property list. The test reads them
    // back as a list, so it depends on the content and not on the exact encoding. The single
    // family field checked above equals the first entry.
    auto families = foundation::plist::read(std::string_view(
        reinterpret_cast<const char*>(s->valueForKey("familiesData").data().data()),
        s->valueForKey("familiesData").data().size()));
    ASSERT_TRUE(families.ok());
    EXPECT_EQ(families->value, Value::array({"Elbklang", "Nord"}));
    EXPECT_EQ(streamsOf(s), (std::vector<std::string>{"http://127.0.0.1/elbklang-128.mp3",
                                                      "http://127.0.0.1/elbklang-64.aac"}));
    // The station's own stream address repeats the first entry of its stream list.
    EXPECT_EQ(s->valueForKey("streamURL"), Value("http://127.0.0.1/elbklang-128.mp3"));
    EXPECT_EQ(s->objectsValueForKey("genres").size(), 2u);
    EXPECT_EQ(s->objectsValueForKey("topics").size(), 1u);

    EXPECT_EQ(saved.count, 1);
    EXPECT_EQ(saved.last.userInfo["stationIds"], Value::array({"radio-elbklang"}));
    ASSERT_EQ(rest->imageRequests.size(), 1u);
    // Both logos travel in one request for the station; there is not one request per image.
    EXPECT_EQ(rest->imageRequests[0].images.arrayValue().size(), 2u);
    EXPECT_TRUE(rest->imageRequests[0].isRadio);
}

// Follows one station through three answers to separate the cases a field can be in: null, absent,
// and present but empty. Which rule applies depends on the field, so each expectation is tied to
// its column and should not be generalised to the others.
TEST_F(StationIngestTest, NullLeavesAbsentClearsAndEmptyStreamsKeep) {
    em->saveStations(fixture("station_full.json"), false, "");
    em->saveStations(fixture("station_update_nulls.json"), false, "");
    auto s = stationOnDisk("radio-elbklang");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->valueForKey("hideReferer"), Value(true));  // null: unchanged
    EXPECT_EQ(s->valueForKey("city"), Value("Hamburg"));    // null: unchanged
    EXPECT_EQ(s->valueForKey("descriptionText"), Value("Long text"));
    EXPECT_EQ(s->valueForKey("hasValidStreams"), Value(true));
    EXPECT_EQ(s->valueForKey("nowPlaying"), Value("Only info"));
    EXPECT_TRUE(s->valueForKey("country").isNil());  // absent: cleared
    EXPECT_TRUE(s->valueForKey("adParamsString").isNil());
    // Two genres came from the full record, so the update brought one new name and took none away.
    EXPECT_EQ(s->objectsValueForKey("genres").size(), 3u);  // genres only grow
    EXPECT_EQ(streamsOf(s).size(), 2u);                     // empty streams array keeps them
    EXPECT_EQ(s->valueForKey("streamURL"), Value("http://127.0.0.1/elbklang-128.mp3"));
    auto ostwind = stationOnDisk("radio-ostwind");
    ASSERT_TRUE(ostwind);
    EXPECT_EQ(ostwind->valueForKey("country"), Value(""));

    em->saveStations(fixture("station_update_absent.json"), false, "");
    s = stationOnDisk("radio-elbklang");
    EXPECT_EQ(s->valueForKey("hideReferer"), Value(false));  // absent: NO
    EXPECT_TRUE(s->valueForKey("city").isNil());             // absent: cleared
    EXPECT_TRUE(streamsOf(s).empty());  // a blank url still replaces the streams
    // The whole stream table is empty, not just this station's list, so replaced streams are
    // deleted from the store and not merely unlinked.
    EXPECT_TRUE(rowsOnDisk("Stream").empty());
}

// Three kinds of unusable answer: text that the parser rejects and that therefore never reaches
// the ingest, a lone record where an array is expected, and a plain string. A valid station is
// stored beforehand so that an unwanted deletion would show.
TEST_F(StationIngestTest, BadAnswersStoreAndDeleteNothing) {
    em->saveStations(fixture("station_full.json"), false, "");
    // Delivers what the first save has queued before the counter exists, otherwise its
    // notification would spoil the expected zero.
    foundation::RunLoop::main().runUntilIdle();
    NotificationCounter saved("StationsSaved", em.get());

    EXPECT_FALSE(foundation::json::parse(readFixture("station_truncated.json")).ok());
    // The dictionary looks like a proper record with an id, yet it is not wrapped in an array, so
    // no row may be made for it.
    em->saveStations(Value::dictionary({{"id", "radio-other"}}), false, "");
    em->saveStations(Value("garbage"), false, "");
    foundation::RunLoop::main().runUntilIdle();

    EXPECT_EQ(saved.count, 0);
    EXPECT_EQ(rowsOnDisk("Station").size(), 1u);
    EXPECT_EQ(rowsOnDisk("Stream").size(), 2u);
}

// Sets up the awkward form of a rename: the old id has a full row that the user marked as a
// favourite, and the new id already has a blank row. The ingest must end with one row under the
// new id, and it must be the old one, because the favourite link and the description hang on that
// row.
TEST_F(StationIngestTest, AliasRenameKeepsFavouritesAndFoldsTheBlankRow) {
    em->saveStations(fixture("station_full.json"), false, "");
    em->addFavoriteStation("radio-elbklang", EntityManager::kTypeRadio);
    // A blank row under the new id, as an earlier look-up of the new id leaves it.
    auto ctx = em->createPrivateContext();
    em->stationWithSubdomain("elbklang-neu", ctx, true, false, EntityManager::kTypeRadio);

    // The request names the old id while the answer carries the new one, and this mismatch is what
    // makes the aliases count. The next test asks for the new id and gets the opposite result.
    em->saveStations(fixture("station_alias.json"), false,
                     "http://127.0.0.1/details?stationIds=radio-elbklang");
    foundation::RunLoop::main().runUntilIdle();

    EXPECT_TRUE(rowsOnDisk("Station", "subdomain = %@", {Value("radio-elbklang")}).empty());
    auto s = stationOnDisk("elbklang-neu");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->valueForKey("descriptionText"), Value("Long text"));  // the stored row survived
    EXPECT_EQ(streamsOf(s), std::vector<std::string>{"http://127.0.0.1/neu.mp3"});
    auto users = rowsOnDisk("User");
    ASSERT_EQ(users.size(), 1u);
    auto favourites = users[0]->objectsValueForKey("favoriteStations");
    ASSERT_EQ(favourites.size(), 1u);
    // The favourite was added under the old id and now reads as the new one, so the link followed
    // the row through the rename.
    EXPECT_EQ(favourites[0]->valueForKey("subdomain"), Value("elbklang-neu"));
    // Throttling is lifted for both ids, the new one first.
    EXPECT_EQ(rest->throttleResets, (std::vector<std::string>{"elbklang-neu", "radio-elbklang"}));
}

// Uses the same two fixtures as the rename test and changes just the id in the request address.
// The old station then stays as a row of its own, giving two rows, and no throttling is reset.
TEST_F(StationIngestTest, AliasesIgnoredWhenTheNewIdWasAskedFor) {
    em->saveStations(fixture("station_full.json"), false, "");
    em->saveStations(fixture("station_alias.json"), false,
                     "http://127.0.0.1/details?stationIds=elbklang-neu");
    EXPECT_EQ(rowsOnDisk("Station").size(), 2u);
    EXPECT_TRUE(rest->throttleResets.empty());
}

TEST_F(StationIngestTest, AutoplayRunsAfterTheSaveWithStreams) {
    auto ctx = em->createPrivateContext();
    // The fifth argument is the wish to play, which is stored with the row and acted on when the
    // station's record arrives.
    em->stationWithSubdomain("radio-elbklang", ctx, true, false, true, EntityManager::kTypeRadio);
    em->saveStations(fixture("station_full.json"), false, "");
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(routing->routes,
              (std::vector<std::string>{"play radio-elbklang 0", "show radio-elbklang 0"}));
    // Both streams are visible in the main context when the play call runs, so routing has to wait
    // until the save has reached that context. Routing earlier would start a station that has
    // nothing to play.
    EXPECT_EQ(routing->streamsSeenAtPlay, 2u);
    // The wish is cleared in the store, not just in memory. That is why the second save of the
    // same record routes nothing.
    EXPECT_EQ(stationOnDisk("radio-elbklang")->valueForKey("autoplay"), Value(false));

    routing->routes.clear();
    em->saveStations(fixture("station_full.json"), false, "");
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(routing->routes.empty());  // once only
}

// The backend answers a request by ids with the stations it knows: one asked for to play
// and left out is reported once; one asked for without a play wish, or in an answer to a
// request that named no ids, is not.
TEST_F(StationIngestTest, AnAutoplayStationTheAnswerLeavesOutIsReportedNotFound) {
    auto ctx = em->createPrivateContext();
    // The two stations differ only in the fifth argument, the wish to play, so the single report
    // later on must come from this one.
    em->stationWithSubdomain("gibt-es-nicht", ctx, true, false, true, EntityManager::kTypeRadio);
    em->stationWithSubdomain("auch-nicht", ctx, true, false, false, EntityManager::kTypeRadio);
    em->saveStations(fixture("station_full.json"), false, "");
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(routing->routes.empty());

    const std::string url =
        "http://127.0.0.1/details?stationIds=radio-elbklang,gibt-es-nicht,auch-nicht";
    em->saveStations(fixture("station_full.json"), false, url);
    foundation::RunLoop::main().runUntilIdle();
    // Two of the three requested ids are not in the answer, but one report comes out: the station
    // without a play wish stays silent. The number is the kind, 0 for a radio here and 1 for the
    // podcast at the end.
    EXPECT_EQ(routing->routes, std::vector<std::string>{"not found 0"});
    EXPECT_EQ(stationOnDisk("gibt-es-nicht")->valueForKey("autoplay"), Value(false));

    routing->routes.clear();
    em->saveStations(fixture("station_full.json"), false, url);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(routing->routes.empty());  // once only

    em->stationWithSubdomain("kein-podcast", ctx, true, false, true, EntityManager::kTypePodcast);
    // An empty array is still an answer: it knows none of the ids asked for, so the podcast
    // waiting to play is reported.
    em->saveStations(Value::array({}), true, "http://127.0.0.1/details?stationIds=kein-podcast");
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(routing->routes, std::vector<std::string>{"not found 1"});
}

// The wish to play is stored exactly as for a radio, but the podcast's ingest leaves the routes
// empty. Its topics come from the categories of the record.
TEST_F(StationIngestTest, PodcastNeverAutoplaysAndUsesCategories) {
    auto ctx = em->createPrivateContext();
    em->stationWithSubdomain("zeitreise", ctx, true, false, true, EntityManager::kTypePodcast);
    em->saveStations(fixture("station_podcast.json"), true, "");
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(routing->routes.empty());
    auto s = stationOnDisk("zeitreise");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->valueForKey("isPodcastStation"), Value(true));
    EXPECT_EQ(s->valueForKey("numberEpisodes"), Value(20));
    // The episode count is stored together with a date. Its exact value is not checked, just that
    // it was set.
    EXPECT_FALSE(s->valueForKey("numberEpisodesDate").isNil());
    auto topics = s->objectsValueForKey("topics");
    ASSERT_EQ(topics.size(), 1u);
    EXPECT_EQ(topics[0]->valueForKey("name"), Value("History"));
    ASSERT_EQ(rest->imageRequests.size(), 1u);
    EXPECT_FALSE(rest->imageRequests[0].isRadio);
}

// The image request carries an object id as a URI, and the receiver resolves it in a context of
// its own. That works only with a permanent id of a saved row; a temporary one means nothing
// outside the context that made it. The request is read without running the main loop first, so it
// is made before the save call returns.
TEST_F(StationIngestTest, ImageStoreGetsIdsItsOwnContextResolves) {
    em->saveStations(fixture("station_full.json"), false, "");
    ASSERT_EQ(rest->imageRequests.size(), 1u);
    auto id = coordinator->managedObjectIDForURIRepresentation(rest->imageRequests[0].objectURI);
    ASSERT_TRUE(id);
    EXPECT_FALSE(id->isTemporaryID());
    auto other = em->createPrivateContext();
    auto found = other->existingObjectWithID(*id);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found.value()->valueForKey("subdomain"), Value("radio-elbklang"));
}

TEST_F(StationIngestTest, EveryBatchsStationsReachTheImageStoreByTheirOwnIds) {
    // Several save batches, an id repeated across them, and a record without an id.
    std::string json = "[";
    // Ids wrap at 280, so records 280 to 299 repeat radio-0 to radio-19, and the repeats fall in a
    // later batch than the originals. Each element ends with a comma, which stays valid because
    // the record without an id closes the array.
    for (int i = 0; i < 300; ++i)
        json += "{\"id\":\"radio-" + std::to_string(i % 280) +
                "\",\"logo300x300\":\"http://127.0.0.1/" + std::to_string(i) + ".png\"},";
    json += "{\"name\":\"no id\"}]";
    em->saveStations(foundation::json::parse(json).value(), false, "");
    // A station's logos are checked once within a few minutes: its repeat asks for none.
    ASSERT_EQ(rest->imageRequests.size(), 280u);
    std::set<std::string> asked;
    auto other = em->createPrivateContext();
    for (const auto& request : rest->imageRequests) {
        asked.insert(request.subdomain);
        const std::string url = request.images[0]["imageURL"].stringValue();
        // The image's file name is the number of its record, which ties the image back to the
        // station it came with: 285.png would give 285, and 285 % 280 is 5, so it must belong to
        // radio-5. std::stoi stops at the dot.
        const int record = std::stoi(url.substr(url.rfind('/') + 1));
        EXPECT_EQ(request.subdomain, "radio-" + std::to_string(record % 280)) << url;
        auto objectID = coordinator->managedObjectIDForURIRepresentation(request.objectURI);
        ASSERT_TRUE(objectID) << url;
        EXPECT_FALSE(objectID->isTemporaryID());
        // A private-queue context has to be used on its own queue, so the look-up runs inside the
        // block. A failing assertion here leaves the block only, and the loop goes on to the next
        // request.
        other->performAndWait([&] {
            auto found = other->existingObjectWithID(*objectID);
            ASSERT_TRUE(found.ok()) << url;
            EXPECT_EQ(found.value()->valueForKey("subdomain"), Value(request.subdomain));
        });
    }
    // 280 requests with 280 different subdomains mean that no station was asked for twice and none
    // was left out.
    EXPECT_EQ(asked.size(), 280u);
    EXPECT_EQ(rowsOnDisk("Station").size(), 280u);
}

// Two similar stations are below the expected three, which is reported as a count problem, yet
// they are saved and announced all the same. The owner was not stored by this test before, so the
// call also makes its row.
TEST_F(StationIngestTest, SimilarStationsWithTwoAreSavedAndReported) {
    NotificationCounter updated("SimilarStationsUpdated", em.get());
    em->saveSimilarStations(fixture("similar_two.json"), "radio-owner", "");
    foundation::RunLoop::main().runUntilIdle();
    auto owner = stationOnDisk("radio-owner");
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->objectsValueForKey("similarStations").size(), 2u);
    EXPECT_EQ(owner->valueForKey("numberSimilarStations"), Value(2));
    EXPECT_EQ(owner->valueForKey("similarStationsFetched"), Value(true));
    EXPECT_EQ(debug->countProblems, std::vector<std::string>{"Less than 3 items for radio-owner"});
    EXPECT_EQ(updated.count, 1);
    EXPECT_EQ(stationOnDisk("radio-s1")->valueForKey("name"), Value("S1"));
}

// Radios and podcasts land in separate favourite lists of the one user row. The radios are
// compared by position because their order, radio-b before radio-a, is the point of the test.
TEST_F(StationIngestTest, BookmarksEndAtTheFrontInReverse) {
    em->saveBookmarks(fixture("bookmarks.json"));
    auto users = rowsOnDisk("User");
    ASSERT_EQ(users.size(), 1u);
    auto radios = users[0]->objectsValueForKey("favoriteStations");
    ASSERT_EQ(radios.size(), 2u);
    EXPECT_EQ(radios[0]->valueForKey("subdomain"), Value("radio-b"));
    EXPECT_EQ(radios[1]->valueForKey("subdomain"), Value("radio-a"));
    auto podcasts = users[0]->objectsValueForKey("favoritePodcasts");
    ASSERT_EQ(podcasts.size(), 1u);
    EXPECT_EQ(podcasts[0]->valueForKey("type"), Value("podcast"));
}

TEST_F(StationIngestTest, DebugRunsKeepValidAndInvalidRadios) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // The standard defaults outlive a single test, and other saves on debug runs add to the same
    // keys, so they are emptied to make the exact comparisons below possible.
    for (const char* key :
         {"TNRValidRadios", "TNRInvalidRadios", "TNRValidCount", "TNRInvalidCount"})
        defaults.removeObjectForKey(key);
    em->saveStations(
        Value::array(
            {Value::dictionary({{"id", "ok"}, {"name", "Ok"}, {"hasValidStreams", true}}),
             Value::dictionary({{"id", "bad"}, {"name", "Bad"}, {"hasValidStreams", false}})}),
        false, "");
    // The lists are written by operations on this queue, so reading the defaults without waiting
    // for it could find them unfinished.
    RadioRestAPI::sharedInstance()
        .callingAllStationsOperationQueue()
        .waitUntilAllOperationsAreFinished();
    // Entries map the id to the name, and the counters hold the number of entries: one valid and
    // one invalid radio.
    EXPECT_EQ(defaults.objectForKey("TNRValidRadios"), Value::dictionary({{"ok", "Ok"}}));
    EXPECT_EQ(defaults.objectForKey("TNRInvalidRadios"), Value::dictionary({{"bad", "Bad"}}));
    EXPECT_EQ(defaults.objectForKey("TNRValidCount"), Value(1));
    EXPECT_EQ(defaults.objectForKey("TNRInvalidCount"), Value(1));
}

TEST_F(StationIngestTest, SongsReplaceThePlaylistAndAcceptItems) {
    NotificationCounter saved("TNRPlaylistSavedNotification", em.get());
    em->saveStations(Value::array({Value::dictionary({{"id", "radio-a"}})}), false, "");
    auto song = [](const char* artist, const char* title) {
        return Value::dictionary({{"artist", artist},
                                  {"title", title},
                                  {"rawInfo", std::string(artist) + " - " + title}});
    };
    em->saveSongs(Value::array({song("A", "1"), song("B", "2")}), "radio-a");
    // Songs are saved asynchronously, so the test runs the loop until the notification arrives or
    // the limit is reached. The second save starts after the first has been announced, which fixes
    // which playlist is the last.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return saved.count == 1; }, 10));
    // The same list may come bare or wrapped in a dictionary under "Items"; this call covers the
    // wrapped form.
    em->saveSongs(Value::dictionary({{"Items", Value::array({song("C", "3")})}}), "radio-a");
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return saved.count == 2; }, 10));
    auto songs = stationOnDisk("radio-a")->objectsValueForKey("playlist");
    // One song is left of three sent, so the new list replaced the old one and was not appended to
    // it.
    ASSERT_EQ(songs.size(), 1u);
    // The source holds the record's raw text, artist and title joined with " - ".
    EXPECT_EQ(songs[0]->valueForKey("source"), Value("C - 3"));
    EXPECT_EQ(saved.last.userInfo["subdomain"], Value("radio-a"));
}

// Every row and link a fresh answer leaves behind, as text: duplicates in the answer, a
// stream URL two stations share, records without ids, and a podcast answer naming a radio's id.
TEST_F(StationIngestTest, FreshAnswerYieldsExactlyTheseRowsAndLinks) {
    const char* radios = R"([
        {"id":"a","name":"A","genres":["Pop","Rock"],"topics":["News"],
         "streams":[{"url":"http://127.0.0.1/a1.mp3","contentFormat":"audio/mpeg"},
                    {"url":"http://127.0.0.1/a2.aac","contentFormat":"audio/aac"}]},
        {"id":"b","name":"B","genres":["Pop"],
         "streams":[{"url":"http://127.0.0.1/shared.mp3","contentFormat":"audio/mpeg"}]},
        {"name":"no id"}, {"id":"","name":"empty id"},
        {"id":"c","name":"C","genres":["Jazz","Pop"],"topics":["News","Talk"],
         "streams":[{"url":"http://127.0.0.1/shared.mp3"}]},
        {"id":"a","name":"A again","genres":["Rock"],
         "streams":[{"url":"http://127.0.0.1/a3.mp3","contentFormat":"audio/mpeg"}]}])";
    const char* podcasts = R"([
        {"id":"a","name":"A cast","categories":["Talk"],"genres":["Pop"]},
        {"id":"p","name":"P","categories":["Science"]}])";
    // Radios go in before podcasts, so the podcast record "a" meets a stored radio with the same
    // id and must not take over its row.
    em->saveStations(foundation::json::parse(radios).value(), false, "");
    em->saveStations(foundation::json::parse(podcasts).value(), true, "");
    foundation::RunLoop::main().runUntilIdle();

    // Joins one attribute of the rows in sorted order, because the order in which rows come out of
    // a relationship says nothing here and would make the text unstable.
    auto names = [](const std::vector<store::ManagedObjectPtr>& rows, const char* key) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r->valueForKey(key).stringValue());
        std::sort(out.begin(), out.end());
        std::string joined;
        for (const auto& n : out) joined += (joined.empty() ? "" : ",") + n;
        return joined;
    };
    std::vector<std::string> dump;
    for (const auto& s : rowsOnDisk("Station")) {
        std::string streams;
        std::vector<std::string> parts;
        for (const auto& st : s->objectsValueForKey("streamURLs"))
            parts.push_back(st->valueForKey("streamURL").stringValue() + "=" +
                            st->valueForKey("contentType").stringValue());
        std::sort(parts.begin(), parts.end());
        for (const auto& p : parts) streams += (streams.empty() ? "" : ",") + p;
        // One line per station: id, name, kind, own stream address, genres, topics, then the
        // streams as url=type. An absent value appears as empty text between the bars.
        dump.push_back(s->valueForKey("subdomain").stringValue() + "|" +
                       s->valueForKey("name").stringValue() + "|" +
                       (s->valueForKey("isPodcastStation").boolValue() ? "podcast" : "radio") +
                       "|" + s->valueForKey("streamURL").stringValue() + "|" +
                       names(s->objectsValueForKey("genres"), "name") + "|" +
                       names(s->objectsValueForKey("topics"), "name") + "|" + streams);
    }
    std::sort(dump.begin(), dump.end());
    // These summary lines are added after the station lines were sorted, so they stay at the end
    // in this fixed order. For streams just the number is given: a1 and a2 were replaced by a3,
    // and b and c share one row, which leaves two. "a" appears twice under Pop because the radio
    // and the podcast are separate rows.
    for (const char* entity : {"Stream", "Genre", "Topic"}) {
        auto rows = rowsOnDisk(entity);
        std::string line = std::string(entity) + ":" + std::to_string(rows.size());
        std::vector<std::string> members;
        for (const auto& r : rows)
            if (std::string(entity) != "Stream")
                members.push_back(r->valueForKey("name").stringValue() + "=" +
                                  names(r->objectsValueForKey("stations"), "subdomain"));
        std::sort(members.begin(), members.end());
        for (const auto& m : members) line += " " + m;
        dump.push_back(line);
    }
    // Genres and topics are only ever added; the podcast "a" is a row of its own; the shared
    // stream row moved to the last station naming it; the second "a" replaced its streams.
    EXPECT_EQ(
        dump,
        (std::vector<std::string>{
            "a|A "
            "again|radio|http://127.0.0.1/a3.mp3|Pop,Rock|News|http://127.0.0.1/a3.mp3=audio/mpeg",
            "a|A cast|podcast||Pop|Talk|",
            "b|B|radio|http://127.0.0.1/shared.mp3|Pop||",
            "c|C|radio|http://127.0.0.1/shared.mp3|Jazz,Pop|News,Talk|http://127.0.0.1/shared.mp3=",
            "p|P|podcast|||Science|",
            "Stream:2",
            "Genre:3 Jazz=c Pop=a,a,b,c Rock=a",
            "Topic:3 News=a,c Science=p Talk=a,c",
        }));
}

// An answer of `count` radio records, long enough to span several save batches: each station
// has its own stream, except that every 40th one shares "shared-<n>" with the station 100
// records later (the row moves to the later station); record 260 repeats the id of record 5.
std::string longAnswer(int count, const std::string& streamTag) {
    std::string json = "[";
    for (int i = 0; i < count; ++i) {
        // Record 260 carries the id of record 5 but its own name and stream. Its tags agree with
        // those of record 5: both give 0 for % 5 and 2 for % 3, so the repeat adds no further
        // genre or topic to the station.
        const std::string id = "station-" + std::to_string(i == 260 ? 5 : i);
        std::string url = "http://127.0.0.1/" + streamTag + std::to_string(i) + ".mp3";
        // The multiples of 40 take their number modulo 200, so records 0 and 200 both name
        // shared-0, 40 and 240 share shared-40, and 80 and 280 share shared-80. Records 120 and
        // 160 have no partner below 300.
        if (i % 40 == 0) url = "http://127.0.0.1/shared-" + std::to_string(i % 200) + ".mp3";
        if (i) json += ",";
        json += R"({"id":")" + id + R"(","name":"Name )" + std::to_string(i) + R"(","genres":["G)" +
                std::to_string(i % 5) + R"("],"topics":["T)" + std::to_string(i % 3) +
                R"("],"streams":[{"url":")" + url + R"(","contentFormat":"audio/mpeg"}]})";
    }
    return json + "]";
}

// Stations with their streams and tags, and every Stream, Genre and Topic row, as text.
std::vector<std::string> dumpStore(const std::vector<store::ManagedObjectPtr>& stations,
                                   const std::vector<store::ManagedObjectPtr>& streams,
                                   const std::vector<store::ManagedObjectPtr>& genres) {
    // Sorted joining makes the text independent of the order in which a relationship returns its
    // rows.
    auto joined = [](const std::vector<store::ManagedObjectPtr>& rows, const char* key) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r->valueForKey(key).stringValue());
        std::sort(out.begin(), out.end());
        std::string text;
        for (const auto& n : out) text += (text.empty() ? "" : ",") + n;
        return text;
    };
    std::vector<std::string> dump;
    for (const auto& s : stations)
        dump.push_back(s->valueForKey("subdomain").stringValue() + "|" +
                       s->valueForKey("name").stringValue() + "|" +
                       s->valueForKey("streamURL").stringValue() + "|" +
                       joined(s->objectsValueForKey("streamURLs"), "streamURL") + "|" +
                       joined(s->objectsValueForKey("genres"), "name") + "|" +
                       joined(s->objectsValueForKey("topics"), "name"));
    // The key path reads the subdomain through the stream's link to its station. Together with the
    // station lines this checks the relation from both ends, so a link updated on one side only
    // would show up.
    for (const auto& st : streams)
        dump.push_back("stream " + st->valueForKey("streamURL").stringValue() + " of " +
                       st->valueForKeyPath("station.subdomain").stringValue());
    for (const auto& g : genres)
        dump.push_back("genre " + g->valueForKey("name").stringValue() + " " +
                       joined(g->objectsValueForKey("stations"), "subdomain"));
    // Sorting the whole dump lets two contexts be compared even when their fetches return rows in
    // different orders.
    std::sort(dump.begin(), dump.end());
    return dump;
}

// A second pass of the same answer (the update of every station) leaves the same rows and
// links as the first, on disk and in the main context, which held the stations while the
// update replaced their streams.
TEST_F(StationIngestTest, UpdatePassYieldsTheSameRowsOnDiskAndInTheMainContext) {
    const Value answer = foundation::json::parse(longAnswer(300, "s")).value();
    // Fetching and reading both happen inside the block, on the context's own queue, and plain
    // text comes out, so no managed object leaves that queue.
    auto dumpOf = [](const ContextPtr& context) {
        std::vector<std::string> dump;
        context->performAndWait([&] {
            auto fetch = [&](const char* entity) {
                auto rows = context->executeFetchRequest(store::FetchRequest(entity));
                EXPECT_TRUE(rows.ok());
                return rows.ok() ? rows->objects : std::vector<store::ManagedObjectPtr>{};
            };
            dump = dumpStore(fetch("Station"), fetch("Stream"), fetch("Genre"));
        });
        return dump;
    };
    // A new context for each call has no objects registered yet, so its dump reflects the store
    // and not something remembered from an earlier pass.
    auto onDisk = [&] {
        auto context = store::ManagedObjectContext::create(
            store::ManagedObjectContext::ConcurrencyType::PrivateQueue);
        context->setPersistentStoreCoordinator(coordinator);
        return dumpOf(context);
    };
    auto inMain = [&] { return dumpOf(main); };

    em->saveStations(answer, false, "");
    foundation::RunLoop::main().runUntilIdle();
    const auto first = onDisk();
    // 299 stations (one id repeats); 296 streams (three URLs shared, and the repeated
    // station's first stream replaced); five genres.
    ASSERT_EQ(first.size(), 299u + 296u + 5u);
    EXPECT_NE(std::find(first.begin(), first.end(),
                        "station-5|Name 260|http://127.0.0.1/s260.mp3|http://127.0.0.1/s260.mp3|"
                        "G0|T2"),
              first.end());
    // Records 0 and 200 name the same URL, and the row belongs to the later one, although the two
    // are in different batches.
    EXPECT_NE(std::find(first.begin(), first.end(),
                        "stream http://127.0.0.1/shared-0.mp3 of station-200"),
              first.end());
    EXPECT_EQ(inMain(), first);  // the main context now holds every row and its links

    em->saveStations(answer, false, "");
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(onDisk(), first);
    EXPECT_EQ(inMain(), first);
}

// The stations of a batch are read ahead in one fetch: a stored row is updated in place, an id
// that repeats in a batch or across batches makes one row, an id stored twice loses one
// duplicate per look-up, and a renamed row is found under its new id.
TEST_F(StationIngestTest, LookUpsReadAheadKeepOneRowPerIdAndClearDuplicates) {
    // Rows are planted directly through a context, past the ingest, since this is how the test
    // gets two rows with one id into the store.
    auto ctx = em->createPrivateContext();
    std::int64_t knownKey = 0;
    ctx->performAndWait([&] {
        insert(ctx, "Station",
               {{"subdomain", Value("known")},
                {"name", Value("Old")},
                {"descriptionText", Value("Kept")}});
        for (int i = 0; i < 2; ++i) insert(ctx, "Station", {{"subdomain", Value("dup")}});
        insert(ctx, "Station", {{"subdomain", Value("cast")}, {"isPodcastStation", Value(true)}});
        ASSERT_TRUE(ctx->save().ok());
    });
    // Taken from the saved row. The same key after the ingest proves that the row was updated in
    // place and not deleted and made again under the same subdomain.
    knownKey = stationOnDisk("known")->objectID().primaryKey();

    std::string json = "[";
    // Puts the comma in front of a record once the text holds more than the opening bracket, so
    // the order of the calls is the order of the records.
    auto record = [&](const std::string& id, const std::string& name) {
        if (json.size() > 1) json += ",";
        json += R"({"id":")" + id + R"(","name":")" + name +
                R"(","streams":[{"url":"http://127.0.0.1/)" + id + R"(.mp3"}]})";
    };
    record("new", "First");
    record("known", "New name");
    record("new", "Second");
    record("dup", "Dup");
    record("cast", "Radio of the podcast's id");
    for (int i = 0; i < 130; ++i) record("fill-" + std::to_string(i), "Fill");
    // This is record 135 counting from 0: five named ones and 130 fillers go before it. The batch
    // ends at record 127, so the id is looked up again after the row made for it has been saved.
    record("new", "Third");  // in the next batch
    json += "]";
    em->saveStations(foundation::json::parse(json).value(), false, "");
    foundation::RunLoop::main().runUntilIdle();

    auto fresh = stationOnDisk("new");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->valueForKey("name"), Value("Third"));
    EXPECT_EQ(streamsOf(fresh), std::vector<std::string>{"http://127.0.0.1/new.mp3"});
    auto known = stationOnDisk("known");
    ASSERT_TRUE(known);
    EXPECT_EQ(known->objectID().primaryKey(), knownKey);
    EXPECT_EQ(known->valueForKey("name"), Value("New name"));
    // The record brings no description and the stored one survives, so for this field absence does
    // not clear.
    EXPECT_EQ(known->valueForKey("descriptionText"), Value("Kept"));
    auto dup = stationOnDisk("dup");
    // The helper above expects exactly one row, so this also shows that the second "dup" was
    // removed.
    ASSERT_TRUE(dup);
    EXPECT_EQ(dup->valueForKey("name"), Value("Dup"));
    // A radio answer leaves the podcast of the same id alone and makes a radio of its own.
    auto cast = rowsOnDisk("Station", "subdomain = %@", {Value("cast")});
    ASSERT_EQ(cast.size(), 2u);
    std::vector<std::string> kinds;
    for (const auto& c : cast)
        kinds.push_back((c->valueForKey("isPodcastStation").boolValue() ? "podcast " : "radio ") +
                        c->valueForKey("name").stringValue());
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::string>{"podcast ", "radio Radio of the podcast's id"}));
    // The five are new, known, dup and the two kinds of cast.
    EXPECT_EQ(rowsOnDisk("Station").size(), 5u + 130u);
    // One stream each for new, known, dup and the radio cast. The three records for "new" name the
    // same URL and end with a single row, and the podcast cast has none.
    EXPECT_EQ(rowsOnDisk("Stream").size(), 4u + 130u);
}

// Stored streams read ahead: a URL stored once moves to the station naming it; of a URL
// stored twice (for other stations) the first row moves, the other stays.
TEST_F(StationIngestTest, StoredStreamsAreReusedByURL) {
    auto ctx = em->createPrivateContext();
    std::int64_t taken = 0, kept = 0, moved = 0;
    ctx->performAndWait([&] {
        // Station x owns the first copy of the u address and the only copy of v; w owns the second
        // copy of u. All three stream rows can thus be told apart by primary key.
        auto x = insert(ctx, "Station", {{"subdomain", Value("x")}});
        auto w = insert(ctx, "Station", {{"subdomain", Value("w")}});
        auto first = insert(ctx, "Stream", {{"streamURL", Value("http://127.0.0.1/u.mp3")}});
        first->setValueForKey("station", x);
        auto second = insert(ctx, "Stream", {{"streamURL", Value("http://127.0.0.1/u.mp3")}});
        second->setValueForKey("station", w);
        auto single = insert(ctx, "Stream", {{"streamURL", Value("http://127.0.0.1/v.mp3")}});
        single->setValueForKey("station", x);
        ASSERT_TRUE(ctx->save().ok());
        // Keys are read after the save, when the rows have their permanent ids.
        taken = first->objectID().primaryKey();
        kept = second->objectID().primaryKey();
        moved = single->objectID().primaryKey();
    });
    // The address given for z has spaces around it. It must be trimmed before the look-up, or the
    // stored row for v would not be found and a second one would be made.
    em->saveStations(foundation::json::parse(R"([
        {"id":"y","streams":[{"url":"http://127.0.0.1/u.mp3"}]},
        {"id":"z","streams":[{"url":" http://127.0.0.1/v.mp3 "}]}])")
                         .value(),
                     false, "");
    foundation::RunLoop::main().runUntilIdle();
    // Row keys show what URLs cannot: whether a stored row was moved or an equal new one was made.
    auto keysOf = [&](const char* subdomain) {
        std::vector<std::int64_t> keys;
        if (auto s = stationOnDisk(subdomain))
            for (const auto& stream : s->objectsValueForKey("streamURLs"))
                keys.push_back(stream->objectID().primaryKey());
        return keys;
    };
    EXPECT_EQ(keysOf("y"), std::vector<std::int64_t>{taken});
    EXPECT_EQ(keysOf("w"), std::vector<std::int64_t>{kept});
    EXPECT_EQ(keysOf("z"), std::vector<std::int64_t>{moved});
    EXPECT_TRUE(keysOf("x").empty());
    // Still the three planted rows, so nothing was added or deleted by the moves, and x simply
    // lost both of its streams.
    EXPECT_EQ(rowsOnDisk("Stream").size(), 3u);
}

// An update whose streams are the stored ones keeps their rows and leaves an unchanged
// station's row as it is; changed content types, URLs and orders are still written, and the
// main context sees them.
TEST_F(StationIngestTest, UnchangedStreamsKeepTheirRowsAndChangesAreWritten) {
    // Station a stays the same in every answer. The arguments vary the content type for b, the
    // address for c and the order of the streams for d, one kind of change per station.
    auto answer = [](const char* bType, const char* cURL, const std::string& dOrder) {
        return foundation::json::parse(std::string(R"([
            {"id":"a","name":"A","genres":["Pop"],"streams":[
                {"url":"http://127.0.0.1/a1.mp3","contentFormat":"audio/mpeg"},
                {"url":"http://127.0.0.1/a2.aac","contentFormat":"audio/aac"}]},
            {"id":"b","name":"B","streams":[{"url":"http://127.0.0.1/b.mp3","contentFormat":")") +
                                       bType + R"("}]},
            {"id":"c","name":"C","streams":[{"url":"http://127.0.0.1/)" +
                                       cURL + R"("}]},
            {"id":"d","name":"D","streams":[)" +
                                       dOrder + "]}]")
            .value();
    };
    const std::string d12 =
        R"({"url":"http://127.0.0.1/d1.mp3"},{"url":"http://127.0.0.1/d2.mp3"})";
    const std::string d21 =
        R"({"url":"http://127.0.0.1/d2.mp3"},{"url":"http://127.0.0.1/d1.mp3"})";
    // Every station's version, and every stream as "key url type station".
    auto rows = [&] {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(storePath.c_str(), &db), SQLITE_OK);
        std::vector<std::string> out;
        for (const char* sql :
             {"SELECT subdomain, z_version FROM \"Station\" ORDER BY subdomain",
              "SELECT s.z_pk, s.streamURL, IFNULL(s.contentType, '-'), t.subdomain FROM "
              "\"Stream\" s JOIN \"Station\" t ON t.z_pk = s.station ORDER BY s.streamURL"}) {
            sqlite3_stmt* st = nullptr;
            EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK);
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::string line;
                for (int c = 0; c < sqlite3_column_count(st); ++c)
                    line += (c ? " " : "") +
                            std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
                out.push_back(line);
            }
            // The statement has to be finalised before the connection is closed, since SQLite will
            // not close a connection that still has open statements.
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    };
    // What the ingest's saves announce: "inserted|updated|deleted Entity", sorted.
    std::mutex announcedLock;
    // A multiset, because the number of equal announcements matters: three deleted streams must
    // appear as three entries.
    std::multiset<std::string> announced;
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), store::ContextDidSaveNotification, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) {
            // Saves of the main context are left out, so what is collected comes from the ingest's
            // own contexts.
            if (n.sender == main.get()) return;
            // The pointer form of any_cast gives null when the payload is of another type, so a
            // foreign notification is skipped and does not throw.
            const auto* c = std::any_cast<std::shared_ptr<const store::ContextChanges>>(&n.object);
            if (!c || !*c) return;
            // Notifications are delivered on the thread that posts them, which need not be the
            // test's thread, so the set is guarded here and where it is taken.
            std::lock_guard<std::mutex> lock(announcedLock);
            for (const auto& id : (*c)->inserted) announced.insert("inserted " + id.entityName());
            for (const auto& id : (*c)->updated) announced.insert("updated " + id.entityName());
            for (const auto& id : (*c)->deleted) announced.insert("deleted " + id.entityName());
        });
    auto takeAnnounced = [&] {
        std::lock_guard<std::mutex> lock(announcedLock);
        // Hands over the collected entries and leaves an empty set, so the next comparison sees
        // just what was announced since.
        return std::exchange(announced, {});
    };

    em->saveStations(answer("audio/mpeg", "c.mp3", d12), false, "");
    foundation::RunLoop::main().runUntilIdle();
    const auto first = rows();
    // Throws away the announcements of the first ingest, which inserts all the rows and is not
    // under test here.
    takeAnnounced();
    em->saveStations(answer("audio/mpeg", "c.mp3", d12), false, "");
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(rows(), first);  // nothing written: same keys, same versions
    // Not even an update that ends with equal values may be announced: the ingest has to compare
    // before it sets a field or a relation.
    EXPECT_EQ(takeAnnounced(), std::multiset<std::string>{});

    em->saveStations(answer("audio/aac", "c2.mp3", d21), false, "");
    foundation::RunLoop::main().runUntilIdle();
    // Stops the observer before the counts are compared, so nothing can be added to them from here
    // on.
    token.reset();
    // b's stream changed in place; c's and d's streams were replaced, which changes c and d.
    EXPECT_EQ(takeAnnounced(),
              (std::multiset<std::string>{"deleted Stream", "deleted Stream", "deleted Stream",
                                          "inserted Stream", "inserted Stream", "inserted Stream",
                                          "updated Station", "updated Station", "updated Stream"}));
    const auto changed = rows();
    // Stream lines start with the key, followed by the URL between spaces. The spaces on both
    // sides keep one address from matching inside a longer one.
    auto keyOf = [](const std::vector<std::string>& lines, const std::string& url) {
        for (const auto& l : lines)
            if (l.find(" " + url + " ") != std::string::npos) return l.substr(0, l.find(' '));
        return std::string("none");
    };
    // Matches a line that begins with the subdomain and a space. Stream lines begin with a numeric
    // key, so they cannot be mistaken for a station called a.
    auto versionOf = [](const std::vector<std::string>& lines, const std::string& subdomain) {
        for (const auto& l : lines)
            if (l.rfind(subdomain + " ", 0) == 0) return l.substr(subdomain.size() + 1);
        return std::string("none");
    };
    const std::string a1 = "http://127.0.0.1/a1.mp3", b = "http://127.0.0.1/b.mp3";
    EXPECT_EQ(versionOf(changed, "a"), versionOf(first, "a"));
    EXPECT_EQ(keyOf(changed, a1), keyOf(first, a1));
    // b's stream keeps its row with the new type; c's old stream is gone for the new one;
    // d's streams in the new order.
    EXPECT_EQ(keyOf(changed, b), keyOf(first, b));
    EXPECT_NE(std::find(changed.begin(), changed.end(), keyOf(first, b) + " " + b + " audio/aac b"),
              changed.end());
    EXPECT_EQ(keyOf(changed, "http://127.0.0.1/c.mp3"), "none");
    EXPECT_NE(keyOf(changed, "http://127.0.0.1/c2.mp3"), "none");
    // Ten lines both times: four stations and six streams, so replaced rows leave nothing behind.
    EXPECT_EQ(changed.size(), first.size());

    std::vector<std::string> seen;
    for (const char* subdomain : {"b", "c", "d"}) {
        // Goes through the shared manager to see what the main context shows after the ingest's
        // saves, with the stream order included. The empty text after '=' stands for a stream
        // without a content type.
        auto station = EntityManager::sharedInstance().radioForSubdomain(subdomain);
        ASSERT_TRUE(station) << subdomain;
        std::string line = subdomain;
        for (const auto& s : station->objectsValueForKey("streamURLs"))
            line += " " + s->valueForKey("streamURL").stringValue() + "=" +
                    s->valueForKey("contentType").stringValue();
        seen.push_back(line);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "b http://127.0.0.1/b.mp3=audio/aac", "c http://127.0.0.1/c2.mp3=",
                        "d http://127.0.0.1/d2.mp3= http://127.0.0.1/d1.mp3="}));
    EXPECT_EQ(streamsOf(stationOnDisk("d")),
              (std::vector<std::string>{"http://127.0.0.1/d2.mp3", "http://127.0.0.1/d1.mp3"}));
}

// A podcast record's streams belong to the podcast: no radio row is made for them.
TEST_F(StationIngestTest, PodcastStreamsBelongToThePodcast) {
    em->saveStations(
        foundation::json::parse(
            R"([{"id":"zeit","name":"Zeit","streams":[{"url":"http://127.0.0.1/z.mp3"}]}])")
            .value(),
        true, "");
    foundation::RunLoop::main().runUntilIdle();
    auto rows = rowsOnDisk("Station", "subdomain = %@", {Value("zeit")});
    // A single row under the id shows that storing the stream did not look up, and thereby create,
    // a radio called "zeit".
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->valueForKey("isPodcastStation"), Value(true));
    EXPECT_EQ(streamsOf(rows[0]), std::vector<std::string>{"http://127.0.0.1/z.mp3"});
}

// A save that fails in the middle of an ingest (a trigger rejects one station's row) leaves
// the batches saved before it whole and nothing of the rest: no station, stream or tag link
// of a record that was not saved, in the store or in the main context.
TEST_F(StationIngestTest, FailedBatchSaveLeavesWholeBatchesOnly) {
    // A separate connection installs the trigger and is closed again before the ingest, so it
    // holds no lock while the batches are saved.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    // RAISE(ABORT) makes the insert of this one row fail with an error, which the ingest meets as
    // a failed save. Record 150 lies in the second batch, records 128 to 255, so there is one good
    // batch before it and one more after it.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER reject_station BEFORE INSERT ON \"Station\" "
                           "WHEN NEW.\"subdomain\" = 'station-150' "
                           "BEGIN SELECT RAISE(ABORT, 'rejected'); END;",
                           nullptr, nullptr, &message),
              SQLITE_OK)
        << (message ? message : "");
    sqlite3_close(db);

    em->saveStations(foundation::json::parse(longAnswer(300, "s")).value(), false, "");
    foundation::RunLoop::main().runUntilIdle();

    // The first batch (records 0 to 127) is stored; the one holding station-150 and every
    // later one failed as a whole.
    auto stations = rowsOnDisk("Station");
    std::vector<std::string> subdomains;
    for (const auto& s : stations) subdomains.push_back(s->valueForKey("subdomain").stringValue());
    std::sort(subdomains.begin(), subdomains.end());
    std::vector<std::string> expected;
    for (int i = 0; i < 128; ++i) expected.push_back("station-" + std::to_string(i));
    // Both lists are sorted as text, where station-10 comes before station-2, so the expected one
    // cannot stay in numeric order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(subdomains, expected);
    for (const auto& s : stations)
        EXPECT_EQ(s->objectsValueForKey("streamURLs").size(), 1u)
            << s->valueForKey("subdomain").stringValue();
    // Records 0, 40, 80 and 120 name different shared addresses, and the later records that would
    // take over the first three were not saved. The 128 stored stations thus have one stream row
    // each.
    EXPECT_EQ(rowsOnDisk("Stream").size(), 128u);
    // A record has one genre, so the links over all genres must add up to the number of stored
    // stations. A higher sum would mean tags were linked to a station whose batch failed.
    std::size_t members = 0;
    for (const auto& g : rowsOnDisk("Genre")) members += g->objectsValueForKey("stations").size();
    EXPECT_EQ(members, 128u);

    auto fetched = main->executeFetchRequest(store::FetchRequest("Station"));
    ASSERT_TRUE(fetched.ok());
    // The main context may not show stations from the failed batches either, so its count must
    // equal the one on disk.
    EXPECT_EQ(fetched->objects.size(), 128u);
}

// An address without a known number gives 0. The number is matched as part of the text and not
// parsed as a whole: 256k gives 256, and 48000 gives 48.
TEST(BitRate, FirstListedNumberWins) {
    const std::pair<const char*, long long> cases[] = {{"http://x/stream-128.mp3", 128},
                                                       {"http://x/64-128", 64},
                                                       {"http://x/aac", 0},
                                                       {"http://x/256k", 256},
                                                       {"http://x/48000", 48}};
    for (const auto& [url, rate] : cases)
        EXPECT_EQ(EntityManager::bitRateForStreamURL(url), rate) << url;
}

}  // namespace
}  // namespace tunora::testing
