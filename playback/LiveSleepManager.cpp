/*
 * Shows the sleep timer's end as a live activity and keeps it current. Each change is turned into
 * content holding the station name and an absolute end time, then applied on one serial queue to
 * the activities the platform lists at that moment. Starting waits for the queue, while updating
 * and ending return at once. The manager has no record of its own of what is running.
 */
#include "playback/LiveSleepManager.h"

#include <mutex>
#include <string>

#include "extension/Activity.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "playback/SleepTimerAttributes.h"

namespace tunora {
namespace {
std::mutex gLiveSleepManagerMutex;
std::shared_ptr<LiveSleepManager> gLiveSleepManagerInstance;

const foundation::Logger& liveSleepManagerLog() {
    static const foundation::Logger l("de.tunora.tunora", "General");
    return l;
}

// Turns a duration into a fixed end: 900 seconds asked for at 22:00:00 gives 22:15:00. The name is
// copied into the state, so the caller's string_view need not outlive the call.
extension::ActivityContent contentFor(std::string_view stationName, std::int64_t seconds) {
    const SleepTimerAttributes::ContentState state{
        std::string(stationName),
        foundation::Clock::current().now().dateByAddingTimeInterval(static_cast<double>(seconds))};
    return {state.encode(), std::nullopt, 0};
}

// Activities whose attributes cannot be read or decoded count as foreign, so update and end pass
// them by; stopAllLiveCountdowns does not ask and ends them too.
bool isOurs(const extension::Activity& activity) {
    auto coded = activity.attributes();
    if (!coded.ok()) return false;
    auto attributes = SleepTimerAttributes::decode(coded.value());
    return attributes && attributes->name == SleepTimerAttributes::ActivityName;
}

// A failure is logged and not passed on, so the loops calling this go on to the next activity.
void endNow(extension::Activity& activity) {
    if (auto st = activity.end(std::nullopt, extension::ActivityUIDismissalPolicy::immediate());
        !st)
        liveSleepManagerLog().debug("Ending sleep timer activity failed: " + st.error().message);
}
}  // namespace

LiveSleepManager& LiveSleepManager::shared() {
    std::lock_guard<std::mutex> lock(gLiveSleepManagerMutex);
    if (!gLiveSleepManagerInstance)
        gLiveSleepManagerInstance = std::make_shared<LiveSleepManager>();
    return *gLiveSleepManagerInstance;
}

void LiveSleepManager::setSharedForTesting(std::shared_ptr<LiveSleepManager> instance) {
    std::lock_guard<std::mutex> lock(gLiveSleepManagerMutex);
    gLiveSleepManagerInstance = std::move(instance);
}

LiveSleepManager::LiveSleepManager()
    : queue_(std::make_unique<foundation::dispatch::SerialQueue>("de.tunora.liveSleepActivities")) {
}

LiveSleepManager::~LiveSleepManager() = default;

void LiveSleepManager::startLiveCountdownWithPlayable(std::string_view stationName,
                                                      std::int64_t seconds) {
    // Computed before waiting for the queue, so a backlog does not push the end time back.
    const auto content = contentFor(stationName, seconds);
    // Capturing by reference is sound because sync returns after the block has run. Calling this
    // from a block on the same queue would wait for itself.
    queue_->sync([&] {
        auto requested = extension::Activity::request(
            SleepTimerAttributes::TypeName, SleepTimerAttributes::make().encode(), content);
        if (!requested) liveSleepManagerLog().debug(requested.error().message);
    });
}

void LiveSleepManager::updateLiveCountdownWithPlayable(std::string_view stationName,
                                                       std::int64_t seconds) {
    // The end counts from the call, not from when the queue gets to it.
    queue_->async([content = contentFor(stationName, seconds)] {
        for (const auto& activity : extension::Activity::activities(SleepTimerAttributes::TypeName))
            if (isOurs(*activity)) (void)activity->update(content);
    });
}

void LiveSleepManager::endLiveCountdownWithPlayable(std::string_view) {
    queue_->async([] {
        for (const auto& activity : extension::Activity::activities(SleepTimerAttributes::TypeName))
            if (isOurs(*activity)) endNow(*activity);
    });
}

void LiveSleepManager::stopAllLiveCountdowns() {
    queue_->async([] {
        for (const auto& activity : extension::Activity::activities(SleepTimerAttributes::TypeName))
            endNow(*activity);
    });
}

void LiveSleepManager::waitForPendingChanges() {
    // On a serial queue an empty block runs after everything queued earlier, so its return marks
    // those changes as done. It must not be called from the queue itself.
    queue_->sync([] {});
}

}  // namespace tunora
