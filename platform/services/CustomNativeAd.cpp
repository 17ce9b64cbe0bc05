/*
 * Holds the assets of one loaded ad and reports its impression and clicks. Lookups only read the
 * two asset maps. Recording an impression or a click writes to the call log first and then pings
 * the matching address if there is one. Ping results are only logged, so a failed ping changes
 * nothing in the ad.
 */
#include "services/CustomNativeAd.h"

#include "foundation/Log.h"
#include "services/MobileAds.h"
#include "services/internal/ServiceHTTP.h"

namespace services {

namespace {
const foundation::Logger& customNativeAdLog() {
    static const foundation::Logger log("com.tunora.services", "Ads");
    return log;
}
}  // namespace

CustomNativeAd::CustomNativeAd(std::string formatID, std::string adUnitID,
                               std::map<std::string, std::string> texts,
                               std::map<std::string, ui::Image::Ptr> images,
                               std::string impressionURL, std::string clickURL)
    : formatID_(std::move(formatID)),
      adUnitID_(std::move(adUnitID)),
      texts_(std::move(texts)),
      images_(std::move(images)),
      impressionURL_(std::move(impressionURL)),
      clickURL_(std::move(clickURL)) {}

// Texts come first, then images, each in key order. A key present in both maps is listed twice.
std::vector<std::string> CustomNativeAd::availableAssetKeys() const {
    std::vector<std::string> keys;
    for (const auto& [k, v] : texts_) keys.push_back(k);
    for (const auto& [k, v] : images_) keys.push_back(k);
    return keys;
}

// An unknown key gives nullopt, which callers can tell apart from a text that is present but
// empty.
std::optional<std::string> CustomNativeAd::stringForKey(std::string_view key) const {
    auto it = texts_.find(std::string(key));
    if (it == texts_.end()) return std::nullopt;
    return it->second;
}

ui::Image::Ptr CustomNativeAd::imageForKey(std::string_view key) const {
    auto it = images_.find(std::string(key));
    return it == images_.end() ? nullptr : it->second;
}

void CustomNativeAd::recordImpression() {
    if (impressionRecorded_) {
        log_.record("recordImpression", foundation::Value::dictionary({{"repeated", true}}));
        return;
    }
    // Set before the ping and not reset when the ping fails, so a failed impression is not sent
    // again. It is also set when there is no impression address.
    impressionRecorded_ = true;
    log_.record("recordImpression");
    if (impressionURL_.empty()) return;
    internal::ping(impressionURL_, MobileAds::sharedInstance().requestTimeout(),
                   [unit = adUnitID_](bool ok) {
                       if (!ok) customNativeAdLog().info("Impression ping failed for " + unit);
                   });
}

void CustomNativeAd::performClickOnAssetWithKey(std::string_view key) {
    log_.record("performClick", foundation::Value::dictionary(
                                    {{"asset", key}, {"customHandler", bool(clickHandler_)}}));
    if (!clickURL_.empty()) {
        // The asset key travels as the "asset" query parameter, so the server can tell which part
        // was clicked.
        internal::ping(internal::makeURL(clickURL_, "", {{"asset", std::string(key)}}),
                       MobileAds::sharedInstance().requestTimeout(), [unit = adUnitID_](bool ok) {
                           if (!ok) customNativeAdLog().info("Click ping failed for " + unit);
                       });
    }
    // Runs without waiting for the ping, and also when there is no click address.
    if (clickHandler_) clickHandler_(std::string(key));
}

}  // namespace services
