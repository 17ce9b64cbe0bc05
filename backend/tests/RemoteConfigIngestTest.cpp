// The remote configuration mirrored into user defaults, against the development backend.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "BackendTestSupport.h"
#include "backend/RemoteConfigIngest.h"
#include "foundation/JSON.h"
#include "foundation/NotificationCenter.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "onboarding/OnboardingConfig.h"
#include "onboarding/OnboardingScenes.h"
#include "services/RemoteConfig.h"
#include "store/Predicate.h"
#include "testsupport/ScopedObserver.h"

namespace tunora::backendtest {
namespace {

using foundation::Value;

// Hands out a reference to the shared defaults, the same store the ingest writes to, so whatever a
// test sets here is what the ingest finds on its next run.
foundation::UserDefaults& remoteConfigIngestTestDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

// Replaces the steps that would reach the tracking prompt, the consent dialogue and the onboarding
// screen with a settable answer and counters. Fetching, mirroring and saving stay those of the
// base class, so the tests run the real path and read its outward calls here.
class RecordingIngest : public RemoteConfigIngest {
public:
    bool trackingPermissionAlertIsActive() override { return trackingPrompt; }
    void requestConsentIfCmpActive() override { ++consentRequests; }
    void stopCmp() override { ++cmpStops; }
    // Counts the call and takes a snapshot of the configuration at that moment. Reading it later
    // in the test would not show whether the configuration had been applied before the flow
    // opened.
    void showOnboardingLayer() override {
        ++onboardingShown;
        // What the flow would read when it opens.
        configuredWhenShown = OnboardingConfig::shared().onboardingEnabled;
    }
    // Stays false when the flow is not shown at all, so a check of this field needs a check of
    // onboardingShown beside it.
    bool configuredWhenShown = false;
    // An input set by the test, unlike the fields around it: it is the answer the ingest gets when
    // it asks whether the tracking prompt is up.
    bool trackingPrompt = false;
    // Adds up over the life of the fixture. A test that runs the mirror several times has to set
    // it back to zero before each run it wants to count.
    int consentRequests = 0;
    int cmpStops = 0;
    int onboardingShown = 0;
};

// Every key the mirror writes, by its remote name, with what lands in the user defaults.
struct MirrorCase {
    // The name in the served JSON object; baseConfig() uses it as the key.
    const char* remoteKey;
    // What the service sends. Lists travel as JSON text inside a string, for example ["de","en"]
    // as one string value.
    Value remote;
    const char* defaultsKey;
    // What must be stored after conversion: JSON text has become a real array, and minutes have
    // become seconds.
    Value expected;
};

// One row per mirrored key, used both to build the served configuration and to check the result,
// so a new row is served, checked and cleaned up without further changes. Most values pass through
// unchanged. The streaming allowance is converted: 5 minutes are stored as 5 * 60 = 300 seconds.
// Note that the stored names often differ in wording from the remote ones, so neither can be
// derived from the other.
std::vector<MirrorCase> mirrorCases() {
    return {
        {"cmp_active", Value(true), "TNRCmpActive", Value(true)},
        {"neutral_useragent_for_radios", Value("[\"radio-a\",\"radio-b\"]"),
         "TNRArrayOfBlockingRadios", Value::array({Value("radio-a"), Value("radio-b")})},
        {"feature_podcast_header_play", Value(true), "TNRPodcastHeaderPlay", Value(true)},
        {"push_send_empty_favs_to_old_api", Value(true), "TNRSendEmptyFavsToOldApi", Value(true)},
        {"podcast_lang_tags", Value("[\"de\",\"en\"]"), "TNRPodcastLangTags",
         Value::array({Value("de"), Value("en")})},
        {"search_popular_terms", Value("[\"news\"]"), "TNRPopularSearchTerms",
         Value::array({Value("news")})},
        {"slow_network_timer_seconds", Value(12), "TNRSlowNetworkTimerSeconds", Value(12)},
        {"reconnect_retries", Value(4), "TNRReconnectRetries", Value(4)},
        {"alternative_radios_popup", Value(true), "TNRAlternativeRadiosPopup", Value(true)},
        {"auto_reconnect", Value(false), "TNRAutoReconnect", Value(false)},
        {"use_all_streams", Value(true), "TNRUseAllStreams", Value(true)},
        {"preroll_background_enabled", Value(true), "TNRPrerollBackgroundEnabled", Value(true)},
        {"preroll_start_timeout", Value(7.5), "TNRPrerollStartTimeout", Value(7.5)},
        {"preroll_lagging_timeout", Value(3), "TNRPrerollLaggingTimeout", Value(3)},
        {"fsp_auto_switch_seconds", Value(20), "TNRFspAutoSwitchSeconds", Value(20)},
        {"search_typing_delay_milliseconds", Value(350), "TNRSearchTypingDelayMilliseconds",
         Value(350)},
        {"station_rect_request_delay", Value(30), "TNRRequestStationRectAdAfterSeconds", Value(30)},
        {"station_rect_display_duration", Value(8), "TNRDisplayStationRectAdForSeconds", Value(8)},
        {"button_feedback_big_display_duration", Value(5), "TNRDisplayButtonBigFeedbackForSeconds",
         Value(5)},
        {"button_feedback_display_duration", Value(2), "TNRDisplayButtonFeedbackForSeconds",
         Value(2)},
        {"prerolls_after_stream_starts", Value(3), "TNRRemainingAdFreeStreamStarts", Value(3)},
        {"att_delay_after_stream_start", Value(9), "TNRSecondsDelayForATT", Value(9)},
        {"att_after_stream_starts", Value(2), "TNRRemainingSuccessfulStreamStartsBeforeAskingATT",
         Value(2)},
        {"rating_delay_after_stream_start", Value(11), "TNRSecondsDelayForAppRating", Value(11)},
        {"rating_after_stream_starts", Value(6),
         "TNRNecessaryNumberOfSuccessfulStreamStartsBeforeAppRating", Value(6)},
        {"rating_after_app_starts", Value(4), "TNRNecessaryNumberOfAppStartsBeforeAppRating",
         Value(4)},
        {"prerolls_after_streaming_minutes", Value(5), "TNRRemainingAdFreeStreamingSeconds",
         Value(300)},
        {"zendesk_info_url", Value("https://help.example/info"), "TNRMoreInfoButtonURL",
         Value("https://help.example/info")},
        {"terms_and_conditions_url", Value("https://x.example/terms"), "TNRTermsAndConditionsURL",
         Value("https://x.example/terms")},
        {"legal_imprint_url", Value("https://x.example/imprint"), "TNRLegalAndImprintURL",
         Value("https://x.example/imprint")},
        {"privacy_policy_url", Value("https://x.example/privacy"), "TNRPrivacyPolicyURL",
         Value("https://x.example/privacy")},
        {"news_url", Value("https://x.example/news"), "TNRNewsURL",
         Value("https://x.example/news")},
        {"search_filter_languages", Value("[\"de\",\"fr\"]"), "SearchFilterLanguages",
         Value::array({Value("de"), Value("fr")})},
    };
}

// The keys cleared before and after each test. Several tests read meaning from a key being absent,
// and the defaults outlive a single test, so a key missing from this list could carry a value from
// one test into the next. A key that the ingest or the onboarding writes outside the mirror table
// belongs in the list below.
std::vector<std::string> touchedKeys() {
    std::vector<std::string> keys;
    for (const auto& c : mirrorCases()) keys.push_back(c.defaultsKey);
    for (const char* k :
         {"TNRCurrentLocalFirebaseInterestRadioLists",
          "TNRCurrentLocalFirebaseInterestPodcastLists", "TNRCurrentLocalFirebaseHighlights",
          "currentLocalFirebasePlaylists", "currentLocalFirebaseShortlists", "AdfreeRadios",
          "PodcastTeaser", "TNRDynamicGroupStationRecommendationsAreSearchResults",
          "TNRDynamicGroupPodcastRecommendationsAreSearchResults",
          RemoteConfigIngest::kForceUpdateKey, RemoteConfigIngest::kSelectedInterestsKey,
          "TNRNumberOfAppStartsForThisVersion", "TNRFirstTimeUser", "TNROnboardingEnabled",
          "TNROnboardingDone", "StationRecommendations"})
        keys.emplace_back(k);
    return keys;
}

// Gives each test cleared defaults, its own configuration client pointed at the development
// server, and a recording ingest installed as the shared instance. A test normally serves a
// configuration, calls fetchAndApply() and then reads the defaults, the recorder or the store.
class RemoteConfigIngestTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // The onboarding installs what it does with an ingest, as the launch has it do.
        OnboardingScenes::registerScenes();
        // The clearing comes before the ingest is created and used, so a value found later was
        // written by the test or by its own fetch. fetchAndApply() depends on this, as it takes
        // the presence of a key as its sign of completion.
        for (const auto& k : touchedKeys()) remoteConfigIngestTestDefaults().removeObjectForKey(k);
        services::RemoteConfigSettings settings;
        settings.fetchURL = server->baseUrl() + "/remote-config";
        config = std::make_shared<services::RemoteConfig>(settings);
        ingest = std::make_shared<RecordingIngest>();
        ingest->setRemoteConfig(config);
        // Code that asks for the shared ingest, rather than being handed one, must reach the
        // recorder too.
        RemoteConfigIngest::setSharedInstanceForTesting(ingest);
    }
    void TearDown() override {
        // The shared instances are taken back before the fixture lets go of its own pointers, so
        // the next test does not meet this test's ingest or its debug setting.
        RemoteConfigIngest::setSharedInstanceForTesting(nullptr);
        TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
        ingest.reset();
        config.reset();
        for (const auto& k : touchedKeys()) remoteConfigIngestTestDefaults().removeObjectForKey(k);
        BackendTest::TearDown();
    }

