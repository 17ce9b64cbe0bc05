#pragma once
// The one audio player of the application. A play request reaches it through the pre-roll
// gate (PrerollManager) as switchToStation(); it prepares the item (headers, user agent,
// stream choice, downloaded episodes), lets the gate decide on a pre-roll, plays, and
// publishes what happens through the notifications of PlayerNotifications.h. Main thread
// only. Class methods act on the shared instance.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "foundation/Value.h"
#include "playback/PlayerNotifications.h"

namespace av {
class MetadataItem;
class Player;
class PlayerItem;
class PlayerItemMetadataOutput;
}  // namespace av
namespace foundation {
struct Notification;
class Timer;
}  // namespace foundation
namespace store {
class ManagedObject;
}
namespace services {
class UserActivity;
}

namespace tunora {

class Player {
public:
    // Internal state; not published (the published one is StreamPlayingStatus).
    enum PlayState : unsigned {
        PlayStateIdle = 0,
        PlayStateLoading = 1,
        PlayStateWaiting = 2,
        PlayStatePlaying = 3,
        PlayStateFailed = 4,
    };
    static constexpr unsigned kTypeRadio = 0;
    static constexpr unsigned kTypePodcast = 1;

    // User-defaults keys read here.
    static constexpr const char* PlaybackSpeedKey = "TNRPlaybackSpeed";
    static constexpr const char* StreamingViaWiFiOnlyKey = "TNRStreamingViaWiFiOnlySwitch";
    static constexpr const char* ArrayOfBlockingRadiosKey = "TNRArrayOfBlockingRadios";
    static constexpr const char* AutoPlayKey = "TNRAutoPlay";
    static constexpr const char* LastStreamingDateKey = "TNRLastStreamingDate";
    static constexpr const char* AutoReconnectKey = "TNRAutoReconnect";
    static constexpr const char* ReconnectRetriesKey = "TNRReconnectRetries";
    static constexpr const char* UseAllStreamsKey = "TNRUseAllStreams";
    static constexpr const char* LastStreamingErrorsKey = "TNRLastStreamingErrors";
    // Seconds from the last failure to the reconnect; a new failure restarts the wait.
    static constexpr double ReconnectDelay = 15.0;
    // A playlist URL is retried as it is at most this often in a row, after 1, 2, 4 s.
    static constexpr int MaxSameURLRetries = 3;
    static constexpr double SameURLRetryBackoff = 1.0;
    // Header carrying the application's name to the stream servers.
    static constexpr const char* UserAgentHeaderField = "X-User-Agent";
    // Error code of a stream URL this player does not open (not http or https).
    static constexpr long long UnsupportedURLErrorCode = -1002;

    static Player& sharedInstance();
    static void setSharedInstanceForTesting(std::shared_ptr<Player> instance);
    // Registers the player's default preferences (TNRPlaybackSpeed 1.0); for the start-up
    // of the application. An absent speed reads as 1.0 anyway (see setSpeed).
    static void registerDefaultPreferences();

    Player();
    virtual ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // --- road to sound ---
    // The entry of every play: `station` is a PlayInfoStation; an episode id for an episode.
    static void switchToStation(const foundation::Value& station,
                                std::optional<std::string> episodeId);
    static void switchToStation(const foundation::Value& station,
                                std::optional<std::string> episodeId, bool isAutoRetry);
    static void fetchAndPlayStreamForStation(const foundation::Value& station,
                                             std::optional<std::string> episodeId);
    static void playFirstURLForStation(const foundation::Value& station,
                                       std::optional<std::string> episodeId);
    // Prepares the item of `streamURL` (or `nextEpisodeItem`, a ready local item).
    static void prepareToPlayEpisode(std::optional<std::string> episodeId,
                                     const foundation::Value& station,
                                     std::optional<std::string> streamURL,
                                     std::shared_ptr<av::PlayerItem> nextEpisodeItem = nullptr);
    // The folder downloaded episodes are played from (under the documents folder).
    static std::string episodesDirectory();

    // Stations streamed without the custom user agent (case-insensitive subdomains).
    const std::set<std::string>& blockingRadios();
    void addBlockingRadio(std::string_view subdomain);
    bool isBlockingRadio(std::string_view subdomain);

    // --- playback commands ---
    static void play();
    // play() unless the published status is failed.
    static void playFromAdScheduler();
    static void pause();
    static void stop();
    static void skipSeconds(long long seconds);
    static void seekToSeconds(long long seconds, std::function<void(bool finished)> completion);
    void autoPlayNextEpisode();
    void playNextEpisodeDirectionIsForward(bool forward, bool regardAutoPlay);

