/*
 * Stores play-media donations as a list in the suggestions store and reads them back as
 * Interaction objects. Each change runs as a callback inside changeSuggestions(), whose status
 * becomes the optional error given to the completion. The store is changed before these methods
 * return; only the completion comes later.
 */
#include "services/Interaction.h"

#include <algorithm>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/UUID.h"
#include "services/internal/SuggestionStore.h"

namespace services {

using foundation::Error;
using foundation::Value;

namespace {

constexpr std::size_t kMaxDonations = 200;

// The completion may be empty, in which case the outcome is dropped.
void finish(std::function<void(std::optional<Error>)> completion, std::optional<Error> error) {
    if (completion) foundation::dispatch::globalAsync([completion, error] { completion(error); });
}

std::optional<Error> asError(const foundation::Status& st) {
    if (st) return std::nullopt;
    return st.error();
}

}  // namespace

Interaction::Interaction(PlayMediaIntent intent, std::optional<PlayMediaIntentResponse> response)
    : intent_(std::move(intent)),
      response_(std::move(response)),
      identifier_(foundation::UUID().UUIDString()),
      date_(foundation::Clock::current().now()) {}

void Interaction::donateInteractionWithCompletion(std::function<void(std::optional<Error>)> completion) {
    // A container without items is enough; only an intent with neither is refused, and then
    // nothing is written.
    if (intent_.mediaItems.empty() && !intent_.mediaContainer) {
        finish(completion, Error{"IntentsErrorDomain", 1901, "A play-media donation needs a media item"});
        return;
    }
    Value v = Value::dictionary({{"identifier", Value(identifier_)},
                                 {"groupIdentifier", Value(groupIdentifier_)},
                                 {"date", Value(date_)},
                                 {"intent", internal::encodeIntent(intent_)}});
    if (response_) v.set("responseCode", Value(static_cast<int>(response_->code)));
    auto st = internal::changeSuggestions([&](Value& s) {
        // A missing or wrongly typed list is replaced by an empty one, so the first donation needs
        // no set-up.
        Value list = s["donations"].isArray() ? s["donations"] : Value::array();
        list.append(v);
        auto& a = list.mutableArray();
        // The new entry goes on the end before trimming, so the oldest ones go: with 201 entries,
        // the range from begin to end minus 200 holds just the first.
        if (a.size() > kMaxDonations) a.erase(a.begin(), a.end() - kMaxDonations);
        s.set("donations", list);
    });
    finish(completion, asError(st));
}

void Interaction::deleteAllInteractionsWithCompletion(std::function<void(std::optional<Error>)> completion) {
    finish(completion, asError(internal::changeSuggestions([](Value& s) { s.set("donations", Value::array()); })));
}

void Interaction::deleteInteractionsWithIdentifiers(const std::vector<std::string>& ids,
                                                    std::function<void(std::optional<Error>)> completion) {
    auto st = internal::changeSuggestions([&](Value& s) {
        Value list = Value::array();
        for (const auto& d : s["donations"].arrayValue()) {
            // The list is rebuilt from the entries whose identifier is not in ids, so their order
            // stays the same and unknown identifiers have no effect.
            if (std::find(ids.begin(), ids.end(), d["identifier"].stringValue()) == ids.end()) list.append(d);
        }
        s.set("donations", list);
    });
    finish(completion, asError(st));
}

std::vector<Interaction> Interaction::donatedInteractions() {
    std::vector<Interaction> out;
    const Value stored = internal::loadSuggestions();
    for (const auto& d : stored["donations"].arrayValue()) {
        std::optional<PlayMediaIntentResponse> response;
        // The response code is stored only when there was a response, so a missing number reads
        // back as no response. Only the code is kept; the restored response has a null second
        // field.
        if (d["responseCode"].isNumber())
            response = PlayMediaIntentResponse{static_cast<PlayMediaIntentResponseCode>(d["responseCode"].integerValue()), nullptr};
        // The constructor gives a fresh identifier and the current time, so both must be
        // overwritten with the stored values; otherwise a later delete by identifier would not
        // match.
        Interaction i(internal::decodeIntent(d["intent"]), response);
        i.identifier_ = d["identifier"].stringValue();
        i.groupIdentifier_ = d["groupIdentifier"].stringValue();
        i.date_ = d["date"].date();
        out.push_back(std::move(i));
    }
    return out;
}

}  // namespace services