    // Debug runs apply every fetch: a test that depends on it names the run, whatever the
    // build type.
    static void setDebugRun(bool on) {
        // The second option is the debug flag. TearDown clears the helper again, so the choice
        // holds for one test.
        TNRAnalyticsHelper::setSharedInstanceForTesting(std::make_shared<TNRAnalyticsHelper>(
            TNRAnalyticsHelper::Options{false, on, foundation::Value()}));
    }

    // Serves the configuration (values as the service's JSON object).
    void serve(const Value& values) {
        // The server's fault mechanism serves as a canned answer here: status 200 with the
        // configuration as body. Tests call this again to change what the following fetch
        // receives.
        devbackend::Fault fault;
        fault.status = 200;
        fault.body = foundation::json::write(values);
        server->setFault("/remote-config", fault);
    }

    // A complete configuration with every mirrored key, onboarding switched on and both discover
    // lists empty. Tests set single keys over it, so whatever they do not mention stays valid and
    // the marker key that fetchAndApply() waits for is still served.
    Value baseConfig() {
        Value values = Value::dictionary();
        for (const auto& c : mirrorCases()) values.set(c.remoteKey, c.remote);
        values.set("onboarding", Value("{\"enabled\":true,\"screens\":[{\"id\":\"values\"}]}"));
        values.set("station_discover_selection_default", Value("[]"));
        values.set("podcast_discover_selection_default", Value("[]"));
        return values;
    }