    // The 1 s position tick, added when playback starts.
    void addPeriodicTimeObserver();
    void removePeriodicTimeObserver();
    bool hasPeriodicTimeObserver() const;

    // At each start of playback, with tracking consent: counts the configured starts down and
    // asks for the tracking permission, after its delay, at the step from 1 to 0.
    void requestTrackingAfterConfiguredStreams();

    // --- readers ---
    static long long currentTime();
    static long long totalTime();
    static long long currentPercentage();
    static bool isPlayingPodcast();
    static foundation::Value currentStation();

    // --- published state ---
    void notifyAboutStreamStatus(unsigned status);
    void notifyAboutChangedStation();
    void notifyAboutPlaybackPositionUpdate();
    // Posts StreamNowPlayingChanged with exactly these two values.
    void notifyAboutNowPlayingSong(const std::string& title, const std::string& subdomain);
    // One piece of the stream's timed metadata: a title (taken whole), artist or album.
    void parseMetadata(const av::MetadataItem& item);
    // Hands the current title to the lock screen, the listeners and the now-playing report.
    void pushNowPlaying();
    // Titles from a stream are outside input: text only, invalid UTF-8 replaced by U+FFFD,
    // control characters dropped, cut to MaxTitleLength characters.
    static std::string sanitizedTitle(std::string_view raw);
    static constexpr std::size_t MaxTitleLength = 256;

    // --- properties ---
    bool isAutoRetry() const { return isAutoRetry_; }
    float speed() const { return speed_; }
    // Clamped to 0.5–2.0 (0 or less means 1.0) and kept in TNRPlaybackSpeed; an episode that
    // plays takes it at once, live radio stays at 1.0.
    void setSpeed(float speed);
    // The next speed step: +0.25, from 2.0 back to 0.5.
    static void changeToNextPlaybackRate();

    // --- lock-screen information and remote commands ---
    // The now-playing information of what plays (name, title, type, rate and position).
    void updateNowPlayingInfoCenter();
    void updateNowPlayingInfoCenterWithName(const std::string& name, const std::string& subdomain,
                                            const std::string& title);
    // The same, then nowPlayingInfoUpdated (no sender, no user info).
    void setNowPlayingInfoWithName(const std::string& name, const std::string& subdomain,
                                   const std::string& title);
    // Registers the remote-command handlers once per process; they act on the shared
    // player and are refused while a pre-roll is on screen.
    static void listenToRemoteCommandCenter();
    void playNextEpisode();
    void playPreviousEpisode();
    void playNextFavorite();
    void playPreviousFavorite();
    // Steps through the favourite stations (wrapping); pauses when there are none.
    void skipFavoriteForwards(bool forward);
    static constexpr const char* RecentStationSubdomainKey = "recentStationSubdomain";

