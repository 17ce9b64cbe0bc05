#pragma once
// The answer to a play-media intent, with the platform's codes (4 = success).
#include <memory>

namespace services {

class UserActivity;

enum class PlayMediaIntentResponseCode : int {
    Unspecified = 0,
    Ready = 1,
    ContinueInApp = 2,
    InProgress = 3,
    Success = 4,
    HandleInApp = 5,
    Failure = 6,
    FailureRequiringAppLaunch = 7,
    FailureUnknownMediaType = 8,
    FailureNoUnplayedItems = 9,
    FailureRestrictedContent = 10,
    FailureMaxStreamLimitReached = 11,
};

struct PlayMediaIntentResponse {
    PlayMediaIntentResponseCode code = PlayMediaIntentResponseCode::Unspecified;
    std::shared_ptr<UserActivity> userActivity;
};

}  // namespace services