    // Fetches and waits until the mirror ran (or the time-out).
    bool fetchAndApply(const char* marker = "TNRNewsURL") {
        // The wait ends as soon as the marker key holds anything. It therefore proves a fetch only
        // if the key was absent before: a second call in the same test would return at once on the
        // old value, which is why tests of a later fetch plant a sentinel and wait for it to
        // change. The list saves into the store may still be running when this returns.
        ingest->fetchFirebaseRemoteConfig();
        // Bounded generously: on a machine busy with a parallel build the fetch and the
        // application of its values take well over ten seconds.
        return waitFor(
            [&] { return !remoteConfigIngestTestDefaults().objectForKey(marker).isNull(); }, 30);
    }

    std::shared_ptr<services::RemoteConfig> config;
    std::shared_ptr<RecordingIngest> ingest;
};

// Starts from cleared defaults, so cmp_active goes from unset to true and the consent switch fires
// along with the plain mirroring.
TEST_F(RemoteConfigIngestTest, EveryKeyLandsUnderItsUserDefaultsName) {
    serve(baseConfig());
    ASSERT_TRUE(fetchAndApply());
    // A mismatch does not end the loop, so one run names all the keys that landed wrongly.
    for (const auto& c : mirrorCases())
        EXPECT_EQ(remoteConfigIngestTestDefaults().objectForKey(c.defaultsKey), c.expected)
            << c.remoteKey << " -> " << c.defaultsKey << ": "
            << remoteConfigIngestTestDefaults().objectForKey(c.defaultsKey).description();
    // The onboarding value is handed on as JSON; consent switched on is requested once.
    EXPECT_EQ(ingest->lastOnboardingConfig()["enabled"], Value(true));
    // The second request may come after the marker key was written, hence the wait. Its result is
    // not looked at because the exact comparison below reports both too few and too many requests.
    waitFor([&] { return ingest->consentRequests >= 2; });
    EXPECT_EQ(ingest->consentRequests, 2);  // the switch, then the apply step's request
    EXPECT_TRUE(ingest->isListeningForUpdates());
}