    // --- audio session ---
    static constexpr const char* AudioSessionNeededForAlarmClockKey =
        "TNRAudioSessionNeededForAlarmClock";
    void startAudioSession();
    void stopAudioSession();
    void ensureAudioSessionForAlarmClock();
    static bool isAirplayActive();
    static std::optional<std::string> activeAirplayOutputRouteName();
    double currentPlayTime() const { return currentPlayTime_; }
    double currentTotalTime() const { return currentTotalTime_; }
    // The PlayInfoStation of what plays or was last prepared.
    const foundation::Value& station() const { return station_; }
    const std::string& currentSongTitle() const { return currentSongTitle_; }
    // Cover art of the stream's metadata as PNG (decoded and bounded); none when absent.
    const std::optional<std::vector<std::uint8_t>>& currentSongArtwork() const {
        return currentSongArtwork_;
    }
    void setCurrentSongTitle(std::string title) { currentSongTitle_ = std::move(title); }
    const std::string& currentSongArtist() const { return currentSongArtist_; }
    const std::string& currentSongAlbumName() const { return currentSongAlbumName_; }
    // Id of the episode that plays; nothing for a radio station.
    virtual std::optional<std::string> currentEpisodeId() const;
    virtual void setCurrentEpisodeId(std::optional<std::string> episodeId);
    unsigned streamPlayingStatus() const { return streamPlayingStatus_; }
    unsigned currentStationType() const { return currentStationType_; }
    // Subdomain of the station or podcast of the current item; nothing when idle.
    virtual std::optional<std::string> currentStationSubdomain() const;
    const std::string& currentStationName() const { return currentStationName_; }
    // The list the item was started from (values of its PlayInfoDataSource).
    const foundation::Value& stationListName() const { return stationListName_; }
    const foundation::Value& stationListPredicate() const { return stationListPredicate_; }
    const foundation::Value& stationListSortDescriptors() const {
        return stationListSortDescriptors_;
    }
    // The list the last episode was started from (kept across radio plays).
    const foundation::Value& lastEpisodeListName() const { return lastEpisodeListName_; }
    const foundation::Value& lastEpisodeListPredicate() const { return lastEpisodeListPredicate_; }
    const foundation::Value& lastEpisodeListSortDescriptors() const {
        return lastEpisodeListSortDescriptors_;
    }
    const std::string& entityName() const { return entityName_; }
    // Artwork shown while the current item has none of its own.
    virtual void setLegacyImageData(const std::vector<std::uint8_t>& data);
    const std::vector<std::uint8_t>& legacyImageData() const { return legacyImageData_; }
    // The store objects of the current station and episode (main context); none when idle.
    virtual std::shared_ptr<store::ManagedObject> stationMO() const;
    virtual std::shared_ptr<store::ManagedObject> episodeMO() const;
    unsigned playState() const { return playState_; }
    void setPlayState(unsigned state) { playState_ = state; }
    const std::optional<std::string>& currentStreamURL() const { return currentStreamURL_; }
    // The engine (created on first use).
    av::Player& avPlayer();
    // Replaces the engine with a new one without item.
    void resetInternalPlayer();
    // Told of every new engine as it takes over, and of nullptr when the player goes
    // (the desktop's media controls follow the engine that sounds).
    void setEngineObserver(std::function<void(av::Player*)> observer);

    // --- failures and reconnect ---
    // Whether a reconnect may still be made: TNRAutoReconnect on and the last streaming
    // moment within TNRReconnectRetries minutes (5 when absent). Too long ago pauses and
    // stops the player.
    bool lastStreamingDateWasRecently();
    // Reconnects ReconnectDelay seconds after the last request; an earlier pending one is
    // replaced. Cancelled by pause, by a switch that is not a retry and by playing again.
    void debouncedReconnectCurrentStream();
    void reconnectCurrentStream();
    bool hasPendingReconnect() const;
    bool hasPendingRetry() const;
    int sameURLRetries() const { return sameURLRetries_; }
    // Records a failure in TNRLastStreamingErrors (newest first, 10 entries, 100 on test
    // devices) and announces it as PlaybackError.
    void saveErrorDetails(const std::optional<foundation::Error>& error,
                          std::optional<std::string> reconnectDescription = std::nullopt);
    // What the error record tells about the player at the moment of the failure.
    foundation::Value playerDetails();

    // Player configuration keys (standard user defaults).
    static constexpr const char* PlayerListPredicateKey = "PlayerListPredicate";
    static constexpr const char* PlayerSortDescriptorKey = "PlayerSortDescriptorKey";
    static constexpr const char* PlayerSortDescriptorAscendingKey = "PlayerSortDescriptorAscending";
    static constexpr const char* PlayerEntityKey = "PlayerEntity";
    static constexpr const char* PlayerListTitleKey = "PlayerListTitle";
    static constexpr const char* PlayerActiveSubdomainKey = "PlayerActiveSubdomain";
    static constexpr const char* PlayerActiveEpisodeIdKey = "PlayerActiveEpisodeId";
    static constexpr const char* PlayerActiveEpisodePlayPositionKey =
        "PlayerActiveEpisodePlayPosition";

    // Keeps the list context and the active item in the user defaults; the list's
    // predicate as its format text and arguments.
    void saveConfig();
    // Takes over the active item saved in the user defaults, on the main queue (callers may
    // be on other threads); nothing while something loads or plays.
    virtual void restoreConfig();
    // Writes the playing episode's position to the store and the defaults.
    void rememberLastPlayedPosition();
    // Writes the episode's progress every 5 s (fast devices) or 15 s, or at once when forced.
    void saveEpisodeProgressForced(bool forced);

    // --- home widget (PlayerHomeWidget.cpp) ---
    static constexpr const char* HomeWidgetItemKey = "playableMetaDataForHomeWidget";
    static constexpr const char* AppProvidedTitleKey = "AppProvidedTitle";
    // Writes what is loaded to the app group for the home widget and asks for its reload.
    void updateHomeWidget();

