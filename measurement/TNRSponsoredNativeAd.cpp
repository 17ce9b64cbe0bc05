/*
 * Wraps a custom native ad and forwards asset reads, impressions and clicks to it. The ad may be
 * null: reads then give nullopt and the other calls do nothing.
 */
#include "measurement/TNRSponsoredNativeAd.h"

#include "services/CustomNativeAd.h"

namespace tunora {

TNRSponsoredNativeAd::TNRSponsoredNativeAd(std::shared_ptr<services::CustomNativeAd> ad)
    : ad_(std::move(ad)) {}

std::optional<std::string> TNRSponsoredNativeAd::stringForKey(std::string_view key) const {
    return ad_ ? ad_->stringForKey(key) : std::nullopt;
}

// Forwards on each appearance and keeps no count itself; recordImpression skips the "Subdomain"
// check.
void TNRSponsoredNativeAd::rowDidAppear() {
    if (ad_ && ad_->stringForKey("Subdomain")) ad_->recordImpression();
}

void TNRSponsoredNativeAd::recordImpression() {
    if (ad_) ad_->recordImpression();
}

void TNRSponsoredNativeAd::setCustomClickHandler(
    std::function<void(const std::string& assetKey)> handler) {
    if (ad_) ad_->setCustomClickHandler(std::move(handler));
}

void TNRSponsoredNativeAd::performClickOnAssetWithKey(std::string_view key) {
    if (ad_) ad_->performClickOnAssetWithKey(key);
}

}  // namespace tunora
