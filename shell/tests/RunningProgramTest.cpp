// What the running program does, started as main() starts it against the development
// backend: lifecycle effects, requests at activation, playback reached from links.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <algorithm>
#include "LaunchedShell.h"

#include "av/AudioSession.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/Date.h"
#include "foundation/JSON.h"
#include "foundation/NotificationCenter.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "media/NowPlayingInfoCenter.h"
#include "media/RemoteCommandCenter.h"
#include "playback/PlayerNotifications.h"
#include "services/AdViewController.h"
#include "services/Analytics.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "testsupport/ScopedObserver.h"
#include "toolkit/AppFeedback.h"
#include "toolkit/FeedbackCard.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIViewControllerChromeCast.h"
#include "ui/AlertController.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/PopupBarController.h"
#include "ui/Renderer.h"
#include "ui/TabBar.h"
#include "ui/ToastCenter.h"
#include "ui/ToastView.h"

namespace tunora::shelltest {
namespace {

class RunningProgram : public LaunchedShell {
protected:
    // A touch on the receiver named `name` in the sheet the cast button offers (presented
    // over whatever the window shows).
    bool chooseCastReceiver(ui::Window& window, const std::string& name) {
        ui::Button* choice = nullptr;
        const bool offered = waitFor([&] {
            auto* top = window.rootViewController().get();
            while (top && top->presentedViewController()) top = top->presentedViewController();
            auto* sheet = dynamic_cast<ui::AlertController*>(top);
            if (!sheet) return false;
            window.layoutIfNeeded();
            for (const auto& b : sheet->actionButtons())
                if (b->titleForState(ui::ControlStateNormal) == std::optional<std::string>(name))
                    choice = b.get();
            return choice && choice->window() == &window;
        });
        if (!offered) return false;
        // The sheet slides in: the touch goes where it stands.
        foundation::RunLoop::main().runUntil([] { return false; }, 1.0);
        window.layoutIfNeeded();
        const ui::Rect frame = choice->convertRectToView(choice->bounds(), &window);
        const ui::Point centre{frame.midX(), frame.midY()};
        if (window.hitTest(centre) != choice) return false;
        window.sendTouch(1, ui::TouchPhase::Began, centre);
        window.sendTouch(1, ui::TouchPhase::Ended, centre);
        return true;
    }

    // The development backend's remote configuration turns the alternatives sheet on; tests
    // of the toast the tab bar shows in its place switch it off once it has been applied.
    void switchOffAlternativesSheet() {
        waitFor([] { return defaults().boolForKey("TNRAlternativeRadiosPopup"); }, 30);
        defaults().setBool(false, "TNRAlternativeRadiosPopup");
    }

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

// The stop reports ("audiopause") the analytics collector received, each with its
// parameters.
std::vector<foundation::Value> stopReportsIn(
    const std::vector<devbackend::LoggedRequest>& requests) {
    std::vector<foundation::Value> out;
    for (const auto& r : requests) {
        const auto body = foundation::json::parse(r.body);
        if (!body) continue;
        for (const auto& event : (*body)["events"].arrayValue())
            if (event["name"].stringValue() == "audiopause") out.push_back(event["params"]);
    }
    return out;
}

// The stored position of an episode, as the main context has it.
double storedPosition(const std::string& episodeId) {
    auto episode = EntityManager::sharedInstance().episodeForId(episodeId);
    return episode ? episode->valueForKey("lastPlayedPosition").doubleValue() : -1;
}

// Quit while an episode plays at 01:23: each termination step leaves its own mark (the
// position saved before the pause, the player paused, the allowance charged once, one stop
// report for the session), and the next start resumes there.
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
    // What each step of the termination finds when it begins.
    double positionBeforePause = -1;
    bool playingBeforePause = false, pausedAfterPause = false;
    delegate->setStepRecorder([&](std::string_view step) {
        if (step == "pausePlayer") {
            positionBeforePause = storedPosition("700001");
            playingBeforePause = player.playState() == Player::PlayStatePlaying;
        } else if (step == "exportRecentlyPlayed") {
            pausedAfterPause = player.playState() == Player::PlayStateIdle &&
                               player.streamPlayingStatus() == StreamIsNotPlaying &&
                               player.avPlayer().rate() == 0;
        }
    });
    // The session is charged during the termination, somewhere between these two readings
    // (the rest of the end takes seconds under ASan at load).
    auto sessionSoFar = [&] {
        return foundation::Clock::current().now().timeIntervalSinceDate(started);
    };
    const double sessionBeforeQuit = sessionSoFar();
    quit();
    const double sessionAfterQuit = sessionSoFar();
    EXPECT_NEAR(positionBeforePause, 83, 1) << "the position was not saved before the pause";
    EXPECT_TRUE(playingBeforePause);
    EXPECT_TRUE(pausedAfterPause) << "the termination did not pause the player";
    const double remaining =
        defaults().doubleForKey(PrerollManager::RemainingAdFreeStreamingSecondsKey);
    EXPECT_LE(remaining, 3600 - sessionBeforeQuit + 1.5);
    EXPECT_GE(remaining, 3600 - sessionAfterQuit - 1.5);
    EXPECT_TRUE(defaults().objectForKey(PrerollManager::StreamStartTimeKey).isNull());