    // --- system suggestions (PlayerSuggestions.cpp) ---
    static constexpr const char* PlayStationActivityType = "de.tunora.playStation";
    void donatePlayRequestForStation(const foundation::Value& station);
    void donatePlayShortcutForStation(const foundation::Value& station,
                                      std::optional<std::string> episodeId);
    // The latest episodes of the favourite podcasts as the system's upcoming media.
    void updateSystemUpcomingContentSuggestions();
    // The play shortcut made current last.
    const std::shared_ptr<services::UserActivity>& activity() const { return activity_; }

    // --- playback analytics and prompts (PlayerAnalytics.cpp) ---
    static constexpr const char* SuccessfulStreamStartsKey =
        "TNRNumberOfSuccessfulStreamStartsInARowForThisVersion";
    static constexpr const char* AppStartsKey = "TNRNumberOfAppStartsForThisVersion";
    static constexpr const char* NecessaryStreamStartsKey =
        "TNRNecessaryNumberOfSuccessfulStreamStartsBeforeAppRating";
    static constexpr const char* NecessaryAppStartsKey =
        "TNRNecessaryNumberOfAppStartsBeforeAppRating";
    static constexpr const char* SecondsDelayForAppRatingKey = "TNRSecondsDelayForAppRating";
    static constexpr const char* LastRatedAppBuildKey = "TNRLastRatedAppBuild";
    static constexpr const char* RemainingStartsBeforeATTKey =
        "TNRRemainingSuccessfulStreamStartsBeforeAskingATT";
    static constexpr const char* SecondsDelayForATTKey = "TNRSecondsDelayForATT";
    static constexpr const char* SlowNetworkTimerSecondsKey = "TNRSlowNetworkTimerSeconds";
    static constexpr const char* PlayFeedbackKey = "TNRAnalyticsPlayFeedback";
    // The start report waits this long for the start to settle.
    static constexpr double AnalyticsPlayDebounce = 1.0;
    // Reports the start once playback kept going for AnalyticsPlayDebounce seconds.
    static void analyticsSendPlay();
    static void debouncedAnalyticsSendPlay();
    static void analyticsSendStop();
    static void analyticsSendErrorWithCode(const std::string& code,
                                           const std::string& debugDescription,
                                           const std::string& streamName);
    void incrementNumberOfSuccessfulStreamStarts();
    void resetNumberOfSuccessfulStreamStarts();
    void requestAppRatingDependingOnTriggerCounts();
    void startSlowNetworkWarningTimer();
    void stopSlowNetworkWarningTimer();
    void fireSlowNetworkWarningTimer();
    // Whether the slow-network warning runs (the stream keeps loading).
    bool playerIsLoadingStream() const { return slowNetworkWarningTimer_ != nullptr; }
    int slowNetworkWarningCount() const { return slowNetworkWarningCount_; }
    const std::shared_ptr<foundation::Timer>& slowNetworkWarningTimer() const {
        return slowNetworkWarningTimer_;
    }
    bool isAutoRetryWithAudioStartTracking() const { return isAutoRetryWithAudioStartTracking_; }
    void setAutoRetryWithAudioStartTracking(bool v) { isAutoRetryWithAudioStartTracking_ = v; }
    // Whether the start now under way is an automatic retry (its errors go unreported).
    bool isAutomaticRetryStart() const { return isAutomaticRetryStart_; }
    // The state observation's hooks: playback started, the item failed.
    void streamDidStartPlaying();
    // Waiting to play: a stall (or rate evaluation) starts the slow-network warning.
    // True when the player waits for data (the reasons that mean loading).
    bool streamIsWaiting();
    void streamDidFail();

