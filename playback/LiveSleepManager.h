#pragma once
// Starts, updates and ends the sleep-timer live activities. It keeps no list of them: the
// platform's list of current activities is read each time. All changes run one after the
// other on one serial queue, so a start that follows a stop-all is never ended by it.
#include <cstdint>
#include <memory>
#include <string_view>

namespace foundation::dispatch {
class SerialQueue;
}

namespace tunora {

class LiveSleepManager {
public:
    static LiveSleepManager& shared();
    static void setSharedForTesting(std::shared_ptr<LiveSleepManager> instance);

    LiveSleepManager();
    virtual ~LiveSleepManager();
    LiveSleepManager(const LiveSleepManager&) = delete;
    LiveSleepManager& operator=(const LiveSleepManager&) = delete;

    // Requests a new activity counting down `seconds` from now; returns once it was asked
    // for (after the changes queued before it). A refusal is logged and otherwise ignored.
    virtual void startLiveCountdownWithPlayable(std::string_view stationName, std::int64_t seconds);
    // Queued: every activity of ours gets the new station and end.
    virtual void updateLiveCountdownWithPlayable(std::string_view stationName,
                                                 std::int64_t seconds);
    // Queued: ends every activity of ours at once (the name is not looked at).
    virtual void endLiveCountdownWithPlayable(std::string_view stationName);
    // Queued: ends every sleep-timer activity, whatever its name.
    virtual void stopAllLiveCountdowns();
    // Returns once the changes queued so far have run (termination and tests).
    void waitForPendingChanges();

private:
    std::unique_ptr<foundation::dispatch::SerialQueue> queue_;
};

}  // namespace tunora
