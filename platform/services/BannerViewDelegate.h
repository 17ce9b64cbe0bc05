#pragma once
// What a banner view tells while it loads (main run loop).
#include "foundation/Result.h"

namespace services {

class AdManagerBannerView;

class BannerViewDelegate {
public:
    virtual ~BannerViewDelegate() = default;
    virtual void bannerViewDidReceiveAd(AdManagerBannerView& /*bannerView*/) {}
    virtual void bannerViewDidFailToReceiveAdWithError(AdManagerBannerView& /*bannerView*/,
                                                       const foundation::Error& /*error*/) {}
    virtual void bannerViewDidRecordImpression(AdManagerBannerView& /*bannerView*/) {}
};

}  // namespace services