    // One stop report for the session, for the episode at 01:23: the pause at termination
    // sends it, the termination's own report after it finds it sent.
    services::Analytics::flush();
    EXPECT_TRUE(waitFor([&] { return !stopReportsIn(requestsTo("/collect/analytics")).empty(); }))
        << "no stop report reached the collector";
    const auto reports = stopReportsIn(requestsTo("/collect/analytics"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["stream_id"].stringValue(), "700001");
    EXPECT_EQ(reports[0]["stream_type"].stringValue(), "podcast");
    EXPECT_NEAR(reports[0]["stream_duration"].doubleValue(), 83, 1);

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

// Quit after an episode played to its end: the player is idle, so the pause at termination
// does nothing; the termination's own steps charge the listening time and report the stop.
// A toast asked for once the program's delegate is gone (a late block of the main loop) reaches
// nothing of the delegate: its feedback host went with it.
TEST_F(RunningProgram, AToastAfterTheDelegateIsGoneReachesNothingOfIt) {
    ASSERT_TRUE(launch());
    quit();
    AppFeedback::sharedInstance().showToast("late", 1, std::nullopt, nullptr);
    AppFeedback::sharedInstance().showAlertWithTitle(std::string("late"), std::nullopt);
    foundation::RunLoop::main().runUntilIdle();
}

TEST_F(RunningProgram, QuitAfterAnEpisodeEndedChargesTheAllowanceAndReportsStop) {
    defaults().setBool(true, "CmpAllowsGoogleAdvertisingProducts");
    defaults().setBool(false, Player::AutoPlayKey);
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
    // The media's own length: the catalogue's duration comes first and may differ.
    ASSERT_TRUE(waitFor([&] {
        auto item = player.avPlayer().currentItem();
        return item && std::isfinite(item->duration()) && item->duration() > 10;
    }));
    const long long total = static_cast<long long>(player.avPlayer().currentItem()->duration());
    Player::seekToSeconds(total - 2, {});
    ASSERT_TRUE(waitFor([&] {
        return player.playState() == Player::PlayStateIdle &&
               player.streamPlayingStatus() == StreamIsNotPlaying;
    })) << "the episode did not end";
    // The reports of this session (an earlier test's may still arrive from the queue).
    auto reportsAtTheEnd = [&] {
        std::vector<foundation::Value> out;
        for (const auto& r : stopReportsIn(requestsTo("/collect/analytics")))
            // Near the end: the last position read before the end may trail it under load.
            if (const double d = r["stream_duration"].doubleValue();
                d >= static_cast<double>(total) - 10 && d <= static_cast<double>(total) + 2)
                out.push_back(r);
        return out;
    };
    // Ended, not paused: still counting, nothing reported.
    ASSERT_TRUE(defaults().objectForKey(PrerollManager::StreamStartTimeKey).isDate());
    services::Analytics::flush();
    foundation::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(reportsAtTheEnd().empty());

    auto sessionSoFar = [&] {
        return foundation::Clock::current().now().timeIntervalSinceDate(started);
    };
    const double sessionBeforeQuit = sessionSoFar();
    quit();
    const double sessionAfterQuit = sessionSoFar();
    const double remaining =
        defaults().doubleForKey(PrerollManager::RemainingAdFreeStreamingSecondsKey);
    EXPECT_LE(remaining, 3600 - sessionBeforeQuit + 1.5) << "the listening time was not charged";
    EXPECT_GE(remaining, 3600 - sessionAfterQuit - 1.5) << "charged more than once";
    EXPECT_TRUE(defaults().objectForKey(PrerollManager::StreamStartTimeKey).isNull());
    services::Analytics::flush();
    EXPECT_TRUE(waitFor([&] { return !reportsAtTheEnd().empty(); }))
        << "no stop report reached the collector for the end at " << total << " s; all: "
        << foundation::Value(stopReportsIn(requestsTo("/collect/analytics"))).description();
    const auto reports = reportsAtTheEnd();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["stream_id"].stringValue(), "700001");
}

// A seek and a speed change while an episode plays: the published position and rate are
// the new ones at once, not only after the next tick.
TEST_F(RunningProgram, ASeekAndASpeedChangeRewriteThePublishedPositionAndRate) {
    defaults().setFloat(1.0f, Player::PlaybackSpeedKey);
    ASSERT_TRUE(launch());
    drainSetupQueue();
    delegate->playEpisodeWithId("700001");
    auto& player = Player::sharedInstance();
    ASSERT_TRUE(waitFor([&] {
        return player.streamPlayingStatus() == StreamIsPlaying &&
               player.currentEpisodeId() == std::optional<std::string>("700001") &&
               player.currentPlayTime() >= 1;
    })) << "the episode did not start";
    auto published = [] { return media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo(); };
    bool sought = false;
    double elapsedAtCompletion = -1;
    Player::seekToSeconds(80, [&](bool finished) {
        sought = finished;
        elapsedAtCompletion =
            published()[media::NowPlayingInfoPropertyElapsedPlaybackTime].doubleValue();
    });
    ASSERT_TRUE(waitFor([&] { return sought; }));
    EXPECT_EQ(elapsedAtCompletion, 80);

    // Playing on from there (a seek may wait for data first).
    ASSERT_TRUE(waitFor([&] {
        return player.avPlayer().timeControlStatus() == av::Player::TimeControlStatus::Playing &&
               player.currentPlayTime() >= 81;
    }));
    // What was published before is left behind at once: position and rate are written anew
    // (the rate 0 while the new rate's first data is awaited).
    // The real engine applies a new rate by a flushing seek, whose wait publishes too: what the
    // speed change publishes by itself is checked on the scripted engine (PlayerTest).
    media::NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(foundation::Value::dictionary());
    Player::changeToNextPlaybackRate();
    EXPECT_FLOAT_EQ(player.speed(), 1.25f);
    auto info = published();
    EXPECT_TRUE(info[media::MediaItemPropertyTitle].isString())
        << "the speed change published nothing";
    EXPECT_NEAR(info[media::NowPlayingInfoPropertyElapsedPlaybackTime].doubleValue(),
                player.currentPlayTime(), 0.01);
    EXPECT_GE(info[media::NowPlayingInfoPropertyElapsedPlaybackTime].doubleValue(), 80);
    // The engine's own state decides: 0 while it waits for the new rate's data, else the rate.
    const bool waits =
        player.avPlayer().timeControlStatus() != av::Player::TimeControlStatus::Playing;
    EXPECT_DOUBLE_EQ(info[media::NowPlayingInfoPropertyPlaybackRate].doubleValue(),
                     waits ? 0.0 : 1.25);
    EXPECT_FLOAT_EQ(player.avPlayer().rate(), 1.25f);
    ASSERT_TRUE(waitFor([&] {
        return player.avPlayer().timeControlStatus() == av::Player::TimeControlStatus::Playing;
    }));
    EXPECT_DOUBLE_EQ(published()[media::NowPlayingInfoPropertyPlaybackRate].doubleValue(), 1.25);
    EXPECT_FLOAT_EQ(player.avPlayer().rate(), 1.25f);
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
        else
            ADD_FAILURE() << "try " << i << " did not play: status " << player.streamPlayingStatus()
                          << ", station " << player.currentStationSubdomain().value_or("(none)");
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

// No ad-free start left: the station's pre-roll, as the development backend serves it for
// the configured unit, comes over the tab bar with the audio session already up; the stream
// follows the ad, once.
TEST_F(RunningProgram, APrerollPlaysBeforeTheStreamOnce) {
    defaults().setInteger(0, PrerollManager::RemainingAdFreeStreamStartsKey);
    defaults().setInteger(0, PrerollManager::RemainingAdFreeStreamingSecondsKey);
    ASSERT_TRUE(launch());
    delegate->openURL(&ui::Application::shared(),
                      *foundation::URL::fromString("https://www.tunora.de/s/radio-abendwind"), {});
    auto context = delegate->managedObjectContext();
    std::shared_ptr<store::ManagedObject> station;
    ASSERT_TRUE(waitFor([&] {
        station =
            EntityManager::sharedInstance().stationWithSubdomain("radio-abendwind", context, 0u);
        return station && !station->objectsValueForKey("streamURLs").empty();
    }));
    auto& session = av::AudioSession::sharedInstance();
    session.resetForTesting();
    auto tabs = delegate->tabBarController();
    ASSERT_TRUE(tabs);
    auto& player = Player::sharedInstance();
    int playingPublished = 0;
    bool playedDuringAd = false;
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), PlayerNotification::StreamStatusChanged,
        nullptr, foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) {
            if (n.userInfo["streamStatus"].integerValue() != StreamIsPlaying) return;
            ++playingPublished;
            if (PrerollManager::audioVideoDisplayRunning()) playedDuringAd = true;
        });
    delegate->playStationWithSubdomain("radio-abendwind", 0);

    const auto ad = std::dynamic_pointer_cast<ui::ViewController>(
        PrerollManager::sharedInstance().imaViewController());
    ASSERT_TRUE(ad);
    ASSERT_TRUE(waitFor([&] { return tabs->presentedViewController() == ad.get(); }))
        << "the ad player was not shown over the tab bar";
    EXPECT_TRUE(session.isActive()) << "the ad plays without an active audio session";
    EXPECT_EQ(session.category(), av::AudioSession::CategoryPlayback);
    EXPECT_NE(player.streamPlayingStatus(), StreamIsPlaying);
    const auto asked = requestsTo("/ads/preroll");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().param("iu"), RadioRestAPI::sharedInstance().prerollAdTag());
    EXPECT_EQ(asked.front().param("iu").rfind("/" + RadioRestAPI::adNetworkAccountCode() + "/", 0),
              0u);
    EXPECT_EQ(asked.front().param("station"), "radio-abendwind");
    // What the person sees once it came in, kept beside the test binary for a look.
    EXPECT_TRUE(waitFor([&] { return !ad->isBeingPresented(); }, 5));
    if (auto window = delegate->window()) {
        window->layoutIfNeeded();
        if (auto shot = ui::Renderer::snapshot(*window, 1))
            if (auto png = shot->pngData(); png.ok())
                std::ofstream(std::string(TEST_BINARY_DIR) + "/preroll_shown.png", std::ios::binary)
                    .write(reinterpret_cast<const char*>(png.value().data()),
                           static_cast<long>(png.value().size()));
    }

