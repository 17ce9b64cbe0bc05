#pragma once
// What a card of the teaser carousel shows and what a tap on it does: the stage card of the
// podcast and ad-free teasers and the match card of the football teaser. The carousel calls
// these for each card it hands out and for each selection.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "football/MatchTiming.h"
#include "foundation/Date.h"
#include "foundation/Value.h"

namespace store {
class ManagedObject;
}

namespace tunora {

class BundesligaTeaserCell;
class Match;
class ModuleTracker;
class OnboardingCell;

class PodcastTeaserCards {
public:
    using ObjectPtr = std::shared_ptr<store::ManagedObject>;

    static constexpr const char* kTimeModusKey = MatchTiming::kTimeModusKey;
    static constexpr const char* kPlayListName = "Bundesliga";

    static bool isConferenceEntry(const Match& match);
    // Started, ended and live at the clock's now, as the match list's row decides it. A match
    // its station reports finished is no longer live; on test devices the time mode forces
    // the state.
    static MatchTiming bundesligaMatchTiming(const Match& match, const ObjectPtr& station);
    // "bundesliga-bg-conf", else "bundesliga-bg-" and ((row - 2) % 9) + 1.
    static std::string matchPatternName(long row, bool conference);

    // Stage card of a podcast item ("playableId", "headline", "text", "linkLabel") or an
    // ad-free station item ("id", "name", "description"; the button title from the
    // "AdfreeRadios" dictionary). `visibleItemCount` is how many cards the carousel shows.
    static void configureStageCell(OnboardingCell& cell, const foundation::Value& item, bool adfree,
                                   const foundation::Value& adfreeRadios, long visibleItemCount);
    // Match card of `match` at `row` of the padded list; `originalItems` are the unpadded
    // matches (the conference entry gathers the logos of those sharing its kick-off).
    static void configureMatchCell(BundesligaTeaserCell& cell, const Match& match, long row,
                                   const std::vector<Match>& originalItems);

    // Taps. A match card plays its match while it is live, else does nothing; an ad-free
    // card opens its station's page and plays it there; a podcast card opens its page.
    static bool didSelectMatch(const Match& match, const void* carousel);
    static void didSelectAdfreeStation(std::string_view podcastId,
                                       std::optional<std::string> listName,
                                       const ModuleTracker& carousel);
    static void didSelectPodcast(std::string_view podcastId);
};

}  // namespace tunora