    struct Observer;

private:
    // Tells an open full-screen player that the next (or previous) item is about to start.
    void announceStep(bool forward);
    void switchTo(const foundation::Value& station, std::optional<std::string> episodeId,
                  bool isAutoRetry);
    void fetchAndPlay(const foundation::Value& station, std::optional<std::string> episodeId);
    void prepare(std::optional<std::string> episodeId, const foundation::Value& station,
                 std::optional<std::string> streamURL, std::shared_ptr<av::PlayerItem> item);
    void playLocalEpisode(const foundation::Value& station, std::string episodeId,
                          std::string fileName);
    std::shared_ptr<av::PlayerItem> makeStreamItem(const std::string& url, unsigned type,
                                                   const std::string& subdomain);
    void observeItem(const std::shared_ptr<av::PlayerItem>& item);
    void removeObserverFromCurrentItem();
    void failPreparation(long long code);
    void failureLadder(const std::optional<foundation::Error>& error);
    void failedToPlayToEnd(const std::optional<foundation::Error>& error);
    void automaticRetry();
    void cancelPendingRestart();
    void giveUp();
    void playNow();
    void pauseNow();
    void stopNow();
    // `thenPlays`: the completion plays the engine (the engine may then start the sound of an
    // item that has not started yet as soon as it is ready).
    void seekTo(long long seconds, std::function<void(bool)> completion, bool thenPlays = false);
    void tick(double time);
    void restoreNow();
    void loadSpeed();
    void resetLastStreamingDate();
    void setLastStreamingDate();
    void noteStreaming();
    void onKeyValueChange(std::string_view keyPath, const void* object,
                          const foundation::Value& value);
    void onItemEnd(const foundation::Notification& notification);
    void onItemFailedToEnd(const foundation::Notification& notification);
    void onInterruption(const foundation::Notification& notification);
    void onRouteChange(const foundation::Notification& notification);

    bool isAutoRetry_ = false;
    // The stop of the current play was reported (a pause and the termination after it
    // report it once); a play clears it.
    bool stopReported_ = false;
    // Ends a load under way: the item is let go and "not playing" published.
    void stopLoading();
    float speed_ = 1.0f;
    double currentPlayTime_ = 0;
    double currentTotalTime_ = 0;
    foundation::Value station_;
    std::string currentSongTitle_, currentSongArtist_, currentSongAlbumName_;
    std::shared_ptr<av::PlayerItemMetadataOutput> metadataOutput_;
    std::optional<std::string> currentEpisodeId_;
    unsigned streamPlayingStatus_ = StreamIsNotPlaying;
    unsigned currentStationType_ = kTypeRadio;
    std::optional<std::string> currentStationSubdomain_;
    std::string currentStationName_;
    foundation::Value stationListName_, stationListPredicate_, stationListSortDescriptors_;
    foundation::Value lastEpisodeListName_, lastEpisodeListPredicate_,
        lastEpisodeListSortDescriptors_;
    std::string entityName_;
    std::vector<std::uint8_t> legacyImageData_;
    std::optional<std::vector<std::uint8_t>> currentSongArtwork_;
    std::shared_ptr<store::ManagedObject> stationMO_, episodeMO_;
    unsigned playState_ = PlayStateIdle;
    std::optional<std::set<std::string>> blockingRadios_;
    std::optional<std::uint64_t> timeObserverToken_;
    std::optional<std::string> currentStreamURL_;
    std::shared_ptr<services::UserActivity> activity_;
    // Bookkeeping of a switch that waits until its stream plays (or fails, or is paused),
    // so that it does not compete with the stream's start.
    std::vector<std::function<void()>> afterStart_;
    void runAfterStart();
    std::shared_ptr<foundation::Timer> slowNetworkWarningTimer_, analyticsPlayTimer_;
    int slowNetworkWarningCount_ = 0;
    bool isAutoRetryWithAudioStartTracking_ = false;
    bool isAutomaticRetryStart_ = false;
    std::optional<unsigned> lastStreamStatus_;
    std::optional<std::string> lastStreamStatusSubdomain_, lastStreamStatusEpisodeId_;
    long long lastStreamStatusStationType_ = -1;
    std::optional<long long> lastSavedProgressSecond_;
    int sameURLRetries_ = 0;
    bool resumeAfterInterruption_ = false;  // something played when the interruption came
    std::uint64_t playRequest_ = 0;         // bumped by play, pause, stop and failures
    std::shared_ptr<foundation::Timer> reconnectTimer_, retryTimer_;
    // Bumped by every preparation; late work checks it (read off the main thread too).
    std::atomic<std::uint64_t> generation_{0};
    // The current item's run is over (failed, or its live connection ended): playing again
    // needs a new item and a new connection.
    bool itemDied_ = false;
    // The current item is a reconnect's: its failure within the reconnect window is
    // followed by the next reconnect, not by the ladder's other steps.
    bool reconnecting_ = false;
    // The engine waits for data: the now-playing information shows rate 0.
    bool nowPlayingWaits_ = false;
    void pushNowPlayingRate();
    std::unique_ptr<av::Player> avPlayer_;
    std::function<void(av::Player*)> engineObserver_;
    std::shared_ptr<Observer> observer_;
};

}  // namespace tunora
