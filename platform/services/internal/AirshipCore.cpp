/*
 * Keeps a messaging client in touch with its service: it obtains a channel, long-polls it for
 * deliveries and sends events and responses in its name. A successful registration starts the
 * first poll, and a good poll hands out its messages and starts the next, so delivery is a chain
 * of callbacks rather than a loop or a thread. The channel id is the state it all hangs on: polls,
 * uploads and responses need one, and a 404 to a poll clears it and leads back to registration.
 * Answers arrive on the main loop, where the callbacks change the flags and the id without a lock.
 */
#include "services/internal/AirshipCore.h"

#include <algorithm>

#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "services/Airship.h"
#include "services/internal/ServiceHTTP.h"

namespace services {
namespace internal {
const foundation::Logger& messagingLogger() {
    static const foundation::Logger log("com.tunora.services", "Messaging");
    return log;
}

// The holder is allocated once and not deleted, so no destructor runs for it at process exit. It
// is returned by reference so that a caller can install a client or reset it.
std::unique_ptr<AirshipCore>& currentAirshipCore() {
    static std::unique_ptr<AirshipCore>* core = new std::unique_ptr<AirshipCore>;
    return *core;
}

namespace {

const foundation::Logger& airshipCoreLog() { return messagingLogger(); }

}  // namespace

AirshipCore* airshipCore() { return currentAirshipCore().get(); }

// The parameter has been moved into the member, so the body must read `config` and not `c`. An
// address in the config wins over the backend's base address.
AirshipCore::AirshipCore(AirshipConfig c) : config(std::move(c)) {
    const std::string base = backendBaseURL();
    serviceURL = !config.serviceURL.empty() ? config.serviceURL
                 : base.empty()             ? std::string()
                                            : base + "/messaging";
    // The config only gives the starting set: enabled() reads this copy.
    features = config.enabledFeatures;
}

// Callbacks hold their own reference to the flag, so it outlives the client and can still be read
// afterwards.
AirshipCore::~AirshipCore() { *alive = false; }

void AirshipCore::registerChannelIfNeeded() {
    // One registration runs at a time and none while a channel exists, so a delayed retry may call
    // this without checking anything but `alive`. A retry that finds all features off ends here
    // and plans no other.
    if (landed || registering || !channelId.empty() || features == AirshipFeatureNone) return;
    registering = true;
    log.record("registerChannel");
    // The lambda needs its own copy of the pointer: reading the flag through `this` would touch a
    // client that may be gone.
    auto alive = this->alive;
    sendJSON("POST", serviceURL + "/channel",
             foundation::Value::dictionary({{"app_key", config.appKey}, {"platform", "linux"}}),
             config.requestTimeout, [this, alive](foundation::Result<ServiceAnswer> answer) {
                 if (!*alive) return;
                 // Cleared before the outcome is examined, otherwise the retry below would be
                 // turned away by the check at the top.
                 registering = false;
                 if (!answer || !answer->body["channel_id"].isString() ||
                     answer->body["channel_id"].string().empty()) {
                     const std::string why =
                         answer ? "answer without channel_id" : answer.error().description();
                     airshipCoreLog().error("Channel registration failed: " + why);
                     log.record("channelRegistrationFailed",
                                foundation::Value::dictionary({{"error", why}}));
                     // Each failure plans one more try after the same pause, with no limit on
                     // their number.
                     foundation::dispatch::mainAfter(config.pollRetryDelay, [this, alive] {
                         if (*alive) registerChannelIfNeeded();
                     });
                     return;
                 }
                 channelId = answer->body["channel_id"].string();
                 airshipCoreLog().info("Channel created: " + redactedIdentifier(channelId));
                 log.record("channelCreated", foundation::Value::dictionary(
                                                  {{"channel", redactedIdentifier(channelId)}}));
                 if (push.userPushNotificationsEnabled()) push.updateRegistration();
                 poll();
             });
}

void AirshipCore::poll() {
    // The flag keeps a single poll open for the client, whichever callback asks for the next.
    if (landed || polling || channelId.empty()) return;
    // Delivery carries pushes and in-app messages: without either feature nothing is fetched.
    if (!enabled(AirshipFeaturePush) && !enabled(AirshipFeatureInAppAutomation)) return;
    polling = true;
    // The config counts in seconds and the service is told milliseconds: 2.5 becomes 2500.
    const int waitMs = static_cast<int>(config.pollWait * 1000);
    const std::string url =
        makeURL(serviceURL, "/poll", {{"channel", channelId}, {"wait", std::to_string(waitMs)}});
    auto alive = this->alive;
    // The service may hold the request for the whole wait before it answers, so the time-out comes
    // on top of it: a wait of 30 s and a request time-out of 10 s give 40 s.
    sendJSON(
        "GET", url, std::nullopt, config.pollWait + config.requestTimeout,
        [this, alive](foundation::Result<ServiceAnswer> answer) {
            if (!*alive) return;
            polling = false;
            // Tested before the general failure below, which would keep polling with the same id.
            if (!answer && isNotFound(answer.error())) {
                // The service no longer knows the channel: polling it again is useless.
                // A new one is made at once, later ones with growing pauses.
                airshipCoreLog().info("Delivery channel unknown to the service; registering anew");
                log.record("channelUnknown", foundation::Value::dictionary(
                                                 {{"channel", redactedIdentifier(channelId)}}));
                // Must happen before registering, which does nothing while an id is set, and after
                // the log entry, which still shows the old one.
                channelId.clear();
                const int renewal = channelRenewals++;
                if (renewal == 0) {
                    registerChannelIfNeeded();
                } else {
                    // The pause doubles with each renewal up to ten minutes. With a retry delay of
                    // 5 s, renewal 1 waits 10 s, renewal 2 waits 20 s, and renewal 7 would wait
                    // 640 s but is held to 600. Capping the exponent at 10 keeps the shift within
                    // an int.
                    const double pause =
                        std::min(config.pollRetryDelay * double(1 << std::min(renewal, 10)), 600.0);
                    foundation::dispatch::mainAfter(pause, [this, alive] {
                        if (*alive) registerChannelIfNeeded();
                    });
                }
                return;
            }
            if (!answer || !answer->body["messages"].isArray()) {
                const std::string why =
                    answer ? "answer without messages" : answer.error().description();
                airshipCoreLog().info("Delivery poll failed: " + why);
                log.record("pollFailed", foundation::Value::dictionary({{"error", why}}));
                // Other failures say nothing against the channel, so it is kept and polled again
                // after the fixed delay.
                foundation::dispatch::mainAfter(config.pollRetryDelay, [this, alive] {
                    if (*alive) poll();
                });
                return;
            }
            // Only a good poll resets the count. A service that hands out channels and forgets
            // them before a poll succeeds therefore meets ever longer pauses, up to the cap.
            channelRenewals = 0;
            for (const auto& entry : answer->body["messages"].arrayValue()) handleDelivery(entry);
            poll();
        });
}

// A bad or unknown entry is logged and dropped by itself, and the rest of its batch is still
// handled.
void AirshipCore::handleDelivery(const foundation::Value& entry) {
    static int counter = 0;
    const std::string kind = entry["kind"].isString() ? entry["kind"].string().str() : "";
    if (kind == "push") {
        // The second argument is an id made up here, "push-1", then "push-2". The counter is
        // shared by the whole process and advances even for a payload that turns out malformed.
        auto notification =
            PushNotification::fromPayload(entry["payload"], "push-" + std::to_string(++counter));
        if (!notification) {
            log.record("malformedDelivery", foundation::Value::dictionary({{"kind", kind}}));
            return;
        }
        foundation::Value args =
            foundation::Value::dictionary({{"id", notification->identifier},
                                           {"category", notification->categoryIdentifier},
                                           {"silent", notification->isSilent}});
        // Polling also runs for in-app messages alone, so a push can arrive while its feature is
        // off.
        if (!enabled(AirshipFeaturePush)) {
            args.set("dropped", "push feature disabled");
            log.record("pushReceived", args);
            return;
        }
        auto handler = push.deliveryHandler();
        if (!handler) {
            args.set("dropped", "no delivery handler");
            log.record("pushReceived", args);
            airshipCoreLog().error("A push arrived but nothing delivers notifications");
            return;
        }
        log.record("pushReceived", args);
        if (notification->isSilent)
            handler->deliverBackgroundNotification(notification->userInfo);
        else
            handler->deliverNotification(*notification);
    } else if (kind == "in_app") {
        auto message = InAppMessage::fromJSON(entry["message"]);
        if (!message) {
            log.record("malformedDelivery",
                       foundation::Value::dictionary(
                           {{"kind", kind}, {"error", message.error().message}}));
            return;
        }
        inAppMessaging.enqueue(std::move(*message));
    } else {
        log.record("malformedDelivery", foundation::Value::dictionary({{"kind", kind}}));
    }
}

// A dropped event is logged with its reason and not queued for later. The feature may combine
// several bits, and then all of them must be enabled.
void AirshipCore::upload(std::string_view type, foundation::Value event, unsigned feature) {
    foundation::Value args = event;
    args.set("type", type);
    if (!enabled(feature) || channelId.empty()) {
        args.set("dropped", !enabled(feature) ? "feature disabled" : "no channel yet");
        log.record("upload", args);
        return;
    }
    // Logged before sending, so the entry shows an attempt and not an arrival.
    log.record("upload", args);
    event.set("type", type);
    foundation::Value body = foundation::Value::dictionary(
        {{"channel_id", channelId}, {"events", foundation::Value::array({event})}});
    // The callback captures nothing of the client, so it needs no `alive` check.
    sendJSON("POST", serviceURL + "/events", body, config.requestTimeout,
             [](foundation::Result<ServiceAnswer> answer) {
                 if (!answer)
                     airshipCoreLog().info("Upload failed: " + answer.error().description());
             });
}

void AirshipCore::sendResponse(const PushNotificationResponse& response) {
    foundation::Value args = foundation::Value::dictionary(
        {{"id", response.notification.identifier}, {"action", response.actionIdentifier}});
    if (!enabled(AirshipFeaturePush) || channelId.empty()) {
        args.set("dropped", "push feature disabled or no channel");
        log.record("response", args);
        return;
    }
    log.record("response", args);
    sendJSON(
        "POST", serviceURL + "/responses",
        foundation::Value::dictionary({{"channel_id", channelId},
                                       {"push_id", response.notification.identifier},
                                       {"action_identifier", response.actionIdentifier},
                                       {"category", response.notification.categoryIdentifier}}),
        config.requestTimeout, [](foundation::Result<ServiceAnswer> answer) {
            if (!answer)
                airshipCoreLog().info("Response report failed: " + answer.error().description());
        });
}

void AirshipCore::openDeepLink(const std::string& url) {
    log.record("deepLink", foundation::Value::dictionary({{"url", url}}));
    // The lock keeps the delegate alive during the call. If it is already gone, the link is only
    // logged.
    if (auto d = deepLinkDelegate.lock()) d->receivedDeepLink(url, [] {});
}

}  // namespace internal

}  // namespace services
