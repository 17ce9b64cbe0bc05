/*
 * Keeps live activities as records in a store, with their attributes and content state as JSON
 * text. An Activity object holds only an id and a type, so each read loads the store again and
 * looks the record up by id. Writes check and encode the JSON first and then edit the records
 * inside changeActivities, where the record is looked up afresh because it may have ended or gone
 * since. The on/off setting is part of the same store, so a request can test it in the same step
 * that adds the record.
 */
#include "extension/Activity.h"

#include "extension/internal/ActivityStore.h"
#include "foundation/Clock.h"
#include "foundation/FilePaths.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "foundation/UUID.h"

namespace extension {

using foundation::Error;
using foundation::Value;

namespace {

// Codes in this domain: 1 switched off, 2 a value that is not a JSON object, 3 stored text that
// does not decode, 4 a bad attributes type, 5 gone, 6 already ended.
constexpr const char* kDomain = "ActivityErrorDomain";
// Four hours in seconds, 14400: the latest dismissal that end() sets.
constexpr double kStandardDismissal = 4 * 3600;

const foundation::Logger& activityLog() {
    static const foundation::Logger log("tunora.extension", "Activity");
    return log;
}

// Being a dictionary is not enough: a value inside it may still be something JSON cannot carry, so
// both tests come before writing.
foundation::Result<std::string> code(const Value& v, const char* what) {
    if (!v.isDictionary() || !foundation::json::isValidJSONObject(v)) {
        return Error{kDomain, 2, std::string("Malformed activity ") + what + ": not a JSON object"};
    }
    return foundation::json::write(v);
}

foundation::Result<Value> decode(const std::string& text, const char* what) {
    auto v = foundation::json::parse(text);
    if (!v || !v->isDictionary()) {
        return Error{kDomain, 3, std::string("Malformed coded activity ") + what};
    }
    return v.value();
}

// Returns a copy, so the caller works on one consistent record even if the store changes
// meanwhile.
std::optional<internal::ActivityRecord> find(const std::string& id) {
    for (auto& r : internal::loadActivities().records) {
        if (r.id == id) return r;
    }
    return std::nullopt;
}

}  // namespace

foundation::Result<Activity::Ptr> Activity::request(std::string_view attributesType,
                                                     const Value& attributes,
                                                     const ActivityContent& content) {
    if (!foundation::paths::isPlainFileName(attributesType)) {
        return Error{kDomain, 4, "Malformed activity attributes type"};
    }
    // An early answer that saves the encoding; the test that decides is the one inside the change
    // below.
    if (!ActivityAuthorizationInfo().areActivitiesEnabled()) {
        activityLog().info("Activity refused: live activities are switched off");
        return Error{kDomain, 1, "Live activities are switched off"};
    }
    auto a = code(attributes, "attributes");
    if (!a) return a.error();
    auto s = code(content.state, "content state");
    if (!s) return s.error();
    internal::ActivityRecord r;
    r.id = foundation::UUID().UUIDString();
    r.attributesType = std::string(attributesType);
    r.attributesJSON = a.value();
    r.stateJSON = s.value();
    r.staleDate = content.staleDate;
    r.relevanceScore = content.relevanceScore;
    bool refused = false;
    auto st = internal::changeActivities([&](internal::ActivityStoreContents& c) {
        // The setting may have been switched off since the first look, so it is read again
        // together with the append.
        refused = !c.enabled;
        if (!refused) c.records.push_back(r);
    });
    // Tested before the status: a refusal adds no record, and the change itself may still report
    // success.
    if (refused) return Error{kDomain, 1, "Live activities are switched off"};
    if (!st) return st.error();
    return std::make_shared<Activity>(r.id, r.attributesType);
}

std::vector<Activity::Ptr> Activity::activities(std::string_view attributesType) {
    std::vector<Ptr> out;
    for (const auto& r : internal::loadActivities().records) {
        // A new object on each call, so two lists of the same activities are compared by id and
        // not by pointer.
        if (r.attributesType == attributesType) out.push_back(std::make_shared<Activity>(r.id, r.attributesType));
    }
    return out;
}

foundation::Result<Value> Activity::attributes() const {
    auto r = find(id_);
    if (!r) return Error{kDomain, 5, "Activity " + id_ + " is gone"};
    return decode(r->attributesJSON, "attributes");
}

foundation::Result<ActivityContent> Activity::content() const {
    auto r = find(id_);
    if (!r) return Error{kDomain, 5, "Activity " + id_ + " is gone"};
    auto state = decode(r->stateJSON, "content state");
    if (!state) return state.error();
    return ActivityContent{state.value(), r->staleDate, r->relevanceScore};
}

// Stale is worked out on reading and not written by update() or end(): with a stale date of 10:00
// the answer changes at 10:00 sharp. An ended activity stays ended whatever its stale date.
ActivityState Activity::activityState() const {
    auto r = find(id_);
    if (!r) return ActivityState::dismissed;
    if (r->state == ActivityState::active && r->staleDate &&
        *r->staleDate <= foundation::Clock::current().now())
        return ActivityState::stale;
    return r->state;
}

foundation::Status Activity::update(const ActivityContent& content) {
    auto s = code(content.state, "content state");
    if (!s) return s.error();
    std::optional<Error> error;
    auto st = internal::changeActivities([&](internal::ActivityStoreContents& c) {
        for (auto& r : c.records) {
            if (r.id != id_) continue;
            // Looks at the stored state, so an activity that reads as stale can still be updated,
            // and a later stale date makes it active again.
            if (r.state != ActivityState::active) {
                error = Error{kDomain, 6, "Activity " + id_ + " has ended"};
                return;
            }
            r.stateJSON = s.value();
            r.staleDate = content.staleDate;
            r.relevanceScore = content.relevanceScore;
            return;
        }
        error = Error{kDomain, 5, "Activity " + id_ + " is gone"};
    });
    if (error) return *error;
    return st;
}

foundation::Status Activity::end(const std::optional<ActivityContent>& content,
                                 ActivityUIDismissalPolicy policy) {
    // Encoded before the store is touched, so a malformed final state returns an error and leaves
    // the activity running.
    std::optional<std::string> state;
    if (content) {
        auto s = code(content->state, "content state");
        if (!s) return s.error();
        state = s.value();
    }
    const auto now = foundation::Clock::current().now();
    return internal::changeActivities([&](internal::ActivityStoreContents& c) {
        for (auto it = c.records.begin(); it != c.records.end(); ++it) {
            if (it->id != id_) continue;
            if (state) it->stateJSON = *state;
            it->state = ActivityState::ended;
            switch (policy.kind) {
                // Erasing invalidates the iterator, so the function returns at once.
                case ActivityUIDismissalPolicy::Kind::immediate: c.records.erase(it); return;
                case ActivityUIDismissalPolicy::Kind::after:
                    // The earlier of the two: a date one hour away is kept, one six hours away
                    // becomes four.
                    it->dismissAt = std::min(policy.date, now.dateByAddingTimeInterval(kStandardDismissal));
                    return;
                case ActivityUIDismissalPolicy::Kind::standard:
                    it->dismissAt = now.dateByAddingTimeInterval(kStandardDismissal);
                    return;
            }
        }
    });
}

bool ActivityAuthorizationInfo::areActivitiesEnabled() const {
    return internal::loadActivities().enabled;
}

// Has no result to return, so a failed save shows only in the log. Records already in the store
// stay as they are.
void ActivityAuthorizationInfo::setActivitiesEnabled(bool enabled) {
    auto st = internal::changeActivities([&](internal::ActivityStoreContents& c) { c.enabled = enabled; });
    if (!st) activityLog().error("Setting not saved: " + st.error().message);
}

}  // namespace extension