    ASSERT_TRUE(waitFor([&] { return player.streamPlayingStatus() == StreamIsPlaying; }))
        << "the stream did not follow the ad";
    EXPECT_EQ(tabs->presentedViewController(), nullptr) << "the ad player stayed on screen";
    // Nothing starts the stream a second time, nor asks for another ad.
    waitFor([] { return false; }, 2);
    token.reset();
    EXPECT_FALSE(playedDuringAd);
    EXPECT_EQ(playingPublished, 1);
    EXPECT_EQ(requestsTo("/ads/preroll").size(), 1u);
}

// The messages of the toasts on the feedback service's host view now.
std::vector<std::string> toastMessages() {
    std::vector<std::string> out;
    auto host = AppFeedback::sharedInstance().viewForToast();
    if (!host) return out;
    for (const auto& t : ui::ToastCenter::activeToasts(*host)) {
        auto toast = std::dynamic_pointer_cast<ui::ToastView>(t);
        out.push_back(toast && toast->messageLabel() ? toast->messageLabel()->text() : "(card)");
    }
    return out;
}

TEST_F(RunningProgram, AnAlertRaisedOverTheSettingsSheetIsShown) {
    ASSERT_TRUE(launch());
    auto tabs = delegate->tabBarController();
    ASSERT_TRUE(tabs);
    tabs->presentTNRSettings();
    auto* settings = tabs->selectedViewController()->presentedViewController();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(waitFor([&] { return !settings->isBeingPresented(); }));
    AppFeedback::sharedInstance().showAlertWithTitle(std::string("Alert"),
                                                     std::string("Over the sheet"));
    ASSERT_TRUE(waitFor([&] {
        return dynamic_cast<ui::AlertController*>(settings->presentedViewController()) != nullptr;
    })) << "the alert was not shown over the settings sheet";
}

TEST_F(RunningProgram, StartingAndDeletingADownloadShowTheDownloadFeedback) {
    ASSERT_TRUE(launch());
    drainSetupQueue();
    auto context = delegate->managedObjectContext();
    auto& entities = EntityManager::sharedInstance();
    auto podcast = entities.stationWithSubdomain("nachgefragt-radio-abendwind", context, true, 1u);
    ASSERT_TRUE(podcast);
    podcast->setValueForKey("isPodcastStation", foundation::Value(true));
    auto episode = context->insertNewObjectForEntityForName("PodcastEpisode");
    episode->setValueForKey("id", foundation::Value("700001"));
    episode->setValueForKey("title", foundation::Value("Folge 8"));
    episode->setValueForKey("streamURL",
                            foundation::Value(server->baseUrl() + "/episodes/700001.mp3"));
    episode->setValueForKey("station", podcast);
    ASSERT_TRUE(context->save());
    auto& bundle = foundation::Bundle::mainBundle();
    // The first download of the installation: the card that leads to the downloads.
    ASSERT_TRUE(defaults().boolForKey("TNRIsFirstDownload"));
    foundation::NotificationCenter::defaultCenter().post("TNRStartDownloadNotification", this,
                                                         PlayingInfo::playInfoForEpisode(episode));
    std::shared_ptr<FeedbackCard> card;
    EXPECT_TRUE(waitFor(
        [&] {
            auto host = AppFeedback::sharedInstance().viewForToast();
            if (!host) return false;
            for (const auto& t : ui::ToastCenter::activeToasts(*host))
                if (auto c = std::dynamic_pointer_cast<FeedbackCard>(t)) card = c;
            return card != nullptr;
        },
        10))
        << "no download card when the download started";
    if (card) {
        EXPECT_EQ(card->feedbackLabel()->text(),
                  bundle.localizedStringForKey("congrats, episode was added to downloads"));
        EXPECT_EQ(card->gotoButton()->titleForState(ui::ControlStateNormal),
                  std::optional<std::string>(
                      bundle.localizedStringForKey("feedback button go to downloads")));
    }
    EXPECT_FALSE(defaults().boolForKey("TNRIsFirstDownload"));
    AppFeedback::sharedInstance().hideAllToasts();
    ASSERT_TRUE(waitFor([&] { return toastMessages().empty(); }, 10));
    foundation::NotificationCenter::defaultCenter().post("EpisodeDownloadDeleted", this);
    const std::string removed = bundle.localizedStringForKey("episode was removed from downloads");
    EXPECT_TRUE(waitFor([&] { return toastMessages() == std::vector<std::string>{removed}; }, 10))
        << "no \"" << removed << "\" toast when the download was deleted";
    RadioRestAPI::sharedInstance().cancelEpisodeDownloadForObjectIDString(
        episode->objectID().URIRepresentation(), true);
}

// The cast button shows only while a receiver is found (the development backend's stand-in
// here); a touch on it is reported.
TEST_F(RunningProgram, ATapOnTheCastButtonIsReported) {
    defaults().setBool(true, "CmpAllowsGoogleAdvertisingProducts");
    services::Analytics::setConsent({{services::Analytics::ConsentTypeAnalyticsStorage,
                                      services::Analytics::ConsentStatusGranted}});
    setenv("TUNORA_CAST_RECEIVER_URL", server->baseUrl().c_str(), 1);
    const bool launched = launch();
    unsetenv("TUNORA_CAST_RECEIVER_URL");
    ASSERT_TRUE(launched);
    auto window = delegate->window();
    auto tabs = delegate->tabBarController();
    ASSERT_TRUE(window && tabs);
    auto* nav = dynamic_cast<ui::NavigationController*>(tabs->selectedViewController());
    ASSERT_TRUE(nav && !nav->viewControllers().empty());
    // The cast button in the navigation bar of the selected tab's own root screen.
    auto root = nav->viewControllers().front();
    std::shared_ptr<ui::View> button;
    for (const auto& item : root->navigationItem().rightBarButtonItems())
        if (auto view = item->customView();
            view && std::string_view(view->className()) == "CastButton")
            button = view;
    ASSERT_TRUE(button) << "the tab's root screen has no cast button";
    ASSERT_TRUE(waitFor([&] {
        window->layoutIfNeeded();
        return button->window() == window.get() && !button->isHidden();
    })) << "the cast button never showed (no receiver found)";
    const ui::Rect frame = button->convertRectToView(button->bounds(), window.get());
    const ui::Point centre{frame.midX(), frame.midY()};
    ASSERT_EQ(window->hitTest(centre), button.get());
    window->sendTouch(1, ui::TouchPhase::Began, centre);
    window->sendTouch(1, ui::TouchPhase::Ended, centre);
    foundation::RunLoop::main().runUntilIdle();
    services::Analytics::flush();
    EXPECT_TRUE(waitFor([&] {
        for (const auto& r : requestsTo("/collect/analytics"))
            if (r.body.find("chromecast_icon") != std::string::npos) return true;
        return false;
    })) << "the cast button's tap was not reported";
    // The touch also reached the button's own action: the receivers to choose from, and a
    // session with the one chosen.
    ASSERT_TRUE(chooseCastReceiver(*window, "Tunora development receiver"));
    EXPECT_TRUE(waitForRequest("/cast/sessions"));
}

