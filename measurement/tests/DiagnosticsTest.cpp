// The test-device logs, the debug badge and the spoken feedback.
#include <gtest/gtest.h>

#include <thread>

#include "MeasurementTestSupport.h"
#include "av/SpeechSynthesizer.h"
#include "measurement/TNRDebugBadgeTarget.h"

namespace tunora::measurementtest {
namespace {

using foundation::Value;

// Keeps the whole sequence of values shown, so a test can look at the last one and not only at the
// stored number.
class Badge : public TNRDebugBadgeTarget {
public:
    void setBadgeValue(const std::string& value) override { values.push_back(value); }
    std::vector<std::string> values;
};

class DiagnosticsTest : public MeasurementTest {};

TEST_F(DiagnosticsTest, EventsAndRequestsAreRecordedWithTheirTime) {
    // With virtual time standing still, the recorded UTC_time can be compared as an exact string
    // down to the milliseconds.
    foundation::ScopedVirtualClock clock;
    setConsent(true);
    hub->logTapButtonName(std::string("share"));
    hub->logRequestedBannerAdTag(std::string("/1/KEL_iOS_Display"), std::string("home"));
    hub->logRequestedSponsoredAdTag(std::nullopt, std::nullopt);
    hub->logRequestedPrebidConfigId(std::string("cfg"), std::nullopt, std::string("320"),
                                    std::string("50"), std::string("home"), std::string("nobid"));
    hub->logFailedBannerAdUnitID(std::string("/1/KEL_iOS_Display"), std::nullopt);
    // Three of the texts are missing or empty. The two of these that are checked below come out as
    // "n/a", so no record has a gap where a tester expects a value.
    hub->logPrerollErrorCode(1009, 2, std::string("No ads"), std::nullopt, std::string("ad-1"),
                             std::string(""), std::nullopt);
    hub->logRequestedAdDetails(Value::dictionary({{"adTag", Value("x")}}));  // no type: kept out
    drain();

    const Value events = defaults().arrayForKey("TNRTestDeviceTrackedFirebaseEvents");
    // Only the tap counts as an event. The ad reports made in between go to their own logs and
    // must not add entries here.
    ASSERT_EQ(events.count(), 1u);
    EXPECT_EQ(events[0]["event_name"], Value("tap_button"));
    EXPECT_EQ(events[0]["button_name"], Value("share"));
    EXPECT_EQ(events[0]["UTC_time"], Value("2026-01-01T00:00:00.000Z"));

    const Value ads = defaults().dictionaryForKey("TNRTestDeviceTrackedRequestedAdTags");
    // Requested ads are grouped by type, each with its own list. The three keys are banner,
    // sponsored and prebid; the details without a type add no fourth.
    ASSERT_EQ(ads.count(), 3u);
    EXPECT_EQ(ads["banner"][0]["adTag"], Value("/1/KEL_iOS_Display"));
    EXPECT_EQ(ads["banner"][0]["screenName"], Value("home"));
    EXPECT_EQ(ads["sponsored"][0]["adTag"], Value("adTag?"));
    EXPECT_EQ(ads["sponsored"][0]["screenName"], Value("screenName?"));
    EXPECT_EQ(ads["prebid"][0]["adunitId"], Value("adunitId?"));
    EXPECT_EQ(ads["prebid"][0]["result"], Value("nobid"));

    const Value failed = defaults().arrayForKey("TNRTestDeviceTrackedFailedDisplayAds");
    ASSERT_EQ(failed.count(), 1u);
    // The failed-ad log fills a missing screen with "n/a", unlike the requested-ad log, which uses
    // "screenName?".
    EXPECT_EQ(failed[0]["screen"], Value("n/a"));

    const Value preroll = defaults().arrayForKey("TNRTestDeviceTrackedFailedPrerollAds");
    ASSERT_EQ(preroll.count(), 1u);
    EXPECT_EQ(preroll[0]["creativeId"], Value("n/a"));
    EXPECT_EQ(preroll[0]["traffickingParameters"], Value("n/a"));
    EXPECT_EQ(preroll[0]["adId"], Value("ad-1"));
    EXPECT_EQ(preroll[0]["IMAAdError Code"], Value(1009));
    EXPECT_EQ(preroll[0]["IMAAdError Message"], Value("No ads"));

    // The launch clears them all.
    hub->resetTestDeviceTrackingLogs();
    for (const char* key :
         {"TNRTestDeviceTrackedFirebaseEvents", "TNRTestDeviceTrackedRequestedAdTags",
          "TNRTestDeviceTrackedFailedDisplayAds", "TNRTestDeviceTrackedFailedPrerollAds"})
        EXPECT_TRUE(defaults().objectForKey(key).isNil()) << key;
    EXPECT_TRUE(defaults().objectForKey("TNRTestDeviceLoggingStartDate").isDate());
}

TEST_F(DiagnosticsTest, OtherDevicesWriteNothing) {
    // Replaces the hub with one that isn't on a test device. Consent is then granted, so that
    // empty logs can only come from the kind of device and not from refused events.
    useHub(false);
    setConsent(true);
    hub->logTapButtonName(std::string("share"));
    hub->logRequestedBannerAdTag(std::string("/1/x"), std::string("home"));
    hub->logFailedBannerAdUnitID(std::string("/1/x"), std::string("home"));
    hub->logServerCountProblemDescription("few", "http://127.0.0.1/x");
    drain();
    for (const char* key :
         {"TNRTestDeviceTrackedFirebaseEvents", "TNRTestDeviceTrackedRequestedAdTags",
          "TNRTestDeviceTrackedFailedDisplayAds", "TNRTestDeviceTrackedServerProblems"})
        EXPECT_TRUE(defaults().objectForKey(key).isNil()) << key;
    EXPECT_EQ(defaults().integerForKey("TNRDebugBadgeValue"), 0);
}

// Records and badge counts from many threads at once: none is lost.
TEST_F(DiagnosticsTest, ConcurrentRecordsAndProblemsAreAllKept) {
    auto badge = std::make_shared<Badge>();
    hub->addDebugBarButton(badge);
    // Eight threads with 25 rounds each give 200 failed ads and 200 image problems, written
    // through one hub at the same time. A lost update while reading, extending and storing a list
    // would show as a smaller count.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                hub->logFailedBannerAdUnitID("/1/unit-" + std::to_string(t), std::string("home"));
                // The address depends on i alone, so the eight threads report the same 25
                // addresses. The expected 200 therefore also shows that repeated problems are not
                // merged.
                hub->logServerImageOver100KBDescription("big",
                                                        "http://127.0.0.1/" + std::to_string(i));
            }
        });
    for (auto& thread : threads) thread.join();
    // Joining ends the reporting, but the logs and the badge are read only after the work handed
    // on by the threads has been drained.
    drain();
    EXPECT_EQ(defaults().arrayForKey("TNRTestDeviceTrackedFailedDisplayAds").count(), 200u);
    const Value problems = defaults().dictionaryForKey("TNRTestDeviceTrackedServerProblems");
    EXPECT_EQ(problems["Images > 100 KB"].count(), 200u);
    EXPECT_EQ(problems["Images > 100 KB"][0]["description"], Value("big"));
    EXPECT_EQ(defaults().integerForKey("TNRDebugBadgeValue"), 200);
    ASSERT_FALSE(badge->values.empty());
    // Only the final value is fixed; the number and order of the values shown on the way are left
    // open.
    EXPECT_EQ(badge->values.back(), "200");

    // A new hub (a relaunch) counts from 0.
    useHub(true);
    EXPECT_EQ(defaults().integerForKey("TNRDebugBadgeValue"), 0);
}

