#pragma once
// Something the user does that the system may offer again (search, handoff, prediction).
// The current one is kept in the suggestions file.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Value.h"
#include "services/SearchableItemAttributeSet.h"

namespace services {

class UserActivity : public std::enable_shared_from_this<UserActivity> {
public:
    explicit UserActivity(std::string_view activityType) : activityType_(activityType) {}

    const std::string& activityType() const { return activityType_; }
    std::string title;
    foundation::Value userInfo = foundation::Value::dictionary();
    std::string webpageURL;
    std::string suggestedInvocationPhrase;
    bool eligibleForSearch = false;
    bool eligibleForHandoff = true;
    bool eligibleForPublicIndexing = false;
    bool eligibleForPrediction = false;
    std::optional<SearchableItemAttributeSet> contentAttributeSet;

    void becomeCurrent();
    void resignCurrent();
    void invalidate() { resignCurrent(); }
    bool isCurrent() const;

    // The current activity as stored (also one made current by an earlier run).
    static std::shared_ptr<UserActivity> currentActivity();

private:
    std::string activityType_;
};

}  // namespace services