// Counters already in the defaults keep their value; one that is absent takes the configured start
// value.
TEST_F(RemoteConfigIngestTest, SeededCountersAreNeverOverwritten) {
    // The configuration offers 3 for this counter, so a result of 3 would mean that the stored 1
    // had been overwritten.
    remoteConfigIngestTestDefaults().setInteger(1, "TNRRemainingAdFreeStreamStarts");
    remoteConfigIngestTestDefaults().setInteger(42, "TNRRemainingAdFreeStreamingSeconds");
    Value values = baseConfig();
    // Ten minutes would be stored as 600 seconds, clearly different from the seeded 42 and from
    // the 300 of the base configuration.
    values.set("prerolls_after_streaming_minutes", Value(10));
    serve(values);
    ASSERT_TRUE(fetchAndApply());
    EXPECT_EQ(remoteConfigIngestTestDefaults().integerForKey("TNRRemainingAdFreeStreamStarts"), 1);
    EXPECT_EQ(remoteConfigIngestTestDefaults().integerForKey("TNRRemainingAdFreeStreamingSeconds"),
              42);
    // This counter was not seeded, so the configured 2 is taken. It shows that the mirror did run
    // and that the other two were left alone on purpose.
    EXPECT_EQ(remoteConfigIngestTestDefaults().integerForKey(
                  "TNRRemainingSuccessfulStreamStartsBeforeAskingATT"),
              2);
}

// Numbers from outside become integers only in range: anything else leaves the key's
// default (the ad-free time is not zeroed, nothing is cast out of range).
TEST_F(RemoteConfigIngestTest, HostileNumbersLeaveTheKeysDefault) {
    // Covers numbers too large for any integer type, non-finite numbers as text, text with
    // trailing letters and a negative count. 9223372036854775808 is 2 to the power of 63, one more
    // than a signed 64-bit integer can hold. The -5 would convert without trouble, yet must be
    // refused as well instead of becoming -300 seconds.
    const Value hostile[] = {
        Value(1e300),   Value(-1e300), Value("1e300"), Value("nan"),
        Value("inf"),   Value("-inf"), Value(""),      Value("9223372036854775808"),
        Value("12abc"), Value(-5)};
    for (const auto& bad : hostile) {
        SCOPED_TRACE(bad.description());
        // Each round needs the marker key gone again, or fetchAndApply() would return on the
        // previous round's value before the new one was applied.
        for (const auto& k : touchedKeys()) remoteConfigIngestTestDefaults().removeObjectForKey(k);
        // An older stored value, to show what a bad number does to it: the key must be absent
        // afterwards, neither still 6 nor replaced by a converted number.
        remoteConfigIngestTestDefaults().setInteger(6, "TNRSlowNetworkTimerSeconds");
        Value values = baseConfig();
        values.set("prerolls_after_streaming_minutes", bad);
        values.set("slow_network_timer_seconds", bad);
        values.set("reconnect_retries", bad);
        serve(values);
        // A fresh client each round, so every round fetches.
        services::RemoteConfigSettings settings;
        settings.fetchURL = server->baseUrl() + "/remote-config";
        // The ingest stays the same through all rounds; the client behind it is exchanged.
        config = std::make_shared<services::RemoteConfig>(settings);
        ingest->setRemoteConfig(config);
        ASSERT_TRUE(fetchAndApply());
        EXPECT_TRUE(remoteConfigIngestTestDefaults()
                        .objectForKey("TNRRemainingAdFreeStreamingSeconds")
                        .isNull())
            << remoteConfigIngestTestDefaults()
                   .objectForKey("TNRRemainingAdFreeStreamingSeconds")
                   .description();
        // Absent means that readers fall back to their own default. This differs from the list
        // keys, where an unusable value leaves the stored list in place.
        EXPECT_TRUE(
            remoteConfigIngestTestDefaults().objectForKey("TNRSlowNetworkTimerSeconds").isNull());
        EXPECT_TRUE(remoteConfigIngestTestDefaults().objectForKey("TNRReconnectRetries").isNull());
        // The values beside them are still mirrored.
        EXPECT_EQ(remoteConfigIngestTestDefaults().integerForKey("TNRFspAutoSwitchSeconds"), 20);
    }
    // A valid value after them is taken as before.
    for (const auto& k : touchedKeys()) remoteConfigIngestTestDefaults().removeObjectForKey(k);
    Value values = baseConfig();
    // A number sent as text is accepted when all of it is a number in range: "45" minutes become
    // 45 * 60 = 2700 seconds.
    values.set("prerolls_after_streaming_minutes", Value("45"));
    serve(values);
    services::RemoteConfigSettings settings;
    settings.fetchURL = server->baseUrl() + "/remote-config";
    config = std::make_shared<services::RemoteConfig>(settings);
    ingest->setRemoteConfig(config);
    ASSERT_TRUE(fetchAndApply());
    EXPECT_EQ(remoteConfigIngestTestDefaults().integerForKey("TNRRemainingAdFreeStreamingSeconds"),
              45 * 60);
}

