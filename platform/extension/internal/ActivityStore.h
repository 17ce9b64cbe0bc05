#pragma once
// The live activities in the app-group folder (Activities/activities.plist). The
// application writes it; the widget process reads it. Attributes and content states are
// kept as the JSON text they were coded to.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "extension/ActivityState.h"
#include "foundation/Date.h"
#include "foundation/Result.h"

namespace extension::internal {

struct ActivityRecord {
    std::string id;
    std::string attributesType;
    std::string attributesJSON;
    std::string stateJSON;
    std::optional<foundation::Date> staleDate;
    double relevanceScore = 0;
    ActivityState state = ActivityState::active;
    std::optional<foundation::Date> dismissAt;  // ended ones leave the screen then
};

struct ActivityStoreContents {
    bool enabled = true;
    std::vector<ActivityRecord> records;
};

std::string activitiesFile();
// Dismissed ones (their dismissal date passed) are left out.
ActivityStoreContents loadActivities();
foundation::Status saveActivities(const ActivityStoreContents& contents);
// Runs `change` on the current contents and saves them, under a lock shared by the
// threads of this process and, through a file lock, with other writers.
foundation::Status changeActivities(const std::function<void(ActivityStoreContents&)>& change);

}  // namespace extension::internal
