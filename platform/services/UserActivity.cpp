/*
 * Saves an activity as the single current one in the suggestion store and rebuilds it from there.
 * becomeCurrent and currentActivity must agree on the keys, since one writes what the other reads.
 * Whether an activity is current is decided by comparing it with the stored copy, not by object
 * identity.
 */
#include "services/UserActivity.h"

#include "foundation/Log.h"
#include "services/internal/SuggestionStore.h"

namespace services {

using foundation::Value;

// Stores a snapshot that replaces whichever activity was current. Later changes to the fields
// reach the store only through another call.
void UserActivity::becomeCurrent() {
    Value v = Value::dictionary({{"activityType", Value(activityType_)},
                                 {"title", Value(title)},
                                 {"webpageURL", Value(webpageURL)},
                                 {"suggestedInvocationPhrase", Value(suggestedInvocationPhrase)},
                                 {"eligibleForSearch", Value(eligibleForSearch)},
                                 {"eligibleForHandoff", Value(eligibleForHandoff)},
                                 {"eligibleForPublicIndexing", Value(eligibleForPublicIndexing)},
                                 {"eligibleForPrediction", Value(eligibleForPrediction)}});
    // A nil userInfo is left out, and currentActivity gives it back as an empty dictionary.
    if (!userInfo.isNil()) v.set("userInfo", userInfo);
    if (contentAttributeSet) {
        v.set("contentAttributeSet",
              Value::dictionary({{"contentType", Value(contentAttributeSet->contentType)},
                                 {"title", Value(contentAttributeSet->title)},
                                 {"contentDescription", Value(contentAttributeSet->contentDescription)},
                                 {"thumbnailData", Value(contentAttributeSet->thumbnailData)}}));
    }
    auto st = internal::changeSuggestions([&](Value& s) { s.set("currentActivity", v); });
    if (!st) foundation::Logger("tunora.services", "Suggestions").error("Activity not saved: " + st.error().message);
}

void UserActivity::resignCurrent() {
    // Without this check, an activity that was replaced earlier would remove its successor from
    // the store.
    if (!isCurrent()) return;
    internal::changeSuggestions([](Value& s) { s.remove("currentActivity"); });
}

// Pointers would never match, because currentActivity builds a new object on each call. An
// activity stored with title "A" and then renamed "B" no longer counts as current until
// becomeCurrent runs again.
bool UserActivity::isCurrent() const {
    auto current = currentActivity();
    return current && current->activityType_ == activityType_ && current->title == title &&
           current->webpageURL == webpageURL;
}

std::shared_ptr<UserActivity> UserActivity::currentActivity() {
    const Value v = internal::loadSuggestions()["currentActivity"];
    // Nothing stored, or something other than a dictionary, means there is no current activity.
    if (!v.isDictionary()) return nullptr;
    auto a = std::make_shared<UserActivity>(v["activityType"].stringValue());
    a->title = v["title"].stringValue();
    a->userInfo = v["userInfo"].isDictionary() ? v["userInfo"] : Value::dictionary();
    a->webpageURL = v["webpageURL"].stringValue();
    a->suggestedInvocationPhrase = v["suggestedInvocationPhrase"].stringValue();
    a->eligibleForSearch = v["eligibleForSearch"].boolValue();
    a->eligibleForHandoff = v["eligibleForHandoff"].boolValue();
    a->eligibleForPublicIndexing = v["eligibleForPublicIndexing"].boolValue();
    a->eligibleForPrediction = v["eligibleForPrediction"].boolValue();
    // Without a stored dictionary the optional stays empty, which keeps "no attributes" distinct
    // from attributes with empty fields.
    if (v["contentAttributeSet"].isDictionary()) {
        const Value& c = v["contentAttributeSet"];
        // Passing the stored type explicitly bypasses the constructor's default, so an empty type
        // stays empty.
        SearchableItemAttributeSet set(c["contentType"].stringValue());
        set.title = c["title"].stringValue();
        set.contentDescription = c["contentDescription"].stringValue();
        set.thumbnailData = c["thumbnailData"].data();
        a->contentAttributeSet = set;
    }
    return a;
}

}  // namespace services
