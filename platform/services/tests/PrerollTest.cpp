// The pre-roll ad player against the development backend: the request with the privacy
// parameters, the clip played on loopback, the status codes in order, the countdown, skip,
// no fill and the after-pre-roll handler. Real audio runs in real time: bounded waits.
#include <cstdlib>
#include <fstream>

#include "ServiceTestSupport.h"
#include "av/Player.h"
#include "foundation/UserDefaults.h"
#include "services/IMAViewController.h"
#include "services/MobileAds.h"
#include "services/PrerollStatusDelegate.h"
#include "ui/Label.h"
#include "ui/Renderer.h"

using namespace services;
using servicetest::waitFor;

namespace {

struct Gate : PrerollStatusDelegate {
    // Keeps order and repeats, so comparing the whole list also catches a status reported twice.
    std::vector<unsigned> statuses;
    // Counts requests to start the stream; the full run expects it to stay 0.
    int playAfter = 0;
    void handleAdStatus(unsigned status) override { statuses.push_back(status); }
    void playAfterPreroll() override { ++playAfter; }
    bool has(unsigned s) const {
        return std::find(statuses.begin(), statuses.end(), s) != statuses.end();
    }
};

class PrerollTest : public servicetest::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // With the variable set, the sink is left as it is. Otherwise GStreamer's fakesink
        // discards the sound, while sync=true keeps it to the clock, so a clip still takes its
        // real length and the countdown has time to run.
        if (!std::getenv("TUNORA_AUDIO_SINK"))
            av::Player::setDefaultAudioSink("fakesink sync=true");
        // The shared instance outlives a single test, so each SetUp points it at the current
        // backend again.
        MobileAds::sharedInstance().setServiceURL(backend->baseUrl() + "/ads");
        MobileAds::sharedInstance().setRequestTimeout(5);
        // Stored as one query-style string; the first test expects it to arrive as two parameters,
        // us_privacy=1YNN and rdp=0.
        foundation::UserDefaults::standardUserDefaults().setObject(
            foundation::Value("&us_privacy=1YNN&rdp=0"),
            IMAViewController::PrerollPrivacyParametersKey);
        player = std::make_shared<IMAViewController>();
        player->setAdUnitID("/1234/KEL_iOS_Preroll");
        // A recognisable value: the first test looks for it in the request and makes sure that the
        // log does not contain it.
        player->setPublisherProvidedID("PPID-SECRET-0001");
        player->setPrerollStatusDelegate(gate);
    }
    void TearDown() override {
        // The player is released while the backend it talks to is still there.
        player.reset();
        ServiceTest::TearDown();
    }
    foundation::Value station() {
        // The subdomain, not the name, is what the request carries as its station parameter.
        return foundation::Value::dictionary(
            {{"subdomain", "radioeins"}, {"name", "Radio Eins"}, {"type", 0}});
    }
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<IMAViewController> player;
};

TEST_F(PrerollTest, AnAdIsRequestedWithThePrivacyParametersPlayedAndReportedInOrder) {
    int afterPreroll = 0;
    // A counter rather than a flag, so a handler that ran twice would show.
    player->setAfterPrerollCompletionHandler([&] { ++afterPreroll; });
    player->startAdForStation(station());
    // An error ends the wait too, so a failed run stops early; the assertion after it tells the
    // two outcomes apart.
    ASSERT_TRUE(
        waitFor([&] { return gate->has(AdStatusPlaying) || gate->has(AdStatusError); }, 20));
    ASSERT_TRUE(gate->has(AdStatusPlaying)) << "statuses: " << gate->statuses.size();

    auto sent = requestsTo("/ads/preroll");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("us_privacy"), "1YNN");
    EXPECT_EQ(sent[0].param("rdp"), "0");
    EXPECT_EQ(sent[0].param("station"), "radioeins");
    EXPECT_EQ(sent[0].param("ppid"), "PPID-SECRET-0001");
    EXPECT_FALSE(logMentions("PPID-SECRET-0001"));
    EXPECT_TRUE(waitForRequestTo("/ads/clips/preroll.mp3"));

    // The countdown, as a person sees it.
    player->loadViewIfNeeded();
    // Read while the clip is still playing, hence at least 1; the label is looked at only after
    // the view has been loaded.
    EXPECT_GE(player->remainingSeconds(), 1);
    EXPECT_NE(player->countdownLabel()->text().find("Your programme starts in"), std::string::npos);
    servicetest::savePNG(*player->view(), "preroll-countdown.png");

    ASSERT_TRUE(
        waitFor([&] { return gate->has(AdStatusFinished) || gate->has(AdStatusError); }, 20));
    // Compares the complete list, so a missing, repeated or misplaced status fails; the audio stop
    // has to come before the finish.
    EXPECT_EQ(gate->statuses,
              (std::vector<unsigned>{AdStatusReceived, AdStatusLoading, AdStatusPlaying,
                                     AdStatusAudioStopped, AdStatusFinished}));
    EXPECT_EQ(afterPreroll, 1);
    EXPECT_EQ(gate->playAfter, 0) << "the gate starts the stream, never the ad player";
    EXPECT_FALSE(player->isAdRunning());
    ASSERT_TRUE(waitForRequestTo("/ads/impression"));
}

