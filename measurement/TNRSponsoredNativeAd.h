#pragma once
// A sponsored (or partner) native ad as the catalogue and the list rows see it: its text
// assets by key, one impression however often its row comes on screen, and the click on an
// asset.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "measurement/NativeCustomTemplateAd.h"

namespace services {
class CustomNativeAd;
}

namespace tunora {

class TNRSponsoredNativeAd : public NativeCustomTemplateAd {
public:
    explicit TNRSponsoredNativeAd(std::shared_ptr<services::CustomNativeAd> ad);

    std::optional<std::string> stringForKey(std::string_view key) const override;
    // A row showing the ad reports it each time it appears; only an ad with a "Subdomain"
    // counts, and the ad server is pinged once per ad.
    void rowDidAppear();
    void recordImpression() override;
    void performClickOnAssetWithKey(std::string_view key) override;
    void setCustomClickHandler(std::function<void(const std::string& assetKey)> handler) override;
    const std::shared_ptr<services::CustomNativeAd>& customNativeAd() const { return ad_; }

private:
    std::shared_ptr<services::CustomNativeAd> ad_;
};

}  // namespace tunora
