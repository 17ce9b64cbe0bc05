#pragma once
// The upcoming-media list the system suggests, and how it predicts per media type.
#include <map>
#include <vector>

#include "services/PlayMediaIntent.h"

namespace services {

enum class UpcomingMediaPredictionMode : int { Default = 0, OnlyPredictSuggestedIntents = 1 };

class UpcomingMediaManager {
public:
    static UpcomingMediaManager& sharedManager();

    // Replaces the earlier list.
    void setSuggestedMediaIntents(const std::vector<PlayMediaIntent>& intents);
    void setPredictionMode(UpcomingMediaPredictionMode mode, MediaItemType type);

    std::vector<PlayMediaIntent> suggestedMediaIntents() const;
    UpcomingMediaPredictionMode predictionModeForType(MediaItemType type) const;
};

}  // namespace services