// Replaces listening with recording: each finished utterance is stored with its text, voice, rate
// and number of samples.
class SpeechTest : public MeasurementTest {
protected:
    void SetUp() override {
        MeasurementTest::SetUp();
        record(*hub);
    }
    // The recorder belongs to one hub's synthesiser. After useHub() it must be installed again, or
    // the new hub would speak unrecorded and a silence check would pass for the wrong reason.
    void record(TNRAnalyticsHelper& h) {
        h.speechSynthesizer().setRecorderForTesting(
            [this](const av::SpeechUtterance& u, const std::vector<std::int16_t>& samples, int) {
                // The callback may run on a different thread than the test, so writing and reading
                // spoken go through the same mutex.
                std::lock_guard<std::mutex> lock(mutex);
                spoken.push_back({u.text(), u.voiceLanguage(), u.rate(), samples.size()});
            });
    }
    struct Spoken {
        std::string text, voice;
        float rate;
        std::size_t samples;
    };
    // Takes the mutex itself, and std::mutex isn't recursive. It must not be called, directly or
    // through waitForSpoken() or settle-and-count code, while a test holds the lock.
    std::size_t spokenCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return spoken.size();
    }
    bool waitForSpoken(std::size_t n) {
        return foundation::RunLoop::main().runUntil([&] { return spokenCount() >= n; }, 20);
    }
    // Nothing is on its way: the main loop ran and the synthesiser is idle.
    void settle() {
        // The main loop goes first because speech may still be queued there. Asking the
        // synthesiser first could find it idle just before a new utterance starts.
        foundation::RunLoop::main().runUntilIdle();
        foundation::RunLoop::main().runUntil([&] { return !hub->speechSynthesizer().isSpeaking(); },
                                             20);
    }
    std::mutex mutex;
    std::vector<Spoken> spoken;
};

