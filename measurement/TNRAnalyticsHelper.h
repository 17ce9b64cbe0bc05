#pragma once
// The measurement hub: every screen, module, player, ad loader and push handler reports
// through it. It turns a report into analytics events and screen views, audience-measurement
// events, attribution events and push-provider attributes; owns the test-device predicates,
// the test-device logs, the spoken feedback for testers and the publisher-provided ad id.
// Callable from any thread.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"

namespace foundation {
class OperationQueue;
}
namespace av {
class SpeechSynthesizer;
}
namespace ui {
class ViewController;
}

namespace tunora {

class ModuleTracker;
class TNRDebugBadgeTarget;
class TNRAdjustDelegate;

class TNRAnalyticsHelper {
public:
    // How test mode is decided. Test mode is never inferred from other programs on the
    // machine: a test build (TUNORA_TEST_DEVICE_BUILD) or the start option "--test-device"
    // turns it on; tests pass it here.
    struct Options {
        std::optional<bool> testDevice;  // unset: build option or start option
        std::optional<bool> debugRun;    // unset: the build type
        // The bundle's "Adjust" dictionary; unset: the main bundle's information.
        std::optional<foundation::Value> adjustAppDict;
    };
    static constexpr const char* kTestDeviceStartOption = "--test-device";

    static TNRAnalyticsHelper& sharedInstance();
    static void setSharedInstanceForTesting(std::shared_ptr<TNRAnalyticsHelper> instance);

    TNRAnalyticsHelper();
    explicit TNRAnalyticsHelper(Options options);
    virtual ~TNRAnalyticsHelper();
    TNRAnalyticsHelper(const TNRAnalyticsHelper&) = delete;
    TNRAnalyticsHelper& operator=(const TNRAnalyticsHelper&) = delete;

    // --- predicates and test options ---
    virtual bool isTestDevice();
    virtual bool isDebugRun();
    virtual bool isDebugRunOrTestDevice();
    virtual bool isCallingAllStations();
    bool prerollCanPlayInBackground();
    bool cmpActive();
    // Whether the service behind a consent flag may reach out: with the platform in use (a
    // fresh install's default) only once an answer granted it.
    bool consentAllows(std::string_view flagKey);

    // --- state ---
    std::string usedAnalyticsModule() const;
    void setUsedAnalyticsModule(std::string_view module);
    std::string usedAnalyticsScreen() const;
    void setUsedAnalyticsScreen(std::string_view screen);
    foundation::OperationQueue& firebaseQueue();
    foundation::OperationQueue& ivwQueue();
    double screenTrackingDebouncingDelay() const;
    std::optional<std::string> lastScreenName() const;
    std::optional<std::string> lastItemId() const;
    std::optional<std::string> lastContentType() const;
    // The held onboarding events ({"name", "parameters"}), null once flushed.
    foundation::Value delayedOnboardingEvents() const;
    // The settings buttons that show the debug badge; held weakly.
    void addDebugBarButton(const std::shared_ptr<TNRDebugBadgeTarget>& button);
    std::size_t debugBarButtonCount() const;

    // --- screen tracking ---
    void setUsedModule(const ModuleTracker& module);
    std::optional<std::string> screenNameForModule(const ModuleTracker& module);
    // The nearest controller up the parent chain that names its analytics screen.
    static ui::ViewController* stackHolderForVC(ui::ViewController* controller);
    void logScreenViewForScreen(std::optional<std::string> name);
    // Main thread: debounced on the main run loop.
    void logScreenViewForScreen(std::optional<std::string> name, std::optional<std::string> itemId,
                                std::optional<std::string> contentType);
    // Main thread: drops the debounced screen view of `name` when it is not sent yet (its
    // screen was left within the delay and no other screen reported since).
    void withdrawPendingScreenView(const std::string& name);
    void logScreenViewOnForegrounding();
    void setAllScreenStatsToSearchInitial();
    void logIVWForScreen(std::optional<std::string> name);
    void logFirstTimeUserForced();

