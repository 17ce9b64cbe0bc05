#pragma once
// The listener's interests as ad targeting: the ids chosen in onboarding go into a
// request's custom targeting under "interest".
namespace services {
struct AdManagerRequest;
}

namespace tunora::AdManagerRequestInterests {

// Adds "interest" (the selected ids joined by ",") to a request that already carries
// custom targeting; an "interest" entry already there keeps its value. A request without
// custom targeting, or no selected interests, leaves the request unchanged.
void addSelectedInterestIdsToCustomTargeting(services::AdManagerRequest& request);

}  // namespace tunora::AdManagerRequestInterests