// A remote value that yields no list must not wipe a list stored earlier. Both keys are seeded
// with values the configuration does not contain, so an overwrite or a removal would show.
TEST_F(RemoteConfigIngestTest, EmptyJsonValuesLeaveTheirKeysAndObjectsAreNotLanguages) {
    remoteConfigIngestTestDefaults().setObject(Value::array({Value("old")}),
                                               "TNRArrayOfBlockingRadios");
    remoteConfigIngestTestDefaults().setObject(Value::array({Value("it")}),
                                               "SearchFilterLanguages");
    Value values = baseConfig();
    values.set("neutral_useragent_for_radios", Value(""));
    // This is well-formed JSON, so parsing succeeds; it is refused because its top level is an
    // object and not an array.
    values.set("search_filter_languages", Value("{\"de\":1}"));
    serve(values);
    ASSERT_TRUE(fetchAndApply());
    EXPECT_EQ(remoteConfigIngestTestDefaults().objectForKey("TNRArrayOfBlockingRadios"),
              Value::array({Value("old")}));
    EXPECT_EQ(remoteConfigIngestTestDefaults().objectForKey("SearchFilterLanguages"),
              Value::array({Value("it")}));
}

TEST_F(RemoteConfigIngestTest, EmptyDiscoverListAsksForRecommendations) {
    serve(baseConfig());
    ASSERT_TRUE(fetchAndApply());
    // The flag has to be stored as false, not merely be missing. An absent flag stands for a list
    // the mirror left alone, as the test with chosen interests checks.
    EXPECT_EQ(remoteConfigIngestTestDefaults().objectForKey(
                  "TNRDynamicGroupStationRecommendationsAreSearchResults"),
              Value(false));
    // The requests go out asynchronously and may reach the server after the marker key is written.
    EXPECT_TRUE(waitFor([&] {
        return !requestsTo("/stations/recommendations").empty() &&
               !requestsTo("/podcasts/recommendations").empty();
    }));
}

// Once the listener has chosen interests, a configured default list is ignored even when it has
// entries: the stored list stays, the flag is not written and no recommendations are requested.
TEST_F(RemoteConfigIngestTest, DiscoverListsOfChosenInterestsAreKept) {
    remoteConfigIngestTestDefaults().setObject(Value::array({Value("rock")}),
                                               RemoteConfigIngest::kSelectedInterestsKey);
    remoteConfigIngestTestDefaults().setObject(Value("[listener]"),
                                               "TNRCurrentLocalFirebaseInterestRadioLists");
    Value values = baseConfig();
    values.set("station_discover_selection_default",
               Value("[{\"systemName\":\"80S\",\"tagType\":\"genres\"}]"));
    serve(values);
    ASSERT_TRUE(fetchAndApply());
    // The checks below expect that something did not happen. Draining the queue first gives a
    // wrongly issued request the chance to reach the server and be seen.
    api->apiOperationQueue().waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(remoteConfigIngestTestDefaults()
                    .objectForKey("TNRDynamicGroupStationRecommendationsAreSearchResults")
                    .isNull());
    EXPECT_EQ(
        remoteConfigIngestTestDefaults().stringForKey("TNRCurrentLocalFirebaseInterestRadioLists"),
        "[listener]");
    EXPECT_TRUE(requestsTo("/stations/recommendations").empty());
    EXPECT_TRUE(remoteConfigIngestTestDefaults().objectForKey("StationRecommendations").isNull());
}

// The counterpart without chosen interests: the configured entry sets the flag to true, and its
// systemName 80S ends up in the station recommendations.
TEST_F(RemoteConfigIngestTest, DiscoverListWithEntriesGoesToTheStore) {
    Value values = baseConfig();
    values.set("station_discover_selection_default",
               Value("[{\"systemName\":\"80S\",\"tagType\":\"genres\"}]"));
    serve(values);
    ASSERT_TRUE(fetchAndApply());
    EXPECT_EQ(remoteConfigIngestTestDefaults().objectForKey(
                  "TNRDynamicGroupStationRecommendationsAreSearchResults"),
              Value(true));
    // The recommendations are written after the mirror's own keys, so the marker key alone does
    // not show that they are there.
    EXPECT_TRUE(waitFor(
        [&] {
            return remoteConfigIngestTestDefaults()
                .objectForKey("StationRecommendations")
                .isArray();
        },
        10));
    EXPECT_EQ(remoteConfigIngestTestDefaults().objectForKey("StationRecommendations"),
              Value::array({Value("80S")}));
}