// A radio without a valid stream is asked to play: the gate hands it to the tab bar, which
// fetches similar stations and shows the alternatives with the station's name.
TEST_F(RunningProgram, ARadioThatCannotPlayShowsItsAlternatives) {
    ASSERT_TRUE(launch());
    // The pages the launch shows store their stations as the answers come (this one among
    // them, with its streams): it is made invalid once the backend has been quiet a while.
    std::size_t seen = server->requests().size();
    auto quietSince = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            if (const auto n = server->requests().size(); n != seen) {
                seen = n;
                quietSince = now;
            }
            return now - quietSince > std::chrono::milliseconds(1500);
        },
        60));
    drainSetupQueue();
    auto context = delegate->managedObjectContext();
    auto station =
        EntityManager::sharedInstance().stationWithSubdomain("radio-abendwind", context, true, 0u);
    ASSERT_TRUE(station);
    auto sheetShown = [&] {
        auto tabs = delegate->tabBarController();
        auto* sheet = tabs ? tabs->presentedViewController() : nullptr;
        return sheet && std::string(sheet->className()) == "AlternativeStationsVC";
    };
    // Under a sanitizer at a high load a late answer can still store the station's streams
    // over the change after the backend looked quiet: the play is asked again on a fresh
    // invalid row.
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        drainSetupQueue();
        station->setValueForKey("name", foundation::Value("Radio Abendwind"));
        station->setValueForKey("hasValidStreams", foundation::Value(false));
        ASSERT_TRUE(context->save());
        foundation::NotificationCenter::defaultCenter().post(PlayRequest::PlayNotification, this,
                                                             PlayingInfo::playInfo(station));
        // The development backend's remote configuration turns the sheet on.
        shown = waitFor(sheetShown, 10);
    }
    EXPECT_TRUE(shown);
    EXPECT_TRUE(waitFor([&] {
        for (const auto& r : requestsTo("/stations/"))
            if (r.target.find("similar") != std::string::npos &&
                r.target.find("radio-abendwind") != std::string::npos)
                return true;
        return false;
    })) << "no similar stations were asked for";
}

// The station's details stored through its link, as a person opens its page first.
std::shared_ptr<store::ManagedObject> storedStation(LaunchedShell& shell, TNRAppDelegate& delegate,
                                                    const std::string& subdomain) {
    delegate.openURL(&ui::Application::shared(),
                     *foundation::URL::fromString("https://www.tunora.de/s/" + subdomain), {});
    auto context = delegate.managedObjectContext();
    std::shared_ptr<store::ManagedObject> station;
    foundation::RunLoop::main().runUntil(
        [&] {
            station = EntityManager::sharedInstance().stationWithSubdomain(subdomain, context, 0u);
            // The backend's answer stored whole: its streams and its name.
            return station && !station->objectsValueForKey("streamURLs").empty() &&
                   !station->valueForKey("name").stringValue().empty();
        },
        30);
    (void)shell;
    return station && !station->objectsValueForKey("streamURLs").empty() &&
                   !station->valueForKey("name").stringValue().empty()
               ? station
               : nullptr;
}

std::size_t similarStationsAsks(const std::vector<devbackend::LoggedRequest>& requests,
                                const std::string& subdomain) {
    std::size_t n = 0;
    for (const auto& r : requests)
        if (r.target.find("similar") != std::string::npos &&
            r.target.find(subdomain) != std::string::npos)
            ++n;
    return n;
}

bool similarStationsAskedFor(const std::vector<devbackend::LoggedRequest>& requests,
                             const std::string& subdomain) {
    return similarStationsAsks(requests, subdomain) > 0;
}

// Every stream of the station fails and nothing played before: the player gives up, and
// the alternatives for the station come up (similar stations asked for, the station named).
TEST_F(RunningProgram, GivingUpOnAStationShowsItsAlternatives) {
    ASSERT_TRUE(launch());
    switchOffAlternativesSheet();
    auto station = storedStation(*this, *delegate, "radio-abendwind");
    ASSERT_TRUE(station);
    const std::string name = station->valueForKey("name").stringValue();
    ASSERT_FALSE(name.empty());
    std::ifstream png(std::string(TEST_FIXTURES_DIR) + "/root_tab_bar_reference.png",
                      std::ios::binary);
    const foundation::Data logo{std::istreambuf_iterator<char>(png), {}};
    ASSERT_FALSE(logo.empty());
    auto context = delegate->managedObjectContext();
    station->setValueForKey("logo175x175Data", foundation::Value(logo));
    ASSERT_TRUE(context->save());
    devbackend::Fault gone;
    gone.status = 404;
    server->setFault("/streams/*", gone);
    delegate->playStationWithSubdomain("radio-abendwind", 0);
    auto& player = Player::sharedInstance();
    EXPECT_TRUE(waitFor([&] {
        const auto shown = toastMessages();
        return std::find(shown.begin(), shown.end(), name) != shown.end();
    })) << "no alternatives for the station after the player gave up";
    EXPECT_EQ(player.streamPlayingStatus(), StreamFailedPlaying);
    // With the station's own logo.
    bool withLogo = false;
    for (const auto& t :
         ui::ToastCenter::activeToasts(*AppFeedback::sharedInstance().viewForToast()))
        if (auto toast = std::dynamic_pointer_cast<ui::ToastView>(t))
            if (toast->messageLabel() && toast->messageLabel()->text() == name)
                withLogo = toast->imageView() && toast->imageView()->image();
    EXPECT_TRUE(withLogo) << "the alternatives' toast lacks the station's logo";
    EXPECT_TRUE(waitFor([&] {
        return similarStationsAskedFor(requestsTo("/stations/"), "radio-abendwind");
    })) << "no similar stations were asked for";
}

// Without a network the failure is not retried: the error, centred over what was shown,
// with the station's logo; a test device reads why it failed as the title.
TEST_F(RunningProgram, WithoutNetworkTheFailureToastShowsTheErrorAndTheStationsLogo) {
    ASSERT_TRUE(launch());
    auto station = storedStation(*this, *delegate, "radio-abendwind");
    ASSERT_TRUE(station);
    std::ifstream png(std::string(TEST_FIXTURES_DIR) + "/root_tab_bar_reference.png",
                      std::ios::binary);
    const foundation::Data logo{std::istreambuf_iterator<char>(png), {}};
    station->setValueForKey("logo175x175Data", foundation::Value(logo));
    ASSERT_TRUE(delegate->managedObjectContext()->save());
    devbackend::Fault gone;
    gone.status = 404;
    server->setFault("/streams/*", gone);
    net::Reachability::setNetworkStateForTesting(false, false);
    ASSERT_TRUE(waitFor([] { return NetworkMonitor::sharedInstance().netStatus() == 0; }));
    AppFeedback::sharedInstance().showToast("Shown before", 60, std::nullopt, nullptr, false,
                                            ui::ToastPlacement::at(ui::ToastPosition::Bottom));
    delegate->playStationWithSubdomain("radio-abendwind", 0);
    ASSERT_TRUE(waitFor([&] {
        return !defaults().objectForKey(Player::LastStreamingErrorsKey).arrayValue().empty();
    }));
    const foundation::Error error = foundation::Error::fromCompleteDescription(
        defaults().objectForKey(Player::LastStreamingErrorsKey).arrayValue().front());
    ASSERT_FALSE(error.message.empty());
    std::shared_ptr<ui::ToastView> shown;
    ASSERT_TRUE(waitFor([&] {
        auto host = AppFeedback::sharedInstance().viewForToast();
        if (!host) return false;
        for (const auto& t : ui::ToastCenter::activeToasts(*host))
            if (auto toast = std::dynamic_pointer_cast<ui::ToastView>(t);
                toast && toast->messageLabel() && toast->messageLabel()->text() == error.message)
                shown = toast;
        return shown != nullptr;
    })) << "no toast with the error";
    const std::string title =
        TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice()
            ? error.failureReason
            : foundation::Bundle::mainBundle().localizedStringForKey("tnr_pref_label_streaming");
    ASSERT_FALSE(title.empty());
    EXPECT_EQ(shown->titleLabel() ? shown->titleLabel()->text() : "", title);
    EXPECT_TRUE(shown->imageView() && shown->imageView()->image()) << "no station logo";
    auto host = AppFeedback::sharedInstance().viewForToast();
    EXPECT_EQ(ui::ToastCenter::activeToasts(*host).size(), 1u) << "the earlier toast stayed";
    const ui::Rect frame = shown->frame();
    EXPECT_NEAR(frame.midY(), host->bounds().midY(), 1) << "not centred";
    net::Reachability::setNetworkStateForTesting(true, false);
}

