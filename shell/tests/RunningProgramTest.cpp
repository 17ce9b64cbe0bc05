// What the running program does, started as main() starts it against the development
// backend: lifecycle effects, requests at activation, playback reached from links.
#include <cmath>
#include <fstream>
#include <sstream>

#include "LaunchedShell.h"
#include "av/AudioSession.h"
#include "foundation/Date.h"
#include "playback/PlayerNotifications.h"
#include "services/Analytics.h"
#include "store/ManagedObject.h"

namespace tunora::shelltest {
namespace {

class RunningProgram : public LaunchedShell {
protected:
    // Episodes long enough to be left at 01:23.
    devbackend::Config backendConfig() override {
        devbackend::Config c;
        c.episodeRepeat = 15;
        return c;
    }
};

TEST_F(RunningProgram, BecomingActiveRequestsTheSponsoredNativeAds) {
    ASSERT_TRUE(launch());
    ASSERT_TRUE(waitFor([&] {
        for (const auto& r : requestsTo("/ads/native"))
            if (r.param("iu").find("_Sponsored_") != std::string::npos) return true;
        return false;
    })) << "no sponsored native ad was requested after the application became active";
}

// Quit while an episode plays at 01:23: the position, the ad-free allowance and the stop
// report are what the termination leaves behind, and the next start resumes there.
TEST_F(RunningProgram, QuitWhileAnEpisodePlaysSavesItsPositionChargesTheAllowanceAndReportsStop) {
    defaults().setBool(true, "CmpAllowsGoogleAdvertisingProducts");
    services::Analytics::setConsent({{services::Analytics::ConsentTypeAnalyticsStorage,
                                      services::Analytics::ConsentStatusGranted}});
    defaults().setInteger(5, PrerollManager::RemainingAdFreeStreamStartsKey);
    defaults().setDouble(3600, PrerollManager::RemainingAdFreeStreamingSecondsKey);
    ASSERT_TRUE(launch());
    drainSetupQueue();
    delegate->playEpisodeWithId("700001");
    auto& player = Player::sharedInstance();
    ASSERT_TRUE(waitFor([&] {
        return player.streamPlayingStatus() == StreamIsPlaying &&
               player.currentEpisodeId() == std::optional<std::string>("700001");
    })) << "the episode did not start";
    ASSERT_TRUE(defaults().objectForKey(PrerollManager::StreamStartTimeKey).isDate());
    const auto started = defaults().objectForKey(PrerollManager::StreamStartTimeKey).date();
    // Sought to 01:20 and played on to 01:23, between two of the player's periodic saves.
    bool sought = false;
    Player::seekToSeconds(80, [&](bool) { sought = true; });
    ASSERT_TRUE(waitFor([&] {
        auto item = player.avPlayer().currentItem();
        return sought && item && item->currentTime() >= 83.1;
    }));
    quit();
    const double session = foundation::Clock::current().now().timeIntervalSinceDate(started);
    const double remaining =
        defaults().doubleForKey(PrerollManager::RemainingAdFreeStreamingSecondsKey);
    EXPECT_LE(remaining, 3600 - session + 1.5);
    EXPECT_GE(remaining, 3600 - session - 1.5);
    EXPECT_TRUE(defaults().objectForKey(PrerollManager::StreamStartTimeKey).isNull());

    // One stop report for the session: the pause at termination sends it, the termination's
    // own report after it finds it sent.
    services::Analytics::flush();
    auto stopReports = [&] {
        int n = 0;
        for (const auto& r : requestsTo("/collect/analytics"))
            for (auto at = r.body.find("\"audiopause\""); at != std::string::npos;
                 at = r.body.find("\"audiopause\"", at + 1))
                ++n;
        return n;
    };
    EXPECT_TRUE(waitFor([&] { return stopReports() > 0; }))
        << "no stop report reached the collector";
    EXPECT_EQ(stopReports(), 1);

    ASSERT_TRUE(launch());
    drainSetupQueue();
    auto& next = Player::sharedInstance();
    ASSERT_TRUE(waitFor([&] {
        return next.currentEpisodeId() == std::optional<std::string>("700001") &&
               next.currentPlayTime() > 0;
    }));
    EXPECT_NEAR(next.currentPlayTime(), 83, 1);
    // Played again, the episode starts where the last run ended.
    delegate->playEpisodeWithId("700001");
    ASSERT_TRUE(waitFor([&] { return next.streamPlayingStatus() == StreamIsPlaying; }));
    ASSERT_TRUE(waitFor([&] {
        auto item = next.avPlayer().currentItem();
        return item && item->currentTime() >= 82;
    }));
    EXPECT_LT(next.avPlayer().currentItem()->currentTime(), 86);
}

// An "autoplay" link to a station the store does not hold yet: its details are fetched
// and it plays, every time, in a fresh data folder each try.
TEST_F(RunningProgram, AnAutoplayLinkToAnUnstoredStationPlays) {
    int played = 0;
    const int tries = 20;
    for (int i = 0; i < tries; ++i) {
        if (i > 0) {
            quit();
            freshDataFolder();
        }
        ASSERT_TRUE(launch("https://www.tunora.de/s/radio-abendwind?autoplay"));
        auto& player = Player::sharedInstance();
        if (waitFor([&] {
                return player.streamPlayingStatus() == StreamIsPlaying &&
                       player.currentStationSubdomain() ==
                           std::optional<std::string>("radio-abendwind");
            }))
            ++played;
    }
    EXPECT_EQ(played, tries);
}

TEST_F(RunningProgram, TheBackgroundSavesThePlayersConfigurationAndKeepsTheAlarmsAudioSession) {
    ASSERT_TRUE(launch("https://www.tunora.de/s/radio-abendwind?autoplay"));
    auto& player = Player::sharedInstance();
    ASSERT_TRUE(waitFor([&] { return player.streamPlayingStatus() == StreamIsPlaying; }));
    Player::pause();
    foundation::RunLoop::main().runUntilIdle();
    defaults().removeObjectForKey(Player::PlayerActiveSubdomainKey);
    defaults().removeObjectForKey(Player::PlayerEntityKey);
    defaults().setBool(true, Player::AudioSessionNeededForAlarmClockKey);
    auto& session = av::AudioSession::sharedInstance();
    ASSERT_TRUE(session.setActive(false));
    auto& app = ui::Application::shared();
    app.resignActive();
    app.enterBackground();
    EXPECT_EQ(defaults().stringForKey(Player::PlayerActiveSubdomainKey), "radio-abendwind");
    EXPECT_EQ(defaults().stringForKey(Player::PlayerEntityKey), "Station");
    EXPECT_TRUE(session.isActive()) << "an armed alarm needs the audio session in the background";
    defaults().removeObjectForKey(Player::AudioSessionNeededForAlarmClockKey);
}

}  // namespace
}  // namespace tunora::shelltest
