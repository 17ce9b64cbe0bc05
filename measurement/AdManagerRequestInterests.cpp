/*
 * Copies the analytics helper's selected interests into an ad request's custom targeting, and does
 * nothing when the request has no targeting or the helper's "interest" entry is not a string.
 */
#include "measurement/AdManagerRequestInterests.h"

#include "measurement/TNRAnalyticsHelper.h"
#include "services/AdManagerRequest.h"

namespace tunora::AdManagerRequestInterests {

void addSelectedInterestIdsToCustomTargeting(services::AdManagerRequest& request) {
    if (!request.customTargeting) return;
    const foundation::Value entry = TNRAnalyticsHelper::sharedInstance().selectedInterestsDict();
    const foundation::Value& interest = entry["interest"];
    if (!interest.isString()) return;
    request.customTargeting->try_emplace("interest", interest.string());
}

}  // namespace tunora::AdManagerRequestInterests
