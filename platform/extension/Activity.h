#pragma once
// A live activity, started, updated and ended by the application and drawn by the widget
// process. Its attributes and content state are JSON objects (what the typed attributes
// of the application code to); both live in the app-group folder, so running activities
// survive a restart of either process. Requests are refused with an error when live
// activities are switched off (ActivityAuthorizationInfo) or the coded values are not
// JSON objects.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extension/ActivityContent.h"
#include "extension/ActivityState.h"
#include "foundation/Result.h"

namespace extension {

class Activity {
public:
    using Ptr = std::shared_ptr<Activity>;

    static foundation::Result<Ptr> request(std::string_view attributesType,
                                           const foundation::Value& attributes,
                                           const ActivityContent& content);
    // The activities of a type, oldest first, ended ones until they are dismissed.
    static std::vector<Ptr> activities(std::string_view attributesType);

    Activity(std::string id, std::string attributesType)
        : id_(std::move(id)), attributesType_(std::move(attributesType)) {}

    const std::string& id() const { return id_; }
    const std::string& attributesType() const { return attributesType_; }
    // Decoded from the stored JSON; an error when it is gone or does not decode.
    foundation::Result<foundation::Value> attributes() const;
    foundation::Result<ActivityContent> content() const;
    // dismissed once it is no longer listed.
    ActivityState activityState() const;

    // An error when the activity has ended or is gone, or the state is not a JSON object.
    foundation::Status update(const ActivityContent& content);
    foundation::Status end(const std::optional<ActivityContent>& content,
                           ActivityUIDismissalPolicy policy);

private:
    std::string id_;
    std::string attributesType_;
};

// Whether the user allows live activities (a setting kept with the activities).
class ActivityAuthorizationInfo {
public:
    bool areActivitiesEnabled() const;
    void setActivitiesEnabled(bool enabled);
};

}  // namespace extension