// A stream the server does not have: the error history's newest record holds the whole
// error, with the media pipeline's own error beneath it.
TEST_F(RunningProgram, TheErrorRecordHoldsTheWholeError) {
    ASSERT_TRUE(launch());
    ASSERT_TRUE(storedStation(*this, *delegate, "radio-abendwind"));
    devbackend::Fault gone;
    gone.status = 404;
    server->setFault("/streams/*", gone);
    delegate->playStationWithSubdomain("radio-abendwind", 0);
    ASSERT_TRUE(waitFor([&] {
        return !defaults().objectForKey(Player::LastStreamingErrorsKey).arrayValue().empty();
    }));
    const foundation::Value record =
        defaults().objectForKey(Player::LastStreamingErrorsKey).arrayValue().front();
    EXPECT_EQ(record["domain"].stringValue(), "NSURLErrorDomain");
    EXPECT_EQ(record["code"].integerValue(), -1008);
    EXPECT_FALSE(record["localizedDescription"].stringValue().empty());
    EXPECT_FALSE(record["localizedFailureReason"].stringValue().empty());
    EXPECT_FALSE(record["debugDescription"].stringValue().empty());
    const foundation::Value& cause = record["NSUnderlyingErrorKey"];
    ASSERT_TRUE(cause.isDictionary()) << "no underlying error in the record";
    EXPECT_FALSE(cause["domain"].stringValue().empty());
    EXPECT_NE(cause["localizedFailureReason"].stringValue().find("404"), std::string::npos)
        << cause["localizedFailureReason"].stringValue();
    EXPECT_EQ(record["player_details"]["stream_id"].stringValue(), "radio-abendwind");
    EXPECT_FALSE(record["UTC_time"].stringValue().empty());
}

// A stream that keeps loading: the fourth firing of the slow-network warning pauses the
// player and brings up the alternatives for the station it held.
TEST_F(RunningProgram, TheFourthSlowNetworkWarningPausesAndShowsTheAlternatives) {
    ASSERT_TRUE(launch());
    switchOffAlternativesSheet();
    // The test fires the warnings itself: the timer's own firings (15 s apart) came in between
    // under ASan at load. Set once the remote configuration, which also sets it, is stored.
    defaults().setInteger(3600, Player::SlowNetworkTimerSecondsKey);
    auto station = storedStation(*this, *delegate, "radio-abendwind");
    ASSERT_TRUE(station);
    const std::string name = station->valueForKey("name").stringValue();
    // The stream sends a few seconds of sound, then nothing more.
    devbackend::Fault stalling;
    stalling.stallAfterBytes = 48000;
    stalling.stallMs = 120000;
    server->setFault("/streams/*", stalling);
    delegate->playStationWithSubdomain("radio-abendwind", 0);
    auto& player = Player::sharedInstance();
    ASSERT_TRUE(waitFor([&] { return player.streamPlayingStatus() == StreamIsPlaying; }));
    ASSERT_TRUE(waitFor([&] {
        return player.slowNetworkWarningTimer() != nullptr &&
               player.streamPlayingStatus() == StreamIsLoading;
    })) << "the stall did not start the slow-network warning";
    // Three firings warn only ("Still buffering" is not shown on Wi-Fi, nor anything else).
    // The station's page, opened by its link, asks for its similar stations on its own: the
    // alternatives' ask is the one after it.
    waitFor([&] { return similarStationsAskedFor(requestsTo("/stations/"), "radio-abendwind"); },
            10);
    const std::size_t asksBefore = similarStationsAsks(requestsTo("/stations/"), "radio-abendwind");
    for (int firing = 1; firing <= 3; ++firing) {
        ASSERT_TRUE(player.slowNetworkWarningTimer());
        player.slowNetworkWarningTimer()->fire();
        foundation::RunLoop::main().runUntilIdle();
        EXPECT_EQ(player.slowNetworkWarningCount(), firing);
    }
    EXPECT_EQ(similarStationsAsks(requestsTo("/stations/"), "radio-abendwind"), asksBefore);
    {
        const auto shown = toastMessages();
        EXPECT_EQ(std::find(shown.begin(), shown.end(), name), shown.end());
    }
    player.slowNetworkWarningTimer()->fire();
    EXPECT_EQ(player.slowNetworkWarningTimer(), nullptr);
    EXPECT_TRUE(waitFor([&] {
        const auto shown = toastMessages();
        return std::find(shown.begin(), shown.end(), name) != shown.end();
    })) << "no alternatives after the fourth warning";
    // Asked for by the alternatives, unless the page's answer is still fresh.
    EXPECT_TRUE(waitFor([&] {
        return similarStationsAskedFor(requestsTo("/stations/"), "radio-abendwind");
    })) << "no similar stations were asked for";
    EXPECT_NE(player.streamPlayingStatus(), StreamIsLoading);
    EXPECT_NE(player.streamPlayingStatus(), StreamIsPlaying);
    server->clearFaults();
    server->endStalls();
}

// Off Wi-Fi, a stream that stalls warns "Still buffering" with the logo stored for the
// station.
TEST_F(RunningProgram, StillBufferingOffWiFiShowsTheStationsStoredLogo) {
    ASSERT_TRUE(launch());
    defaults().setInteger(3600, Player::SlowNetworkTimerSecondsKey);
    auto station = storedStation(*this, *delegate, "radio-abendwind");
    ASSERT_TRUE(station);
    std::ifstream png(std::string(TEST_FIXTURES_DIR) + "/root_tab_bar_reference.png",
                      std::ios::binary);
    const foundation::Data logo{std::istreambuf_iterator<char>(png), {}};
    auto decoded = ui::Image::decode(logo);
    ASSERT_TRUE(decoded.ok());
    station->setValueForKey("logo175x175Data", foundation::Value(logo));
    ASSERT_TRUE(delegate->managedObjectContext()->save());
    net::Reachability::setNetworkStateForTesting(true, true);
    ASSERT_TRUE(waitFor([] { return NetworkMonitor::sharedInstance().netStatus() == 2; }));
    devbackend::Fault stalling;
    stalling.stallAfterBytes = 48000;
    stalling.stallMs = 120000;
    server->setFault("/streams/*", stalling);
    delegate->playStationWithSubdomain("radio-abendwind", 0);
    auto& player = Player::sharedInstance();
    ASSERT_TRUE(waitFor([&] {
        return player.slowNetworkWarningTimer() != nullptr &&
               player.streamPlayingStatus() == StreamIsLoading;
    })) << "the stall did not start the slow-network warning";
    player.slowNetworkWarningTimer()->fire();
    std::shared_ptr<ui::ToastView> shown;
    ASSERT_TRUE(waitFor([&] {
        auto host = AppFeedback::sharedInstance().viewForToast();
        if (!host) return false;
        for (const auto& t : ui::ToastCenter::activeToasts(*host))
            if (auto toast = std::dynamic_pointer_cast<ui::ToastView>(t);
                toast && toast->titleLabel() && toast->titleLabel()->text() == "Still buffering")
                shown = toast;
        return shown != nullptr;
    })) << "no \"Still buffering\" toast";
    ASSERT_TRUE(shown->imageView() && shown->imageView()->image())
        << "the toast lacks the station's logo";
    EXPECT_EQ(shown->imageView()->image()->pixelWidth(), decoded.value()->pixelWidth());
    EXPECT_EQ(shown->imageView()->image()->pixelHeight(), decoded.value()->pixelHeight());
    server->clearFaults();
    server->endStalls();
}

