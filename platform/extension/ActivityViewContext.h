#pragma once
// What a live-activity presentation is drawn from: the decoded attributes and content
// state of one activity.
#include <optional>
#include <string>

#include "extension/ActivityState.h"
#include "foundation/Value.h"

namespace extension {

struct ActivityViewContext {
    std::string activityID;
    foundation::Value attributes;
    foundation::Value state;
    ActivityState activityState = ActivityState::active;
    bool isStale = false;
};

}  // namespace extension
