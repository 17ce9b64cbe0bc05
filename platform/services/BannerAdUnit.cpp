/*
 * Holds a banner's bidding setup and answers each demand request without contacting a bidder.
 */
#include "services/BannerAdUnit.h"

#include "foundation/Dispatch.h"

namespace services {

BannerAdUnit::BannerAdUnit(std::string configId, double width, double height)
    : configId_(std::move(configId)), width_(width), height_(height) {}

void BannerAdUnit::enableOpenMeasurement() { parameters_ = BannerParameters{{SignalsApi::OMID_1}}; }

void BannerAdUnit::fetchDemand(std::function<void(ResultCode)> completion) {
    const ResultCode code =
        configId_.empty() ? ResultCode::PrebidInvalidConfigId : ResultCode::PrebidDemandNoBids;
    // Posted even though the result is known, so completion never runs inside fetchDemand; an
    // empty completion is allowed.
    foundation::dispatch::mainAsync([completion, code] {
        if (completion) completion(code);
    });
}

}  // namespace services