// The play command while the full-screen player is open: the player collapses and opens
// again, and the station plays.
TEST_F(RunningProgram, ThePlayCommandReopensTheOpenFullScreenPlayer) {
    ASSERT_TRUE(launch());
    ASSERT_TRUE(storedStation(*this, *delegate, "radio-abendwind"));
    delegate->playStationWithSubdomain("radio-abendwind", 0);
    auto& player = Player::sharedInstance();
    ASSERT_TRUE(waitFor([&] { return player.streamPlayingStatus() == StreamIsPlaying; }));
    Player::pause();
    auto tabs = delegate->tabBarController();
    ASSERT_TRUE(tabs);
    auto& popup = tabs->popupBarController();
    tabs->showStickyPlayerAnimated(false);
    popup.openPopup(false);
    ASSERT_TRUE(waitFor([&] { return delegate->fullscreenPlayerVisible(); }));
    media::RemoteCommandEvent event;
    auto& play = media::RemoteCommandCenter::sharedCommandCenter().playCommand();
    event.command = &play;
    EXPECT_EQ(play.perform(event), media::RemoteCommandHandlerStatus::Success);
    bool closedOnce = false;
    EXPECT_TRUE(waitFor([&] {
        if (popup.popupPresentationState() != ui::PopupPresentationState::Open) closedOnce = true;
        return closedOnce && popup.popupPresentationState() == ui::PopupPresentationState::Open;
    })) << "the full-screen player was not collapsed and opened again";
    EXPECT_TRUE(waitFor([&] { return player.streamPlayingStatus() == StreamIsPlaying; }));
}

// The next command steps through the favourites: a full-screen player open over another list
// collapses and opens again over the favourites; one already over them stays open.
TEST_F(RunningProgram, TheFavouriteStepReopensAFullScreenPlayerOverAnotherList) {
    ASSERT_TRUE(launch());
    for (const char* subdomain : {"radio-abendwind", "radio-abendwind-classic-rock"})
        ASSERT_TRUE(storedStation(*this, *delegate, subdomain)) << subdomain;
    auto& entities = EntityManager::sharedInstance();
    for (const char* subdomain : {"radio-abendwind", "radio-abendwind-classic-rock"})
        entities.addFavoriteStation(subdomain, 0);
    ASSERT_TRUE(waitFor([&] {
        auto favourites = entities.favoriteStations();
        return favourites && favourites->count() == 2;
    }));
    delegate->playStationWithSubdomain("radio-abendwind", 0);
    auto& player = Player::sharedInstance();
    ASSERT_TRUE(waitFor([&] { return player.streamPlayingStatus() == StreamIsPlaying; }));
    auto tabs = delegate->tabBarController();
    ASSERT_TRUE(tabs);
    auto& popup = tabs->popupBarController();
    tabs->showStickyPlayerAnimated(false);
    popup.openPopup(false);
    ASSERT_TRUE(waitFor([&] { return delegate->fullscreenPlayerVisible(); }));
    const std::string yourStations = foundation::Bundle::mainBundle().localizedStringForKey(
        "tnr_label_your_stations", "tnr_label_your_stations");
    ASSERT_TRUE(tabs->fullScreenPlayer());
    ASSERT_NE(tabs->fullScreenPlayer()->title(), yourStations);

    auto& next = media::RemoteCommandCenter::sharedCommandCenter().nextTrackCommand();
    auto step = [&](std::string_view to) {
        const std::string before = player.currentStationSubdomain().value_or("");
        media::RemoteCommandEvent event;
        event.command = &next;
        EXPECT_EQ(next.perform(event), media::RemoteCommandHandlerStatus::Success);
        bool closed = false;
        EXPECT_TRUE(waitFor([&] {
            if (popup.popupPresentationState() != ui::PopupPresentationState::Open) closed = true;
            return player.currentStationSubdomain().value_or("") != before &&
                   player.streamPlayingStatus() == StreamIsPlaying &&
                   popup.popupPresentationState() == ui::PopupPresentationState::Open &&
                   (closed || to == "stays");
        }));
        return closed;
    };
    EXPECT_TRUE(step("reopens")) << "the full-screen player over another list stayed as it was";
    EXPECT_EQ(tabs->fullScreenPlayer()->title(), yourStations);
    EXPECT_FALSE(step("stays")) << "the full-screen player over the favourites was collapsed";
    EXPECT_EQ(tabs->fullScreenPlayer()->title(), yourStations);
}

// The full-screen player has its own cast button; a touch on it is reported as a touch on
// the navigation bars' cast buttons is.
TEST_F(RunningProgram, ATapOnTheFullScreenPlayersCastButtonIsReported) {
    defaults().setBool(true, "CmpAllowsGoogleAdvertisingProducts");
    services::Analytics::setConsent({{services::Analytics::ConsentTypeAnalyticsStorage,
                                      services::Analytics::ConsentStatusGranted}});
    setenv("TUNORA_CAST_RECEIVER_URL", server->baseUrl().c_str(), 1);
    const bool launched = launch();
    unsetenv("TUNORA_CAST_RECEIVER_URL");
    ASSERT_TRUE(launched);
    ASSERT_TRUE(storedStation(*this, *delegate, "radio-abendwind"));
    delegate->playStationWithSubdomain("radio-abendwind", 0);
    auto& player = Player::sharedInstance();
    ASSERT_TRUE(waitFor([&] { return player.streamPlayingStatus() == StreamIsPlaying; }));
    auto window = delegate->window();
    auto tabs = delegate->tabBarController();
    ASSERT_TRUE(window && tabs);
    tabs->showStickyPlayerAnimated(false);
    tabs->popupBarController().openPopup(false);
    ASSERT_TRUE(waitFor([&] { return delegate->fullscreenPlayerVisible(); }));
    std::function<ui::View*(ui::View&)> find = [&](ui::View& v) -> ui::View* {
        if (v.accessibilityIdentifier() == "FullscreenPlayerVC.chromecastButton") return &v;
        for (const auto& s : v.subviews())
            if (auto* found = find(*s)) return found;
        return nullptr;
    };
    ui::View* button = nullptr;
    ASSERT_TRUE(waitFor([&] {
        window->layoutIfNeeded();
        button = find(*window);
        return button && !button->isHidden() && button->window() == window.get();
    })) << "the full-screen player shows no cast button (no receiver found)";
    // Opened without animation: the player is in place once the window is laid out.
    foundation::RunLoop::main().runUntil([] { return false; }, 1.0);
    window->layoutIfNeeded();
    const ui::Rect frame = button->convertRectToView(button->bounds(), window.get());
    const ui::Point centre{frame.midX(), frame.midY()};
    ASSERT_EQ(window->hitTest(centre), button);
    window->sendTouch(1, ui::TouchPhase::Began, centre);
    window->sendTouch(1, ui::TouchPhase::Ended, centre);
    foundation::RunLoop::main().runUntilIdle();
    services::Analytics::flush();
    EXPECT_TRUE(waitFor([&] {
        for (const auto& r : requestsTo("/collect/analytics"))
            if (r.body.find("chromecast_icon") != std::string::npos) return true;
        return false;
    })) << "the cast button's tap was not reported";
    ASSERT_TRUE(chooseCastReceiver(*window, "Tunora development receiver"));
    EXPECT_TRUE(waitForRequest("/cast/sessions"));
}

