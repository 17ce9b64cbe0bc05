#pragma once
// The ad server client's shared settings: where the ad server is, the request time-out and
// the audio manager. Errors of ad requests carry the domain and codes below.
#include <string>

#include "services/AudioVideoManager.h"

namespace services {

inline constexpr const char* AdErrorDomain = "com.tunora.ads";
enum AdErrorCode : long long {
    AdErrorInvalidRequest = 0,
    AdErrorNoFill = 1,
    AdErrorNetworkError = 2,
    AdErrorServerError = 3,
    AdErrorInternalError = 4,
    AdErrorTimeout = 5,
};

class MobileAds {
public:
    static MobileAds& sharedInstance();

    AudioVideoManager& audioVideoManager() { return audio_; }

    // The ad server; empty means $TUNORA_BACKEND_URL + "/ads".
    std::string serviceURL() const;
    void setServiceURL(std::string url) { url_ = std::move(url); }
    double requestTimeout() const { return timeout_; }
    void setRequestTimeout(double seconds) { timeout_ = seconds; }

private:
    AudioVideoManager audio_;
    std::string url_;
    double timeout_ = 30;
};

}  // namespace services
