#pragma once
// A donation to the system's suggestions: an intent and, optionally, its response. The
// donations are kept (newest last, at most 200) in the suggestions file under the data
// folder, so a test or the desktop can read what the application donated.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "services/PlayMediaIntent.h"
#include "services/PlayMediaIntentResponse.h"

namespace services {

class Interaction {
public:
    Interaction(PlayMediaIntent intent, std::optional<PlayMediaIntentResponse> response);

    const PlayMediaIntent& intent() const { return intent_; }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string id) { identifier_ = std::move(id); }
    const std::string& groupIdentifier() const { return groupIdentifier_; }
    void setGroupIdentifier(std::string id) { groupIdentifier_ = std::move(id); }
    foundation::Date dateInterval() const { return date_; }

    // The completion runs later, on a background queue; an error when the intent has no
    // media item or the file cannot be written.
    void donateInteractionWithCompletion(std::function<void(std::optional<foundation::Error>)> completion);

    static void deleteAllInteractionsWithCompletion(std::function<void(std::optional<foundation::Error>)> completion);
    static void deleteInteractionsWithIdentifiers(const std::vector<std::string>& identifiers,
                                                  std::function<void(std::optional<foundation::Error>)> completion);
    // What was donated, oldest first.
    static std::vector<Interaction> donatedInteractions();

private:
    PlayMediaIntent intent_;
    std::optional<PlayMediaIntentResponse> response_;
    std::string identifier_;
    std::string groupIdentifier_;
    foundation::Date date_;
};

}  // namespace services