// On a test device a double tap on the window shows the alternatives for the playing
// station and a triple tap the slow-network toast (not the alternatives too); a size change
// hides the toasts; the beta backend shows in a darker tab bar.
TEST_F(RunningProgram, TestDeviceTapsShowTheAlternativesAndTheSlowNetworkToast) {
    TNRAnalyticsHelper::Options options;
    options.testDevice = true;
    TNRAnalyticsHelper::setSharedInstanceForTesting(std::make_shared<TNRAnalyticsHelper>(options));
    ASSERT_TRUE(launch());
    switchOffAlternativesSheet();
    auto tabs = delegate->tabBarController();
    auto window = delegate->window();
    ASSERT_TRUE(tabs && window);
    // The four tabs' items (the diagnostics tab of test devices is not one of them).
    ASSERT_GE(tabs->tabBar().items().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(tabs->tabBar().items()[i]->imageInsets(), (ui::EdgeInsets{2, 0, -2, 0})) << i;
    // The development backend stands in for the live API here.
    EXPECT_EQ(tabs->tabBar().backgroundColor(),
              std::optional<ui::Color>(RadioRestAPI::sharedInstance().isUsingLiveAPI()
                                           ? UIColorRadio::grey100FixColor()
                                           : ui::Color::white(1.0 / 3)));
    defaults().setInteger(3600, Player::SlowNetworkTimerSecondsKey);
    auto station = storedStation(*this, *delegate, "radio-abendwind");
    ASSERT_TRUE(station);
    const std::string name = station->valueForKey("name").stringValue();
    net::Reachability::setNetworkStateForTesting(true, true);
    ASSERT_TRUE(waitFor([] { return NetworkMonitor::sharedInstance().netStatus() == 2; }));
    devbackend::Fault stalling;
    stalling.stallAfterBytes = 48000;
    stalling.stallMs = 120000;
    server->setFault("/streams/*", stalling);
    delegate->playStationWithSubdomain("radio-abendwind", 0);
    auto& player = Player::sharedInstance();
    ASSERT_TRUE(waitFor([&] {
        return player.streamPlayingStatus() == StreamIsLoading &&
               player.slowNetworkWarningTimer() != nullptr;
    }));
    auto titles = [] {
        std::vector<std::string> out;
        if (auto host = AppFeedback::sharedInstance().viewForToast())
            for (const auto& t : ui::ToastCenter::activeToasts(*host))
                if (auto toast = std::dynamic_pointer_cast<ui::ToastView>(t))
                    out.push_back(toast->titleLabel() ? toast->titleLabel()->text() : "");
        return out;
    };
    auto tap = [&](int times) {
        const ui::Point centre{window->bounds().midX(), window->bounds().midY() / 2};
        for (int i = 0; i < times; ++i) {
            window->sendTouch(1, ui::TouchPhase::Began, centre);
            window->sendTouch(1, ui::TouchPhase::Ended, centre);
        }
    };
    tap(3);
    EXPECT_TRUE(waitFor([&] {
        const auto t = titles();
        return std::find(t.begin(), t.end(), "Still buffering") != t.end();
    })) << "no slow-network toast after a triple tap";
    waitFor([] { return false; }, 1);
    EXPECT_EQ(toastMessages().size(), 1u) << "the triple tap also showed the alternatives";
    tap(2);
    EXPECT_TRUE(waitFor([&] {
        const auto shown = toastMessages();
        return std::find(shown.begin(), shown.end(), name) != shown.end();
    })) << "no alternatives after a double tap";
    // The window grows: the toasts placed for the old size go.
    window->transitionToSize({window->bounds().width() + 200, window->bounds().height()}, 0);
    // Well within the toasts' own 5 s.
    EXPECT_TRUE(waitFor([&] { return toastMessages().empty(); }, 1)) << "the toasts stayed";
    server->clearFaults();
    server->endStalls();
    quit();
    TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
}

// While a station's stream is still being prepared, the now-playing information carries
// the title last stored for the station.
TEST_F(RunningProgram, PreparationShowsTheStationsStoredTitle) {
    ASSERT_TRUE(launch());
    auto station = storedStation(*this, *delegate, "radio-abendwind");
    ASSERT_TRUE(station);
    auto context = delegate->managedObjectContext();
    station->setValueForKey("nowPlaying", foundation::Value("Abendlied - Die Stillen"));
    ASSERT_TRUE(context->save());
    devbackend::Fault slow;
    slow.delayMs = 20000;
    server->setFault("/streams/*", slow);
    delegate->playStationWithSubdomain("radio-abendwind", 0);
    auto& player = Player::sharedInstance();
    ASSERT_TRUE(waitFor([&] {
        return player.currentStationSubdomain() == std::optional<std::string>("radio-abendwind");
    }));
    const auto info = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    EXPECT_EQ(info[media::MediaItemPropertyTitle].stringValue(), "Abendlied - Die Stillen");
    EXPECT_EQ(info[media::MediaItemPropertyArtist].stringValue(),
              station->valueForKey("name").stringValue());
    EXPECT_NE(player.streamPlayingStatus(), StreamIsPlaying);
    Player::pause();
    server->clearFaults();
    server->endStalls();
}

// The engine waits with no item to play (its item taken away while it plays): that is no
// loading, so the station is not shown as loading.
TEST_F(RunningProgram, WaitingWithNoItemIsNotLoading) {
    ASSERT_TRUE(launch("https://www.tunora.de/s/radio-abendwind?autoplay"));
    auto& player = Player::sharedInstance();
    ASSERT_TRUE(waitFor([&] { return player.streamPlayingStatus() == StreamIsPlaying; }));
    std::vector<long long> published;
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), PlayerNotification::StreamStatusChanged,
        nullptr, foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) {
            published.push_back(n.userInfo["streamStatus"].integerValue());
        });
    auto& engine = player.avPlayer();
    engine.replaceCurrentItemWithPlayerItem(nullptr);
    ASSERT_EQ(engine.timeControlStatus(),
              av::Player::TimeControlStatus::WaitingToPlayAtSpecifiedRate);
    ASSERT_EQ(engine.reasonForWaitingToPlay(), av::Player::WaitingWithNoItemToPlayReason);
    waitFor([] { return false; }, 1);
    token.reset();
    EXPECT_EQ(std::count(published.begin(), published.end(), StreamIsLoading), 0);
    EXPECT_NE(player.streamPlayingStatus(), StreamIsLoading);
    EXPECT_EQ(player.slowNetworkWarningTimer(), nullptr);
}

// A stop while a stream that is slow to start still loads: the stream never starts, the
// station is not left loading, no stream connection stays open.
class StopWhileLoading : public RunningProgram,
                         public ::testing::WithParamInterface<std::string> {};

TEST_P(StopWhileLoading, StopsTheLoad) {
    const std::string how = GetParam();
    ASSERT_TRUE(launch());
    ASSERT_TRUE(startMediaControls());
    // The station with its details in the store.
    delegate->openURL(&ui::Application::shared(),
                      *foundation::URL::fromString("https://www.tunora.de/s/radio-abendwind"), {});
    auto context = delegate->managedObjectContext();
    std::shared_ptr<store::ManagedObject> station;
    ASSERT_TRUE(waitFor([&] {
        station =
            EntityManager::sharedInstance().stationWithSubdomain("radio-abendwind", context, 0u);
        return station && !station->objectsValueForKey("streamURLs").empty();
    }));
    devbackend::Fault slow;
    slow.delayMs = 2500;
    server->setFault("/streams/*", slow);
    auto& player = Player::sharedInstance();
    std::vector<long long> published;
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), PlayerNotification::StreamStatusChanged,
        nullptr, foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) {
            if (n.userInfo["subdomain"].stringValue() == "radio-abendwind")
                published.push_back(n.userInfo["streamStatus"].integerValue());
        });
    delegate->playStationWithSubdomain("radio-abendwind", 0);
    if (how == "mpris") {
        waitFor([] { return false; }, 0.1);
        EXPECT_EQ(playerctl("pause"), "");
    } else {
        // The row's toggle, tapped again at once.
        foundation::NotificationCenter::defaultCenter().post(PlayRequest::PauseNotification, this,
                                                             PlayingInfo::playInfo(station));
    }
    // Nothing starts past the stream's slow start.
    EXPECT_FALSE(waitFor(
        [&] { return std::count(published.begin(), published.end(), StreamIsPlaying) > 0; }, 4));
    token.reset();
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back(), StreamIsNotPlaying);
    EXPECT_NE(player.streamPlayingStatus(), StreamIsLoading);
    EXPECT_NE(player.streamPlayingStatus(), StreamIsPlaying);
    context->performAndWait([&] {
        EXPECT_EQ(station->valueForKey("streamPlayingStatus").integerValue(), 0)
            << "the station is shown as loading or playing";
    });
    for (const auto& r : requestsTo("/streams/"))
        EXPECT_NE(r.status, 0) << r.target << " is still connected";
    EXPECT_NE(playerctl("status"), "Playing");
}

