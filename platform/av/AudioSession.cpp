/*
 * Keeps the session's category, active flag and output route, and announces route changes and
 * interruptions through the notification centre. State changes at once, while the notification
 * goes through postOnMain and arrives later on the main run loop. An observer that asks the
 * session therefore sees the new state and finds the old outputs only in the notification's info.
 * Activation is a plain flag and announces nothing.
 */
#include "av/AudioSession.h"

#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"

namespace av {

namespace {
const foundation::Logger& audioSessionLog() {
    static const foundation::Logger log("tunora.av", "AudioSession");
    return log;
}

std::vector<AudioSession::PortDescription> defaultRoute() {
    return {{AudioSession::PortBuiltInSpeaker, "Speaker", "default"}};
}

// The sender is captured as a raw pointer, which stays valid until the block runs because the
// shared session is never deleted.
void postOnMain(std::string name, const void* sender, foundation::Value info) {
    foundation::dispatch::mainAsync([name = std::move(name), sender, info = std::move(info)] {
        foundation::NotificationCenter::defaultCenter().post(name, sender, info);
    });
}
}  // namespace

foundation::Value AudioSession::PortDescription::toValue() const {
    return foundation::Value::dictionary(
        {{"portType", portType}, {"portName", portName}, {"UID", UID}});
}

AudioSession& AudioSession::sharedInstance() {
    static AudioSession* session = new AudioSession();  // lives until exit
    return *session;
}

AudioSession::AudioSession() { resetForTesting(); }

// Assigns the fields directly, so a reset posts no notification. The constructor uses it too,
// which keeps the initial state and the reset state identical.
void AudioSession::resetForTesting() {
    category_ = CategorySoloAmbient;
    active_ = false;
    outputs_ = defaultRoute();
}

// An unknown category is refused before anything changes, and setting the current one again
// succeeds without a notification.
foundation::Status AudioSession::setCategory(std::string_view category) {
    if (category != CategoryAmbient && category != CategorySoloAmbient &&
        category != CategoryPlayback) {
        return foundation::Error{"NSOSStatusErrorDomain", -50,
                                 "Unknown audio session category " + std::string(category)};
    }
    if (category_ == category) return foundation::okStatus();
    category_ = std::string(category);
    audioSessionLog().debug("Category " + category_);
    // A category change leaves the outputs alone, so the current route also serves as the previous
    // one.
    postRouteChange(RouteChangeReason::CategoryChange, outputs_);
    return foundation::okStatus();
}

foundation::Status AudioSession::setActive(bool active) {
    active_ = active;
    return foundation::okStatus();
}

void AudioSession::postInterruptionBeganForTesting(bool wasSuspended) {
    auto info = foundation::Value::dictionary(
        {{InterruptionTypeKey, static_cast<int>(InterruptionType::Began)}});
    // The key is present only when true, so a reader must take its absence as false.
    if (wasSuspended) info.set(InterruptionWasSuspendedKey, true);
    postOnMain(InterruptionNotification, this, std::move(info));
}

void AudioSession::postInterruptionEndedForTesting(bool shouldResume) {
    postOnMain(InterruptionNotification, this,
               foundation::Value::dictionary(
                   {{InterruptionTypeKey, static_cast<int>(InterruptionType::Ended)},
                    {InterruptionOptionKey, shouldResume ? InterruptionOptionShouldResume : 0LL}}));
}

void AudioSession::postRouteChangeForTesting(RouteChangeReason reason,
                                             std::vector<PortDescription> newOutputs) {
    // The old outputs are moved out before the new ones go in. Switching from the speaker to
    // headphones thus reports the speaker as previous route while currentRouteOutputs() already
    // gives the headphones.
    auto previous = std::move(outputs_);
    outputs_ = std::move(newOutputs);
    postRouteChange(reason, previous);
}

void AudioSession::postRouteChange(RouteChangeReason reason,
                                   const std::vector<PortDescription>& previous) {
    foundation::Array outputs;
    for (const auto& p : previous) outputs.push_back(p.toValue());
    postOnMain(RouteChangeNotification, this,
               foundation::Value::dictionary({{RouteChangeReasonKey, static_cast<int>(reason)},
                                              {RouteChangePreviousRouteKey, std::move(outputs)}}));
}

}  // namespace av
