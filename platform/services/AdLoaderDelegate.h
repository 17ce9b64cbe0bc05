#pragma once
// What an ad loader asks and tells while it loads custom native ads (main run loop).
#include <memory>
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace services {

class AdLoader;
class CustomNativeAd;

class AdLoaderDelegate {
public:
    virtual ~AdLoaderDelegate() = default;
    // The template (format) ids the loader may deliver.
    virtual std::vector<std::string> customNativeAdFormatIDsForAdLoader(AdLoader& loader) = 0;
    virtual void adLoaderDidReceiveCustomNativeAd(AdLoader& loader,
                                                  std::shared_ptr<CustomNativeAd> ad) = 0;
    virtual void adLoaderDidFailToReceiveAdWithError(AdLoader& loader,
                                                     const foundation::Error& error) = 0;
};

}  // namespace services