TEST_F(RemoteConfigIngestTest, UnchangedLaterStartWritesNothingUnlessForced) {
    // Has to be off, since a debug run applies an unchanged fetch as well and would overwrite the
    // sentinel.
    setDebugRun(false);
    serve(baseConfig());
    ASSERT_TRUE(fetchAndApply());
    // Makes the next fetch count as one of a later app start; together with unchanged values this
    // is the case in which the mirror is skipped.
    remoteConfigIngestTestDefaults().setInteger(5, "TNRNumberOfAppStartsForThisVersion");
    // The served value differs from this text, so any write by the mirror becomes visible.
    remoteConfigIngestTestDefaults().setObject(Value("sentinel"), "TNRNewsURL");
    // Same values, a stored imprint URL, no force flag: nothing is written.
    ingest->fetchFirebaseRemoteConfig();
    // The condition is never true, so the main loop runs for the full half second. That gives a
    // mistaken write time to happen before the sentinel is checked.
    foundation::RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(remoteConfigIngestTestDefaults().stringForKey("TNRNewsURL"), "sentinel");
    // The force flag applies again, and is gone afterwards.
    remoteConfigIngestTestDefaults().setBool(true, RemoteConfigIngest::kForceUpdateKey);
    ingest->fetchFirebaseRemoteConfig();
    // Checked without running the loop in between: the flag is used up during the call itself,
    // before the answer is applied, so one flag forces one fetch.
    EXPECT_TRUE(remoteConfigIngestTestDefaults()
                    .objectForKey(RemoteConfigIngest::kForceUpdateKey)
                    .isNull());
    EXPECT_TRUE(waitFor([] {
        return remoteConfigIngestTestDefaults().stringForKey("TNRNewsURL") ==
               std::string("https://x.example/news");
    }));
}

// The same steps as the test before, but with the debug setting in place of the force flag, and
// here the sentinel must be replaced.
TEST_F(RemoteConfigIngestTest, ADebugRunAppliesAnUnchangedFetch) {
    setDebugRun(true);
    serve(baseConfig());
    ASSERT_TRUE(fetchAndApply());
    remoteConfigIngestTestDefaults().setInteger(5, "TNRNumberOfAppStartsForThisVersion");
    remoteConfigIngestTestDefaults().setObject(Value("sentinel"), "TNRNewsURL");
    ingest->fetchFirebaseRemoteConfig();
    EXPECT_TRUE(waitFor([] {
        return remoteConfigIngestTestDefaults().stringForKey("TNRNewsURL") ==
               std::string("https://x.example/news");
    }));
}

// Consent follows the change between stored and fetched value, not the value itself. Off to on
// requests consent, unless the tracking prompt is up; on to off stops it; on to on does neither.
TEST_F(RemoteConfigIngestTest, ConsentSwitchFollowsCmpActive) {
    struct Case {
        bool before;
        bool remote;
        bool prompt;
        int requests;  // besides the apply step's own request
        int stops;
    };
    const Case cases[] = {
        {false, true, false, 1, 0},
        {false, true, true, 0, 0},
        {true, false, false, 0, 1},
        {true, true, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + std::to_string(c.remote) +
                     std::to_string(c.prompt));
        remoteConfigIngestTestDefaults().setBool(c.before, "TNRCmpActive");
        Value values = baseConfig();
        values.set("cmp_active", Value(c.remote));
        serve(values);
        config->activateWithCompletion([](bool, std::optional<foundation::Error>) {});
        bool fetched = false;
        // The same client serves all the cases, so an expiration of 0 asks for a new fetch each
        // time instead of reusing the values of the case before.
        config->fetchWithExpirationDuration(
            0, [&](services::RemoteConfigFetchStatus, std::optional<foundation::Error>) {
                // Fetched values take effect on activation, so the flag is set in the inner
                // callback. Setting it after the fetch alone could let saveRemoteConfig() read the
                // previous case's values.
                config->activateWithCompletion(
                    [&](bool, std::optional<foundation::Error>) { fetched = true; });
            });
        ASSERT_TRUE(waitFor([&] { return fetched; }));
        ingest->trackingPrompt = c.prompt;
        // Reset right before the call under test, as the recorder is shared by all the cases.
        ingest->consentRequests = 0;
        ingest->cmpStops = 0;
        // Called directly instead of through a fetch, which leaves out the apply step and its own
        // consent request. The counts are read straight after it, so the switch has to act before
        // this returns.
        ingest->saveRemoteConfig();
        EXPECT_EQ(remoteConfigIngestTestDefaults().boolForKey("TNRCmpActive"), c.remote);
        EXPECT_EQ(ingest->consentRequests, c.requests);
        EXPECT_EQ(ingest->cmpStops, c.stops);
    }
}