// A pause over MPRIS 100 ms after the play request, and the row's toggle right after it.
INSTANTIATE_TEST_SUITE_P(Ways, StopWhileLoading, ::testing::Values("mpris", "toggle"));

// The list a station was last played from comes back with the restored configuration: a
// link's play request carries the list context the configuration holds at that moment.
TEST_F(RunningProgram, ALinksPlayRequestCarriesTheRestoredListContext) {
    ASSERT_TRUE(launch());
    delegate->openURL(&ui::Application::shared(),
                      *foundation::URL::fromString("https://www.tunora.de/s/radio-abendwind"), {});
    auto context = delegate->managedObjectContext();
    ASSERT_TRUE(waitFor([&] {
        auto station =
            EntityManager::sharedInstance().stationWithSubdomain("radio-abendwind", context, 0u);
        return station && !station->objectsValueForKey("streamURLs").empty();
    }));
    drainSetupQueue();
    // Another device's play state arrives: the station was played from the favourites.
    defaults().setObject(foundation::Value("Station"), Player::PlayerEntityKey);
    defaults().setObject(foundation::Value("Meine Favoriten"), Player::PlayerListTitleKey);
    std::vector<foundation::Value> plays;
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), PlayRequest::PlayNotification, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) { plays.push_back(n.userInfo); });
    delegate->openURL(
        &ui::Application::shared(),
        *foundation::URL::fromString("https://www.tunora.de/s/radio-abendwind?autoplay"), {});
    waitFor([&] { return !plays.empty(); }, 10);
    token.reset();
    ASSERT_FALSE(plays.empty());
    EXPECT_EQ(plays.front().valueForKeyPath("station.dataSource.stationListName").stringValue(),
              "Meine Favoriten");
}

// 300 favourites kept over a store file that a start finds empty (0 bytes) or missing: the
// file opens as an empty store, the favourites come back from the settings' copy, in their
// order, and going to the background (which mirrors them) leaves the copy whole.
TEST_F(RunningProgram, FavouritesSurviveAStoreFileEmptiedOrDeleted) {
    constexpr std::size_t kFavourites = 300;
    auto subdomain = [](std::size_t i) {
        char name[16];
        std::snprintf(name, sizeof name, "fav-%03zu", i);
        return std::string(name);
    };
    ASSERT_TRUE(launch());
    drainSetupQueue();
    {
        auto& em = EntityManager::sharedInstance();
        auto context = delegate->managedObjectContext();
        context->performAndWait([&] {
            auto favourites = em.favoriteStations();
            ASSERT_TRUE(favourites);
            for (std::size_t i = 0; i < kFavourites; ++i)
                favourites->addObject(em.stationWithSubdomain(subdomain(i), context, true, 0u));
        });
        delegate->saveContext();
        em.saveFavoritesToUserDefaultsAndCloud();  // as every change of a favourite does
        ASSERT_EQ(em.radioFavoritesCount(), kFavourites);
    }
    const std::string storeFile = foundation::paths::documentsDirectory() + "/Model.sqlite";
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "store file deleted" : "store file emptied");
        quit();
        std::error_code ec;
        std::filesystem::remove(storeFile + "-wal", ec);
        std::filesystem::remove(storeFile + "-shm", ec);
        if (deleted)
            ASSERT_TRUE(std::filesystem::remove(storeFile, ec)) << ec.message();
        else
            std::filesystem::resize_file(storeFile, 0);
        ASSERT_TRUE(launch());
        drainSetupQueue();
        auto& em = EntityManager::sharedInstance();
        EXPECT_EQ(em.radioFavoritesCount(), kFavourites);
        std::vector<std::string> order;
        auto context = delegate->managedObjectContext();
        context->performAndWait([&] {
            if (auto favourites = em.favoriteStations())
                for (const auto& station : favourites->array())
                    order.push_back(station->valueForKey("subdomain").stringValue());
        });
        ASSERT_EQ(order.size(), kFavourites);
        EXPECT_EQ(order.front(), subdomain(0));
        EXPECT_EQ(order.back(), subdomain(kFavourites - 1));
        auto& app = ui::Application::shared();
        app.resignActive();
        app.enterBackground();
        EXPECT_EQ(defaults().arrayForKey("RadioFavoriteSubdomains").count(), kFavourites);
        app.enterForeground();
        app.becomeActive();
    }
}

// A store that cannot be read is replaced at launch, and the person is told in the window.
TEST_F(RunningProgram, AReplacedStoreIsShownInTheWindow) {
    foundation::paths::ensureDirectory(foundation::paths::documentsDirectory());
    {
        std::ofstream out(foundation::paths::documentsDirectory() + "/Model.sqlite",
                          std::ios::binary);
        out << std::string(8192, 'x');
    }
    ASSERT_TRUE(launch());
    auto tabs = delegate->tabBarController();
    ASSERT_TRUE(tabs);
    auto presentedAlert = [&]() -> ui::AlertController* {
        for (ui::ViewController* c :
             {tabs->presentedViewController(),
              tabs->selectedViewController()
                  ? tabs->selectedViewController()->presentedViewController()
                  : nullptr})
            if (auto* alert = dynamic_cast<ui::AlertController*>(c)) return alert;
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return presentedAlert() != nullptr; }, 10));
    EXPECT_EQ(presentedAlert()->title(),
              std::optional<std::string>("Stored data could not be read"));
}

// The home widget's tap opens what plays: the link it builds from the shared item is one the
// running program takes, though the backend runs on loopback.
TEST_F(RunningProgram, TheWidgetsLinkOpensThePlayingStation) {
    ASSERT_TRUE(launch("https://www.tunora.de/s/radio-abendwind?autoplay"));
    auto& player = Player::sharedInstance();
    ASSERT_TRUE(waitFor([&] { return player.streamPlayingStatus() == StreamIsPlaying; }));
    auto suite = delegate->sharedDefaults();
    ASSERT_TRUE(suite);
    foundation::Value item;
    ASSERT_TRUE(waitFor([&] {
        item = suite->dictionaryForKey(Player::HomeWidgetItemKey);
        return item["parentId"].stringValue() == "radio-abendwind";
    }));
    // As the widget builds it.
    const std::string link =
        item["baseWebURL"].stringValue() + "s/" + item["parentId"].stringValue() + "?autoplay=true";
    auto url = foundation::URL::fromString(link);
    ASSERT_TRUE(url) << link;
    EXPECT_TRUE(delegate->openURL(&ui::Application::shared(), *url, {})) << link;
}

// The magic tap on the window pauses what plays, and a second one plays the last station.
TEST_F(RunningProgram, TheMagicTapPausesAndPlaysTheLastStation) {
    ASSERT_TRUE(launch("https://www.tunora.de/s/radio-abendwind?autoplay"));
    auto& player = Player::sharedInstance();
    ASSERT_TRUE(waitFor([&] { return player.streamPlayingStatus() == StreamIsPlaying; }));
    auto window = delegate->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->sendMagicTap());
    EXPECT_TRUE(waitFor([&] { return player.streamPlayingStatus() == StreamIsNotPlaying; }));
    EXPECT_TRUE(window->sendMagicTap());
    EXPECT_TRUE(waitFor([&] { return player.streamPlayingStatus() == StreamIsPlaying; }));
    EXPECT_EQ(player.currentStationSubdomain(), std::optional<std::string>("radio-abendwind"));
}

}  // namespace
}  // namespace tunora::shelltest
