#pragma once
// The pre-roll gate: the one place that turns a play request (TNRPlayNotification,
// TNRPauseNotification) into playback, and that puts an audio pre-roll ad in front of a
// stream unless the listener's ad-free allowance covers the start. It drives the ad player
// of platform/services and starts the stream itself after the ad phase, exactly once.
// Main thread only.
#include <functional>
#include <memory>
#include <string_view>

#include "foundation/Value.h"
#include "services/PrerollStatusDelegate.h"

namespace foundation {
struct Notification;
class Timer;
}  // namespace foundation
namespace services {
class AdViewController;
}
namespace store {
class ManagedObject;
}

namespace tunora {

class PrerollManager : public services::PrerollStatusDelegate,
                       public std::enable_shared_from_this<PrerollManager> {
public:
    // Ad-free allowance and time-out keys (standard user defaults).
    static constexpr const char* RemainingAdFreeStreamStartsKey = "TNRRemainingAdFreeStreamStarts";
    static constexpr const char* RemainingAdFreeStreamingSecondsKey =
        "TNRRemainingAdFreeStreamingSeconds";
    static constexpr const char* StreamStartTimeKey = "TNRStreamStartTime";
    static constexpr const char* RecentPrerollTimeStampKey =
        "TNRRecentPrerollTimeStampWithoutSuccessfulStream";
    static constexpr const char* PrerollStartTimeoutKey = "TNRPrerollStartTimeout";

    // The gate of the running application (the root tab bar controller's `prerollManager`);
    // created on first use with the services' ad player, observing the request notifications.
    static PrerollManager& sharedInstance();
    static void setSharedInstanceForTesting(std::shared_ptr<PrerollManager> instance);
    // A gate driving `adPlayer`; call start() to observe the requests.
    static std::shared_ptr<PrerollManager> create(
        std::shared_ptr<services::AdViewController> adPlayer);

    PrerollManager();
    ~PrerollManager() override;
    PrerollManager(const PrerollManager&) = delete;
    PrerollManager& operator=(const PrerollManager&) = delete;

    // Observes the request notifications and becomes the ad player's status delegate.
    void start();

    // The app-wide flag that a pre-roll is on screen: set and cleared only by the gate;
    // while set, play requests, retries and remote commands are refused.
    static bool audioVideoDisplayRunning();

    bool noPrerollAd() const { return noPrerollAd_; }
    void setNoPrerollAd(bool value) { noPrerollAd_ = value; }
    const std::shared_ptr<services::AdViewController>& imaViewController() const {
        return adPlayer_;
    }
    bool hasRunningAdTimer() const;

    // Where a radio that cannot play is sent instead of the player (the tab bar
    // controller's alternative-stations sheet, installed by the root tab bar); a gate
    // without a tab bar (a playback test, a benchmark) only logs the request.
    using AlternativesHandler = std::function<void(std::shared_ptr<store::ManagedObject>)>;
    void setShowAlternativesHandler(AlternativesHandler handler);
    void showAlternativesForStation(std::shared_ptr<store::ManagedObject> station);
    // Shows the ad player over the full screen once it plays (installed by the root tab
    // bar, which presents it); a gate without a tab bar only logs it.
    void setPresentAdHandler(std::function<void()> handler);

    void handlePlay(const foundation::Notification& notification);
    void handlePause(const foundation::Notification& notification);
    void handleShowTimer(const foundation::Notification&) {}
    void handleShowAlarm(const foundation::Notification& notification);
    void handleApplicationDidBecomeActiveNotification(const foundation::Notification&) {}

    // services::PrerollStatusDelegate
    void handleAdStatus(unsigned status) override;
    void playAfterPreroll() override;

    void scheduleAdFor(const foundation::Value& station);
    void startAdTimeoutHandling();
    void adLoadingTimeout();

    // --- the ad-free allowance ---
    static void grantAdFreeBonusForPushUser();
    static void setNumberOfAdFreeStreamStartsToAtLeast(long long starts);
    static void setSecondsOfAdFreeStreamingToAtLeast(long long seconds);
    static void decreaseNumberOfFreeStreamStarts();
    static void startCountingFreeStreamingTime();
    static void stopCountingFreeStreamingTime();

private:
    void invalidateAdTimer();
    // Starts the stream once per ad phase.
    void startStreamAfterAd();

    bool noPrerollAd_ = false;
    bool streamStartedThisPhase_ = true;
    std::shared_ptr<services::AdViewController> adPlayer_;
    std::shared_ptr<foundation::Timer> adTimer_;
    AlternativesHandler alternatives_;
    std::function<void()> presentAd_;
    struct Observers;
    std::unique_ptr<Observers> observers_;
};

}  // namespace tunora