// A first start shows the onboarding once. An update announced while the app runs must refresh the
// mirror without showing it again.
TEST_F(RemoteConfigIngestTest, RealTimeUpdateWritesTheMirrorWithoutOnboarding) {
    remoteConfigIngestTestDefaults().setBool(true, "TNRFirstTimeUser");
    remoteConfigIngestTestDefaults().removeObjectForKey("TNROnboardingEnabled");
    // Drops a shared configuration left from earlier, so that the flow being enabled can be traced
    // to this fetch. The same call at the end keeps this test's state from the next one.
    OnboardingConfig::setSharedForTesting(nullptr);
    serve(baseConfig());
    ASSERT_TRUE(fetchAndApply());
    waitFor([&] { return ingest->onboardingShown > 0; });
    EXPECT_EQ(ingest->onboardingShown, 1);
    // The configuration switched the flow on, and was applied before the flow was shown.
    EXPECT_TRUE(ingest->configuredWhenShown);
    EXPECT_TRUE(remoteConfigIngestTestDefaults().boolForKey("TNROnboardingEnabled"));
    Value values = baseConfig();
    values.set("news_url", Value("https://x.example/live"));
    serve(values);
    // Stands for the service announcing a change. The test starts no fetch of its own here; the
    // ingest has to react through the listener it set up during the first fetch.
    config->configUpdateAnnounced();
    EXPECT_TRUE(waitFor([] {
        return remoteConfigIngestTestDefaults().stringForKey("TNRNewsURL") ==
               std::string("https://x.example/live");
    }));
    EXPECT_EQ(ingest->onboardingShown, 1);
    OnboardingConfig::setSharedForTesting(nullptr);
}

// The store's share of the mirror (the list saves) waits for the write lock off the main
// thread: here another writer holds the lock while the mirror runs, and lets it go once the
// mirror is through. The stations are stored before the change is announced, and the main
// context then sees the list with its stations in the configured order.
TEST_F(RemoteConfigIngestTest, ListSavesWaitForTheStoreOffTheMainThreadAndAreKept) {
    Value values = baseConfig();
    // The order b, a is deliberately not alphabetical, so the check at the end can tell the
    // configured order from a sorted one.
    values.set("adfree_stations", Value("{\"playables\":[{\"id\":\"radio-b\",\"name\":\"Radio B\"},"
                                        "{\"id\":\"radio-a\",\"name\":\"Radio A\"}]}"));
    serve(values);
    auto storedStations = [&] {
        return em->fetchElementCountForEntity(
            "Station",
            store::Predicate::predicateWithFormat(
                "subdomain IN %@", {Value::array({Value("radio-a"), Value("radio-b")})}));
    };
    std::size_t storedWhenAnnounced = 0;
    int announced = 0;
    // Delivery on the posting thread runs the count while the announcement is being made. A later
    // delivery could find the stations stored by then and hide an announcement that came too
    // early.
    testsupport::ScopedObserver token(foundation::NotificationCenter::defaultCenter(),
                                      RemoteConfigIngest::kRemoteConfigChangedNotification, nullptr,
                                      foundation::NotificationCenter::Delivery::PostingThread,
                                      [&](const foundation::Notification&) {
                                          ++announced;
                                          storedWhenAnnounced = storedStations();
                                      });

    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(storePath.c_str(), &writer), SQLITE_OK);
    // IMMEDIATE takes SQLite's write lock at once, where a plain BEGIN would wait for the first
    // write. Readers are not shut out by it, so the station count below can run while the lock is
    // held.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The result is kept and asserted after the lock is released. A failing ASSERT here would
    // leave the test with the transaction open and the saves still blocked.
    const bool mirrored = fetchAndApply();
    // Still ours: nothing of the mirror could have been stored, and nothing announced.
    EXPECT_EQ(storedStations(), 0u);
    EXPECT_EQ(announced, 0);
    sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    ASSERT_TRUE(mirrored);

    EXPECT_TRUE(waitFor([&] { return announced > 0; }, 30));
    EXPECT_EQ(storedWhenAnnounced, 2u);
    std::vector<std::string> listed;
    EXPECT_TRUE(waitFor(
        [&] {
            // The condition is evaluated many times, so names from an earlier attempt have to be
            // dropped or they would pile up.
            listed.clear();
            const auto lists = em->itemsForEntity(
                "StationList",
                store::Predicate::predicateWithFormat("systemName == %@", {Value("AdfreeRadios")}),
                main);
            // No list yet, or more than one of that name, counts as not ready; a lasting duplicate
            // therefore ends in a time-out.
            if (lists.size() != 1) return false;
            for (const auto& station : lists.front()->objectsValueForKey("stations"))
                listed.push_back(station->valueForKey("subdomain").stringValue());
            return listed.size() == 2;
        },
        30));
    EXPECT_EQ(listed, (std::vector<std::string>{"radio-b", "radio-a"}));
    token.reset();
}