    // --- events (through the gate) ---
    virtual void logEventWithName(std::string_view name, const foundation::Value& parameters = {});
    void logStreamStartForStationId(std::optional<std::string> stationId, bool isPodcast,
                                    bool isPlayingDownload);
    void logStreamPauseForStationId(std::optional<std::string> stationId, bool isPodcast,
                                    bool isPlayingDownload, unsigned long long duration,
                                    long long progress);
    void logAudioStartWithParameters(const foundation::Value& parameters);
    void logAudioErrorWithParameters(const foundation::Value& parameters);
    void logUserPlaylistForEpisodeId(std::optional<std::string> episodeId, bool isAdded);
    void logBookmarkForStationId(std::optional<std::string> stationId, bool isPodcast,
                                 bool isAdded);
    void logSubscribePushForStationId(std::optional<std::string> stationId, bool isPodcast,
                                      bool isAdded);
    void logDownloadForEpisodeId(std::string_view episodeId, bool isAdded);
    virtual void logDownloadForEpisodeId(std::string_view episodeId, bool isAdded, bool isManual);
    void logActionOnSponsoredItemId(std::optional<std::string> itemId,
                                    std::optional<std::string> contentType);
    void logShareForStreamId(std::optional<std::string> streamId, long long streamType);
    void logSettingForStreamId(std::optional<std::string> streamId, long long streamType,
                               std::optional<std::string> settingName,
                               std::optional<std::string> settingValue);
    void logSettingName(std::optional<std::string> settingName);
    void logTapButtonName(std::optional<std::string> buttonName);
    void logTapButtonName(std::optional<std::string> buttonName, std::string_view userAction,
                          std::string_view screenName);
    void logTouchOnGoogleCastButton();
    void logTouchOnAirPlayButton();
    void logGoogleCastConnected();
    void logAirPlayConnected();
    void logGoogleCastStreaming();
    void logAirPlayStreaming();
    void pushSearchEvent(std::optional<std::string> term, long long segment);
    void pushSearchPositiveEventForTerm(std::optional<std::string> term,
                                        std::optional<std::string> userAction,
                                        std::string_view screenName);
    void logCampaignDetailsForMedium(std::optional<std::string> medium,
                                     std::optional<std::string> campaign,
                                     std::optional<std::string> source,
                                     std::optional<std::string> term,
                                     std::optional<std::string> content);
    void logPrerollPlay();
    void logPrerollKilledBy(std::optional<std::string> killedBy);
    // Module events: "module_play" with an item, "module_action" without.
    void logPlayForModule(const ModuleTracker& module, std::optional<std::string> stationId,
                          bool isPodcast);
    void logActionForModule(const ModuleTracker& module);
    void logPlayForModuleSystemName(std::optional<std::string> systemName,
                                    std::optional<std::string> stationId, bool isPodcast);
    void logActionForModuleSystemName(std::optional<std::string> systemName);
    void logActionForModuleListType(long long listType, long long contentType,
                                    std::optional<std::string> systemName);
    void logModuleEventWithName(std::string_view name, long long listType, long long contentType,
                                std::optional<std::string> systemName);
    void logModuleEventWithName(std::string_view name, long long listType, long long contentType,
                                std::optional<std::string> systemName,
                                std::optional<std::string> stationId, bool isPodcast);
    void logModuleEventWithName(std::string_view name, long long listType, long long contentType,
                                bool isLongVersion, std::optional<std::string> systemName,
                                std::optional<std::string> stationId, bool isPodcast);
    static std::optional<std::string> trackingNameForModuleListType(
        long long listType, long long contentType, bool isLongVersion,
        std::optional<std::string> systemName);
    void saveOnboardingEventWithName(std::string_view name, const foundation::Value& parameters);
    void sendDelayedOnboardingEvents();
    // Without "module_id"; strings longer than 100 characters cut to their first 100.
    static foundation::Value optimiseEventName(std::string_view name,
                                               const foundation::Value& parameters);

    // --- audience measurement ---
    // With the consent platform active the sessions start once the listener's answer allows
    // audience measurement; events reported meanwhile wait in the clients.
    void configureIVW();
    void configureIVWNewGeneration();
    // Applies the consent answer: starts the sessions when allowed, else drops what waits.
    void applyIVWConsent();
    // Passes the events reported before the first answer through the event gate again.
    void applyEventConsent();
    static constexpr std::size_t kMaxEventsAwaitingConsent = 200;
    // The platform is inactive, or an answer was mapped to the consent flags.
    bool consentAnswerKnown();
    void pushToIVWIfPermittedViewAppearedEventWithCategory(std::optional<std::string> name);
    void pushToIVWIfPermittedAudioPlayEvent();
    // Built on first use; read on the measurement queue.
    foundation::Value ivwAnalyticsMappings();

    // --- attribution ---
    void startAdjustOnce();
    void configureAdjustWithAdjustDelegate(std::shared_ptr<TNRAdjustDelegate> delegate);
    void configureAdjustThirdPartySharing();
    // The push token stored by the token callback, given to the started client.
    void sendStoredPushTokenToAdjust();
    // The "Adjust" dictionary of the bundle's information (empty when absent or malformed).
    foundation::Value adjustAppDict();
    void trackAdjustEventAudioStart();
    void trackAdjustEventAudioStartStation();
    void trackAdjustEventAudioStartPodcast();
    void trackAdjustEventWithToken(std::string_view token);
    std::shared_ptr<TNRAdjustDelegate> adjustDelegate();

