// The alarm rings for real: armed a minute ahead on virtual time, the process restarted in
// between, and at the alarm minute the station of the development backend plays through
// GStreamer in the restarted (foreground) process; with the stream failing, the fallback
// sound plays. Audio runs in real time with bounded waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "AlarmTestSupport.h"
#include "PlaybackTestSupport.h"
#include "av/AudioPlayer.h"
#include "av/Player.h"
#include "dev-backend/Server.h"
#include "foundation/DateFormatter.h"
#include "foundation/TimeZone.h"

namespace tunora::testing {
namespace {

using foundation::Date;

class AlarmRingingTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        foundation::TimeZone::setCurrentForTesting(foundation::TimeZone::named("Europe/Berlin"));
        if (!std::getenv("TUNORA_AUDIO_SINK"))
            av::Player::setDefaultAudioSink("fakesink sync=true");
        appDelegate = std::make_shared<AlarmAppDelegate>();
        TNRAppDelegate::setSharedInstanceForTesting(appDelegate);
        clearAlarmKeys();
        backend = std::make_unique<devbackend::Server>();
        ASSERT_TRUE(backend->start()) << backend->lastError();
        requestsFile = foundation::paths::dataHome() + "/alarm-notifications.plist";
    }
    void TearDown() override {
        process.quit();
        clearAlarmKeys();
        foundation::TimeZone::setCurrentForTesting(std::nullopt);
        PlaybackTest::TearDown();
        backend->stop();
    }

    static Date berlin(const std::string& text) {
        foundation::DateFormatter f;
        f.setTimeZone(*foundation::TimeZone::named("Europe/Berlin"));
        f.setDateFormat("yyyy-MM-dd HH:mm:ss");
        return f.dateFromString(text).value_or(Date());
    }
    std::string url(std::string_view path) { return backend->baseUrl() + std::string(path); }
    bool waitFor(const std::function<bool()>& done, double seconds = 20) {
        return foundation::RunLoop::main().runUntil(done, seconds);
    }

    // Arms the alarm for 07:30 at 07:29 in one process, quits it, and launches the next one
    // as the application does (reconciling the stored alarm).
    void armAMinuteAheadAndRestart() {
        radio("radio-abendwind", {{url("/streams/radio-abendwind.mp3"), "audio/mpeg", 128}});
        clock.clock().setNow(berlin("2026-03-23 07:29:00"));
        process.launch(requestsFile, appDelegate);
        process.alarm->setCurrentAlarmSubdomain(std::string("radio-abendwind"));
        process.alarm->setCurrentAlarmTime(berlin("2026-03-20 07:30:00"));
        process.alarm->setAlarmIsActive(true);
        process.quit();
        foundation::RunLoop::main().advance(20);  // nothing runs meanwhile
        process.launch(requestsFile, appDelegate);
        process.alarm->reconcileAtLaunch();
        ASSERT_TRUE(process.alarm->alarmIsActive());
        ASSERT_EQ(process.center->pendingNotificationRequests().size(), 1u);
    }

    std::shared_ptr<AlarmAppDelegate> appDelegate;
    std::unique_ptr<devbackend::Server> backend;
    std::string requestsFile;
    AlarmProcess process;
};

TEST_F(AlarmRingingTest, TheStationPlaysAtTheAlarmMinuteAfterARestart) {
    armAMinuteAheadAndRestart();
    foundation::RunLoop::main().advance(39);
    EXPECT_TRUE(statusesOf("radio-abendwind").empty()) << "not before the alarm minute";
    foundation::RunLoop::main().advance(1);  // 07:30:00
    ASSERT_TRUE(waitFor([&] {
        auto s = statusesOf("radio-abendwind");
        return !s.empty() && s.back() == StreamIsPlaying;
    }));
    EXPECT_EQ(player->playState(), Player::PlayStatePlaying);
    EXPECT_TRUE(adPlayer->started.empty()) << "the alarm plays without a pre-roll";
    bool streamed = false;
    for (const auto& r : backend->requests()) streamed |= r.path == "/streams/radio-abendwind.mp3";
    EXPECT_TRUE(streamed);
    EXPECT_EQ(appDelegate->shownStations.size(), 1u);
    // The stream woke the listener: no fallback, even after the 20 s.
    foundation::RunLoop::main().advance(25);
    EXPECT_FALSE(process.alarm->isRingingFallback());
    // Tomorrow's alarm is waiting.
    auto next =
        process.center->nextTriggerDateForRequest(AlarmManager::AlarmNotificationIdentifier);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->timeIntervalSinceDate(berlin("2026-03-24 07:30:00")), 0);
}

TEST_F(AlarmRingingTest, AFailingStreamRingsTheFallbackSound) {
    devbackend::Fault broken;
    broken.status = 503;
    backend->setFault("/streams/radio-abendwind.mp3", broken);
    armAMinuteAheadAndRestart();
    foundation::RunLoop::main().advance(40);  // 07:30:00; the 20 s watch does not run out
    ASSERT_TRUE(waitFor([&] { return process.alarm->isRingingFallback(); }));
    auto s = statusesOf("radio-abendwind");
    EXPECT_NE(std::find(s.begin(), s.end(), StreamFailedPlaying), s.end());
    ASSERT_TRUE(process.alarm->fallbackPlayer());
    // Sound flows through GStreamer.
    ASSERT_TRUE(waitFor([&] { return process.alarm->fallbackPlayer()->isPlaying(); }));
    EXPECT_FALSE(player->playState() == Player::PlayStatePlaying);
    process.alarm->setAlarmIsActive(false);
    EXPECT_FALSE(process.alarm->isRingingFallback());
    EXPECT_FALSE(process.alarm->fallbackPlayer()->isPlaying());
}

}  // namespace
}  // namespace tunora::testing
