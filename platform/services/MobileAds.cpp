/*
 * Creates the shared ad settings on first use and derives the ad server address.
 */
#include "services/MobileAds.h"

#include "services/internal/ServiceHTTP.h"

namespace services {

MobileAds& MobileAds::sharedInstance() {
    // Never deleted, so it stays usable during static destruction.
    static MobileAds* instance = new MobileAds;
    return *instance;
}

std::string MobileAds::serviceURL() const {
    if (!url_.empty()) return url_;
    const std::string base = internal::backendBaseURL();
    // Without a base the result is empty, not a bare "/ads".
    return base.empty() ? std::string() : base + "/ads";
}

}  // namespace services
