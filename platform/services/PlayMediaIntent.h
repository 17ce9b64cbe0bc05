/*
 * Carries the settings of a play request as plain data. Empty optionals and the Unknown
 * enumerators mean that the caller made no choice, which stays distinct from an explicit false or
 * None.
 */
#pragma once
// "Play this": the intent donated after a play and suggested as upcoming media, with the
// values its callers set.
#include <optional>
#include <vector>

#include "services/MediaItem.h"

namespace services {

// None is an explicit request not to repeat; Unknown, the default in the intent, leaves repeating
// unstated.
enum class PlaybackRepeatMode : int { Unknown = 0, None = 1, All = 2, One = 3 };
enum class PlaybackQueueLocation : int { Unknown = 0, Now = 1, Next = 2, Later = 3 };
// Each option is a single bit, so they combine with or: SleepMusic with SleepPodcasts is 4 | 8 =
// 12.
enum ShortcutAvailabilityOptions : unsigned {
    ShortcutAvailabilityOptionSleepMindfulness = 1u << 0,
    ShortcutAvailabilityOptionSleepJournaling = 1u << 1,
    ShortcutAvailabilityOptionSleepMusic = 1u << 2,
    ShortcutAvailabilityOptionSleepPodcasts = 1u << 3,
    ShortcutAvailabilityOptionSleepReading = 1u << 4,
    ShortcutAvailabilityOptionWrapUpYourDay = 1u << 5,
    ShortcutAvailabilityOptionSleepYogaAndStretching = 1u << 6,
};

struct PlayMediaIntent {
    static constexpr const char* className = "INPlayMediaIntent";

    std::vector<MediaItem> mediaItems;
    std::optional<MediaItem> mediaContainer;
    std::optional<bool> playShuffled;
    PlaybackRepeatMode playbackRepeatMode = PlaybackRepeatMode::Unknown;
    std::optional<bool> resumePlayback;
    PlaybackQueueLocation playbackQueueLocation = PlaybackQueueLocation::Unknown;
    std::optional<double> playbackSpeed;
    // A set of ShortcutAvailabilityOptions bits; 0 selects none.
    unsigned shortcutAvailability = 0;
    std::string suggestedInvocationPhrase;
};

}  // namespace services