    // --- push provider ---
    virtual void trackAirshipNumber(long long number, std::string_view attribute);
    virtual void trackAirshipString(std::string_view value, std::string_view attribute);
    void trackAirshipUserInterests();
    std::vector<std::string> selectedInterestsArray();
    virtual foundation::Value selectedInterestsDict();

    // --- test-device diagnostics ---
    void logTrackedFirebaseEventName(std::string_view name, const foundation::Value& parameters);
    void logTrackedIVW(std::optional<std::string> ivwSystem, std::optional<std::string> ivwCode,
                       std::optional<std::string> eventType);
    void logRequestedIVWDetails(const foundation::Value& details);
    void logRequestedAdTag(std::optional<std::string> adTag, std::optional<std::string> adType,
                           std::optional<std::string> screenName);
    void logRequestedAdDetails(const foundation::Value& details);
    void logRequestedBannerAdTag(std::optional<std::string> adTag,
                                 std::optional<std::string> screenName);
    void logRequestedPartnerAdTag(std::optional<std::string> adTag,
                                  std::optional<std::string> screenName);
    void logRequestedSponsoredAdTag(std::optional<std::string> adTag,
                                    std::optional<std::string> screenName);
    void logRequestedPrerollAdTag(std::optional<std::string> adTag,
                                  std::optional<std::string> screenName);
    void logRequestedInterstitialAdTag(std::optional<std::string> adTag,
                                       std::optional<std::string> screenName);
    void logRequestedPrebidConfigId(std::optional<std::string> configId,
                                    std::optional<std::string> adunitId,
                                    std::optional<std::string> width,
                                    std::optional<std::string> height,
                                    std::optional<std::string> screenName,
                                    std::optional<std::string> result);
    void logFailedBannerAdUnitID(std::optional<std::string> adUnitId,
                                 std::optional<std::string> screenName);
    void logPrerollErrorCode(long long code, long long type, std::optional<std::string> message,
                             std::optional<std::string> creativeId, std::optional<std::string> adId,
                             std::optional<std::string> traffickingParameters,
                             std::optional<std::string> adSystem);
    void logServerProblemType(std::optional<std::string> problemType,
                              std::optional<std::string> description,
                              std::optional<std::string> url);
    void logServerProblemDetails(const foundation::Value& details);
    virtual void logServerDuplicatesInSearchPagingDescription(std::string_view description,
                                                              std::string_view url);
    virtual void logServerImageOver1MBDescription(std::string_view description,
                                                  std::string_view url);
    virtual void logServerImageOver100KBDescription(std::string_view description,
                                                    std::string_view url);
    virtual void logServerCountProblemDescription(std::string_view description,
                                                  std::string_view url);
    virtual void logServerAttributeMissingDescription(std::string_view description,
                                                      std::string_view url);
    void increaseDebugBadgeCount();
    void resetTestDeviceTrackingLogs();

    // --- publisher-provided ad id, forwarding, feedback ---
    // Created once per installation; rotated after a confirmed deletion.
    std::string ppid();
    // Asks the ad server to delete the id's data; the answer is shown as a toast.
    void deletePPID();
    void requestConsentIfCmpActive();
    void updateFirebaseUserProperties();
    // On a test device, and when `regardPreference` names a key, only while it is YES.
    virtual void speak(std::string_view text, bool forceEnglish,
                       std::optional<std::string_view> regardPreference);
    void debugSpeakEvent(std::string_view name, const foundation::Value& parameters);
    // The process-wide synthesiser (created on first use).
    av::SpeechSynthesizer& speechSynthesizer();

    // The data-deletion endpoint: user default "TNRDataDeletionURL", else the backend of
    // $TUNORA_BACKEND_URL followed by "/user_data_deletion".
    static std::string dataDeletionURL();

protected:
    // What the player reports of its current item; read for stream events.
    virtual std::string currentStreamURL();
    virtual std::optional<std::string> currentEpisodeId();
    virtual std::optional<std::string> currentEpisodeTitle();

private:
    struct State;
    void logDirectEvent(std::string_view name, const foundation::Value& parameters);
    void scheduleScreenView(foundation::Value parameters);
    void appendRecord(std::string_view key, std::string_view groupKey, foundation::Value record);
    void sendPushProviderListenEvent(bool isPodcast);

    Options options_;
    std::unique_ptr<State> state_;
};

}  // namespace tunora
