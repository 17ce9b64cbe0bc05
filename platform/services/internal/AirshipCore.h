#pragma once
// The messaging client's shared state and its traffic with the service: the channel, the
// delivery long-poll and the uploads. Every upload checks its feature first.
#include <atomic>
#include <memory>
#include <string>

#include "foundation/Log.h"
#include "foundation/Value.h"
#include "services/AirshipConfig.h"
#include "services/CallLog.h"
#include "services/Channel.h"
#include "services/DeepLinkDelegate.h"
#include "services/InAppMessaging.h"
#include "services/PrivacyManager.h"
#include "services/Push.h"

namespace services::internal {

class AirshipCore {
public:
    explicit AirshipCore(AirshipConfig config);
    ~AirshipCore();

    AirshipConfig config;
    std::string serviceURL;
    std::string channelId;
    unsigned features = AirshipFeatureNone;
    bool registering = false;
    bool polling = false;
    bool landed = false;
    // Channels created anew after the service forgot ours, since the last good poll.
    int channelRenewals = 0;
    // Shared with callbacks in flight, so a landed client ignores late answers.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    CallLog log;
    std::weak_ptr<DeepLinkDelegate> deepLinkDelegate;

    Push push{*this};
    Channel channel{*this};
    PrivacyManager privacyManager{*this};
    InAppMessaging inAppMessaging{*this};

    bool enabled(unsigned feature) const { return (features & feature) == feature; }
    // Creates the channel once any feature is enabled, then starts delivery.
    void registerChannelIfNeeded();
    // One upload to the events endpoint; dropped (and logged as such) without the feature
    // or before the channel exists.
    void upload(std::string_view type, foundation::Value event, unsigned feature);
    void sendResponse(const PushNotificationResponse& response);
    void openDeepLink(const std::string& url);

private:
    void poll();
    void handleDelivery(const foundation::Value& entry);
};

// The client after take-off, or null.
AirshipCore* airshipCore();
std::unique_ptr<AirshipCore>& currentAirshipCore();
const foundation::Logger& messagingLogger();

}  // namespace services::internal
