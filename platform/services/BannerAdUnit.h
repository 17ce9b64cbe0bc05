#pragma once
// The header-bidding banner unit: its configuration id and size, and the banner parameters
// it declares to bidders. No bidding exchange runs here: demand always comes back empty,
// so the ad server request goes out unchanged.
#include <functional>
#include <string>
#include <vector>

namespace services {

// OpenRTB API frameworks a banner may support.
enum class SignalsApi : int {
    VPAID_1 = 1,
    VPAID_2 = 2,
    MRAID_1 = 3,
    ORMMA = 4,
    MRAID_2 = 5,
    MRAID_3 = 6,
    OMID_1 = 7
};

struct BannerParameters {
    std::vector<SignalsApi> api;
};

enum class ResultCode {
    PrebidDemandFetchSuccess = 0,
    PrebidDemandNoBids = 1,
    PrebidInvalidConfigId = 2
};

class BannerAdUnit {
public:
    BannerAdUnit(std::string configId, double width, double height);
    const std::string& configId() const { return configId_; }
    double width() const { return width_; }
    double height() const { return height_; }
    const BannerParameters& bannerParameters() const { return parameters_; }
    void setBannerParameters(BannerParameters parameters) { parameters_ = std::move(parameters); }
    // Declares support of the Open Measurement interface: OMID-1 as the only framework.
    void enableOpenMeasurement();
    // Completes on the main run loop: no bids (or an invalid configuration id).
    void fetchDemand(std::function<void(ResultCode)> completion);

private:
    std::string configId_;
    double width_, height_;
    BannerParameters parameters_;
};

}  // namespace services