TEST_F(PrerollTest, SkippingEndsTheAdAtOnce) {
    player->startAdForStation(station());
    // Waits for loading, not playing, so the skip can fall before the clip is heard.
    ASSERT_TRUE(
        waitFor([&] { return gate->has(AdStatusLoading) || gate->has(AdStatusError); }, 20));
    player->skipVideoAdWithReason("player_reconnect");
    // Checked without waiting: the skip has to report the end before it returns.
    EXPECT_EQ(gate->statuses.back(), AdStatusFinished);
    EXPECT_FALSE(player->isAdRunning());
    auto skip = player->callLog().last("skipVideoAdWithReason");
    EXPECT_EQ(skip->arguments["reason"].string(), "player_reconnect");
    const auto count = gate->statuses.size();
    // The condition is never true, so the loop runs its full 0.6 and gives late callbacks the
    // chance to add a status.
    foundation::RunLoop::main().runUntil([] { return false; }, 0.6);
    EXPECT_EQ(gate->statuses.size(), count) << "nothing reported after the end";
}

TEST_F(PrerollTest, NoFillAndBrokenAnswersReportNoAdAndError) {
    // Three answers go to the same player in turn, which also shows that it can start again after
    // no ad and after an error.
    backend->services().enqueueAd("Preroll", R"({"noFill": true})");
    player->startAdForStation(station());
    ASSERT_TRUE(waitFor([&] { return !gate->statuses.empty(); }));
    EXPECT_EQ(gate->statuses, (std::vector<unsigned>{AdStatusNoAd}));

    // Without clearing, the next wait would end at once on the status left from the previous
    // answer.
    gate->statuses.clear();
    // Valid JSON with wrong types: a number for the URL and text for the duration.
    backend->services().enqueueAd("Preroll", R"({"mediaURL": 7, "duration": "long"})");
    player->startAdForStation(station());
    ASSERT_TRUE(waitFor([&] { return !gate->statuses.empty(); }));
    EXPECT_EQ(gate->statuses, (std::vector<unsigned>{AdStatusError}));

    gate->statuses.clear();
    // The pieces join to {"mediaURL": "<base URL>/ads/clips/missing.mp3", "duration": 3}, a
    // well-formed answer whose clip cannot be fetched.
    backend->services().enqueueAd("Preroll", R"({"mediaURL": ")" + backend->baseUrl() +
                                                 R"(/ads/clips/missing.mp3", "duration": 3})");
    // Shorter than the wait of 15 below, so the player gives up on loading before the test does.
    player->setLoadTimeout(3);
    player->startAdForStation(station());
    ASSERT_TRUE(
        waitFor([&] { return gate->has(AdStatusError) || gate->has(AdStatusFinished); }, 15));
    // Only the last status is compared, as others may precede the error once an ad has been
    // accepted; playing must not be among them.
    EXPECT_EQ(gate->statuses.back(), AdStatusError);
    EXPECT_FALSE(gate->has(AdStatusPlaying));
}

}  // namespace
