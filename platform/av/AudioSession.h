#pragma once
// The process's audio session: category, activation, and the interruptions and route
// changes that the system reports, posted on the default notification centre on the main
// run loop. On Linux nothing interrupts a session; interruptions and route changes come
// from the post...ForTesting calls (and from whatever integration feeds them).
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "foundation/Value.h"

namespace av {

class AudioSession {
public:
    // Categories.
    static constexpr const char* CategoryAmbient = "AVAudioSessionCategoryAmbient";
    static constexpr const char* CategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
    static constexpr const char* CategoryPlayback = "AVAudioSessionCategoryPlayback";

    // Notifications (sender: the shared session) and their user-info keys.
    static constexpr const char* InterruptionNotification =
        "AVAudioSessionInterruptionNotification";
    static constexpr const char* InterruptionTypeKey = "AVAudioSessionInterruptionTypeKey";
    static constexpr const char* InterruptionOptionKey = "AVAudioSessionInterruptionOptionKey";
    static constexpr const char* InterruptionWasSuspendedKey =
        "AVAudioSessionInterruptionWasSuspendedKey";
    static constexpr const char* RouteChangeNotification = "AVAudioSessionRouteChangeNotification";
    static constexpr const char* RouteChangeReasonKey = "AVAudioSessionRouteChangeReasonKey";
    // An array of {"portType", "portName", "UID"} dictionaries: the outputs before the change.
    static constexpr const char* RouteChangePreviousRouteKey =
        "AVAudioSessionRouteChangePreviousRouteKey";

    enum class InterruptionType { Ended = 0, Began = 1 };
    static constexpr long long InterruptionOptionShouldResume = 1;
    enum class RouteChangeReason {
        Unknown = 0,
        NewDeviceAvailable = 1,
        OldDeviceUnavailable = 2,
        CategoryChange = 3,
        Override = 4,
    };

    // Port types.
    static constexpr const char* PortBuiltInSpeaker = "Speaker";
    static constexpr const char* PortHeadphones = "Headphones";
    static constexpr const char* PortBluetoothA2DP = "BluetoothA2DPOutput";
    static constexpr const char* PortAirPlay = "AirPlay";
    static constexpr const char* PortCarAudio = "CarAudio";
    static constexpr const char* PortHDMI = "HDMI";

    struct PortDescription {
        std::string portType;
        std::string portName;
        std::string UID;
        foundation::Value toValue() const;
    };

    static AudioSession& sharedInstance();

    const std::string& category() const { return category_; }
    // A different category reports a route change with reason CategoryChange.
    foundation::Status setCategory(std::string_view category);
    bool isActive() const { return active_; }
    foundation::Status setActive(bool active);
    // Outputs of the current route.
    const std::vector<PortDescription>& currentRouteOutputs() const { return outputs_; }

    // Reports an interruption as the system would (posted on the main run loop).
    void postInterruptionBeganForTesting(bool wasSuspended = false);
    void postInterruptionEndedForTesting(bool shouldResume);
    // Replaces the route and reports the change with the previous outputs.
    void postRouteChangeForTesting(RouteChangeReason reason,
                                   std::vector<PortDescription> newOutputs);
    // Back to the initial state (category solo ambient, inactive, the speaker route).
    void resetForTesting();

private:
    AudioSession();
    void postRouteChange(RouteChangeReason reason, const std::vector<PortDescription>& previous);
    std::string category_;
    bool active_ = false;
    std::vector<PortDescription> outputs_;
};

}  // namespace av