TEST_F(SpeechTest, SpeechFollowsTheTestersSwitchOfItsKey) {
    hub->speak("audio start", true, "TNRAnalyticsPlayFeedback");
    // Silence can't be waited for as an event, so the test settles first and then counts.
    settle();
    EXPECT_EQ(spokenCount(), 0u);

    defaults().setBool(true, "TNRAnalyticsPlayFeedback");
    hub->speak("audio start", true, "TNRAnalyticsPlayFeedback");
    // Without a key no switch applies, so this is spoken although none was set for it. Its false
    // also leads to an empty voice language, where true gives "en-US".
    hub->speak("no key", false, std::nullopt);
    ASSERT_TRUE(waitForSpoken(2));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(spoken[0].text, "audio start");
    EXPECT_EQ(spoken[0].voice, "en-US");
    EXPECT_FLOAT_EQ(spoken[0].rate, 0.5f);
    EXPECT_GT(spoken[0].samples, 0u);
    EXPECT_EQ(spoken[1].text, "no key");
    EXPECT_EQ(spoken[1].voice, "");
}

TEST_F(SpeechTest, EventsAreSpokenUnderTheirPreference) {
    setConsent(true);
    defaults().setBool(true, "TNRAnalyticsModulesFeedback");
    hub->logTapButtonName(std::string("att_redirect_idfa_prompt"));  // its key is off
    hub->logActionForModuleSystemName(std::string("TOP_JAZZ"));
    ASSERT_TRUE(waitForSpoken(1));
    // The wait ends at the first utterance. Settling afterwards gives a wrongly spoken tap event
    // time to appear, so that the count of exactly one means something.
    settle();
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(spoken.size(), 1u);
    // The module name was reported as "TOP_JAZZ" but is spoken in lower case.
    EXPECT_EQ(spoken[0].text, "module_action for top_jazz");
}

TEST_F(SpeechTest, OtherDevicesAreSilent) {
    useHub(false);
    record(*hub);
    defaults().setBool(true, "TNRAnalyticsPlayFeedback");
    hub->speak("audio start", true, "TNRAnalyticsPlayFeedback");
    // On other devices even speech without a key is dropped, although on a test device it needs no
    // switch.
    hub->speak("no key", true, std::nullopt);
    settle();
    EXPECT_EQ(spokenCount(), 0u);
}

}  // namespace
}  // namespace tunora::measurementtest