// The list saves run one after another, each once the one before has written its list, and
// the change is announced after the last: at the announcement every list is in the store.
TEST_F(RemoteConfigIngestTest, EveryListIsWrittenWhenTheChangeIsAnnounced) {
    // These two keys are not among those the fixture clears, so the test removes them itself, here
    // and at its end.
    for (const char* key : {"lazy_loaded_playlists", "lazy_loaded_playlists_urlString"})
        remoteConfigIngestTestDefaults().removeObjectForKey(key);
    Value values = baseConfig();
    values.set("highlights", Value("[{\"systemName\":\"hl-one\",\"name\":\"One\","
                                   "\"stations\":[\"radio-h1\",\"radio-h2\"]}]"));
    values.set("playlists", Value("{\"playables\":[{\"accengageStaticList\":\"p1\","
                                  "\"name\":\"P1\",\"podcasts\":[\"pod-1\"]}]}"));
    values.set("adfree_stations", Value("{\"playables\":[{\"id\":\"radio-b\",\"name\":\"Radio B\"},"
                                        "{\"id\":\"radio-a\",\"name\":\"Radio A\"}]}"));
    serve(values);
    // Counts lists that already hold both their stations. A list stored before its stations were
    // attached is left out, so the expected 2 means that hl-one and AdfreeRadios are complete.
    auto listsOfTwo = [&] {
        return em->fetchElementCountForEntity(
            "StationList", store::Predicate::predicateWithFormat(
                               "systemName IN %@ AND stations.@count == 2",
                               {Value::array({Value("hl-one"), Value("AdfreeRadios")})}));
    };
    // A playlist is stored as a station: the configured p1 is looked up as playlist_p1 with the
    // playlist mark set.
    auto playlists = [&] {
        return em->fetchElementCountForEntity(
            "Station", store::Predicate::predicateWithFormat("subdomain == %@ AND isPlaylist == %@",
                                                             {Value("playlist_p1"), true}));
    };
    std::size_t listsWhenAnnounced = 0;
    std::size_t playlistsWhenAnnounced = 0;
    int announced = 0;
    auto& center = foundation::NotificationCenter::defaultCenter();
    testsupport::ScopedObserver token(center, RemoteConfigIngest::kRemoteConfigChangedNotification,
                                      nullptr,
                                      foundation::NotificationCenter::Delivery::PostingThread,
                                      [&](const foundation::Notification&) {
                                          ++announced;
                                          listsWhenAnnounced = listsOfTwo();
                                          playlistsWhenAnnounced = playlists();
                                      });
    // The lists announce themselves in the order the mirror hands them on.
    std::mutex orderMutex;
    // Filled on whichever thread posts, hence the mutex for each access, including the final
    // comparison.
    std::vector<std::string> order;
    std::vector<testsupport::ScopedObserver> listTokens;
    for (const char* name : {"DynamicGroupUpdate", "PlaylistPodcastsSaved", "AddfreeRadiosUpdated"})
        listTokens.emplace_back(center, name, nullptr,
                                foundation::NotificationCenter::Delivery::PostingThread,
                                [&, name = std::string(name)](const foundation::Notification&) {
                                    std::lock_guard lock(orderMutex);
                                    // Keeps the first arrival of each name, so a repeated
                                    // announcement does not disturb the order being checked.
                                    if (std::find(order.begin(), order.end(), name) == order.end())
                                        order.push_back(name);
                                });

    // Held by another process while the mirror runs: every save waits in line.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(storePath.c_str(), &writer), SQLITE_OK);
    // With the write lock taken before the fetch, no save can finish early, and the order seen
    // afterwards comes from the saves being chained and not from lucky timing.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const bool mirrored = fetchAndApply();
    sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    ASSERT_TRUE(mirrored);

    EXPECT_TRUE(waitFor([&] { return announced > 0; }, 30));
    EXPECT_EQ(listsWhenAnnounced, 2u);
    EXPECT_EQ(playlistsWhenAnnounced, 1u);
    // Counted once more after the announcement, to show that the later steps have not removed or
    // duplicated anything.
    EXPECT_EQ(listsOfTwo(), 2u);
    EXPECT_EQ(playlists(), 1u);
    std::lock_guard lock(orderMutex);
    EXPECT_EQ(order, (std::vector<std::string>{"DynamicGroupUpdate", "PlaylistPodcastsSaved",
                                               "AddfreeRadiosUpdated"}));
    token.reset();
    listTokens.clear();
    for (const char* key : {"lazy_loaded_playlists", "lazy_loaded_playlists_urlString"})
        remoteConfigIngestTestDefaults().removeObjectForKey(key);
}

}  // namespace
}  // namespace tunora::backendtest
