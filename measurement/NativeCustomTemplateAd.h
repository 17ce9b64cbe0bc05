#pragma once
// A custom native ad as the ad loader delivers it: the store reads its text assets; the
// pages that show it record its impression and clicks (an ad that is not measured records
// nothing).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tunora {

class NativeCustomTemplateAd {
public:
    virtual ~NativeCustomTemplateAd() = default;
    // The text asset under the key; nothing when the ad has none.
    virtual std::optional<std::string> stringForKey(std::string_view key) const = 0;
    // The ad was shown (the ad server hears of it once per ad).
    virtual void recordImpression() {}
    // A click on the asset under the key; a custom click handler then takes over.
    virtual void performClickOnAssetWithKey(std::string_view /*key*/) {}
    virtual void setCustomClickHandler(std::function<void(const std::string& assetKey)>) {}
};

}  // namespace tunora
