/*
 * Reads and writes suggested intents and prediction modes in the shared suggestion store. The
 * manager keeps no copy, so its getters load the store on each call.
 */
#include "services/UpcomingMediaManager.h"

#include "foundation/Log.h"
#include "services/internal/SuggestionStore.h"

namespace services {

using foundation::Value;

namespace {

// The setters return nothing, so a failed write shows up only in the log.
void save(const std::function<void(Value&)>& change) {
    auto st = internal::changeSuggestions(change);
    if (!st) foundation::Logger("tunora.services", "Suggestions").error("Not saved: " + st.error().message);
}

}  // namespace

UpcomingMediaManager& UpcomingMediaManager::sharedManager() {
    static UpcomingMediaManager manager;
    return manager;
}

// An empty vector stores an empty list, which clears the earlier suggestions.
void UpcomingMediaManager::setSuggestedMediaIntents(const std::vector<PlayMediaIntent>& intents) {
    Value list = Value::array();
    for (const auto& i : intents) list.append(internal::encodeIntent(i));
    save([&](Value& s) { s.set("upcoming", list); });
}

void UpcomingMediaManager::setPredictionMode(UpcomingMediaPredictionMode mode, MediaItemType type) {
    save([&](Value& s) {
        // Starts from the stored modes so that other media types keep theirs; anything but a
        // dictionary is replaced. Mode 1 for a type numbered 2 adds the entry "2": 1.
        Value modes = s["predictionModes"].isDictionary() ? s["predictionModes"] : Value::dictionary();
        modes.set(std::to_string(static_cast<int>(type)), Value(static_cast<int>(mode)));
        s.set("predictionModes", modes);
    });
}

std::vector<PlayMediaIntent> UpcomingMediaManager::suggestedMediaIntents() const {
    std::vector<PlayMediaIntent> out;
    // The local keeps the loaded value alive while the loop walks its array.
    const Value stored = internal::loadSuggestions();
    for (const auto& i : stored["upcoming"].arrayValue()) out.push_back(internal::decodeIntent(i));
    return out;
}

UpcomingMediaPredictionMode UpcomingMediaManager::predictionModeForType(MediaItemType type) const {
    const Value stored = internal::loadSuggestions();
    // The key must be built exactly as in setPredictionMode, from the type's number in decimal.
    return static_cast<UpcomingMediaPredictionMode>(
        stored["predictionModes"][std::to_string(static_cast<int>(type))].integerValue());
}

}  // namespace services
