#pragma once
// The cast sender: follows the play and pause requests and, while a cast session is
// connecting or connected, loads the requested stream on the receiver. Local playback goes
// on; the device volume goes to 0 when a stream is handed to the receiver and back when the
// session ends. Main thread.
#include <memory>
#include <optional>
#include <string>

#include "foundation/Date.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Value.h"
#include "services/RemoteMediaClientListener.h"
#include "services/RequestDelegate.h"
#include "services/SessionManagerListener.h"

namespace services {
class CastContext;
}

namespace tunora {

class GoogleCastManager : public services::SessionManagerListener,
                          public services::RequestDelegate,
                          public services::RemoteMediaClientListener,
                          public std::enable_shared_from_this<GoogleCastManager> {
public:
    // Info.plist key of the receiver application's identifier.
    static constexpr const char* ReceiverApplicationIDKey = "CastReceiverApplicationID";

    // Created once with the four set-up steps.
    static GoogleCastManager& sharedInstance();
    static void setSharedInstanceForTesting(std::shared_ptr<GoogleCastManager> instance);
    // A manager without set-up (tests call setUp themselves).
    static std::shared_ptr<GoogleCastManager> create();

    GoogleCastManager();
    ~GoogleCastManager() override;
    GoogleCastManager(const GoogleCastManager&) = delete;
    GoogleCastManager& operator=(const GoogleCastManager&) = delete;

    // setupGoogleCastContext, ...Logging, ...Notifications, ...Appearance, in this order.
    void setUp();
    void setupGoogleCastContext();
    void setupGoogleCastLogging();
    void setupGoogleCastNotifications();
    void setupGoogleCastAppearance();

    // `play:` with the request's user info (a PlayInfo).
    void play(const foundation::Value& playInfo);
    // The toggle request: pauses a playing receiver, resumes a paused one, loads the item
    // when the receiver has nothing.
    void pause(const foundation::Value& playInfo = {});
    void loadStreamOnDevice();
    void castDeviceDidChange();
    void silenceDeviceVolume();
    void restoreDeviceVolume();
    // The cast buttons' tap action; the tap is counted by the analytics hub's own action.
    void reportCastButtonAnalytics() {}

    // Session-manager listener.
    void didStartCastSession(services::SessionManager&, services::CastSession&) override;
    void didEndSession(services::SessionManager&, services::Session&,
                       const std::optional<foundation::Error>&) override;

    const std::optional<std::string>& streamBestUrl() const { return streamBestUrl_; }
    const std::optional<std::string>& contentType() const { return contentType_; }
    const std::optional<std::string>& stationLogoUrl() const { return stationLogoUrl_; }
    const std::optional<std::string>& nowPlaying() const { return nowPlaying_; }
    const std::optional<std::string>& stationName() const { return stationName_; }
    const foundation::Value& stationStatus() const { return stationStatus_; }
    float volumeBeforeGoogleCast() const { return volumeBeforeGoogleCast_; }
    const std::optional<foundation::Date>& lastPodcastStartTime() const {
        return lastPodcastStartTime_;
    }
    bool isPodCast() const { return isPodCast_; }
    // Where the next load starts (seconds).
    double playPosition() const { return playPosition_; }

private:
    void playItem(const foundation::Value& playInfo, std::optional<double> position);
    static double storedEpisodePosition(const foundation::Value& playInfo);
    services::CastContext& context() const;

    std::optional<std::string> streamBestUrl_, contentType_, stationLogoUrl_, nowPlaying_,
        stationName_;
    foundation::Value stationStatus_;
    float volumeBeforeGoogleCast_ = 0;
    // The first load of a session saved the volume; later loads keep that value.
    bool volumeSavedThisSession_ = false;
    std::optional<foundation::Date> lastPodcastStartTime_;
    bool isPodCast_ = false;
    double playPosition_ = 0;
    std::vector<foundation::NotificationCenter::ObserverToken> tokens_;
};

}  // namespace tunora
