#pragma once
// Kick-off alerts of football matches: the listener's per-match flag and the one pending
// local notification that goes with it, ten minutes before kick-off.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Date.h"

namespace tunora {

class MatchAlerts {
public:
    // All flags live in one dictionary, so that a match id can never overwrite a setting.
    static constexpr const char* kFlagsKey = "TNRBundesligaMatchAlerts";
    static constexpr const char* kCategory = "LISTEN_TO_STATION_CATEGORY";
    static constexpr const char* kTitle = "1. Bundesliga";
    static constexpr const char* kCoverImage = "Match-Cover";
    static constexpr const char* kTimeModusKey = "BundesligaTimeModus";
    static constexpr const char* kTimeModusBefore = "BundesligaTimeModusBefore";
    static constexpr double kLeadSeconds = 10 * 60;
    static constexpr double kBeforeModeSeconds = 15;

    static void setSubscriptionOnForMatchId(std::string_view matchId);
    static void setSubscriptionOffForMatchId(std::string_view matchId);
    static bool subscriptionActiveForMatchId(std::string_view matchId);

    // When the alert of a kick-off fires: ten minutes before it, at once when that has
    // passed but the kick-off has not, none when the match has started.
    static std::optional<foundation::Date> triggerDate(foundation::Date kickOff,
                                                       foundation::Date now, bool beforeMode);

    // Schedules the alert of the match station `matchId` (looked up, never created). When
    // nothing will fire (no such station, no kick-off ahead, permission refused) the flag
    // is turned off. `done` runs on main with whether an alert is pending.
    static void scheduleBundesligaNotification(std::string matchId,
                                               std::function<void(bool)> done = {});
    static void cancelPendingBundesligaNotification(std::string_view matchId);
    // After an ingest (main thread): pending alerts follow moved kick-offs; those of matches
    // that are gone are dropped and their flags turned off.
    static void rescheduleAfterIngest();
};

}  // namespace tunora
