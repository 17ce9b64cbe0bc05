// The native-ad part of the backend client: the ads kept per sponsored placement.
#include "backend/RadioRestAPI.h"
#include "measurement/NativeCustomTemplateAd.h"

namespace tunora {

void RadioRestAPI::setNativeAdHomeStation(std::shared_ptr<NativeCustomTemplateAd> ad) {
    std::lock_guard<std::mutex> lock(nativeAdsMutex_);
    nativeAdHomeStation_ = std::move(ad);
}
void RadioRestAPI::setNativeAdRadioDiscoverStation(std::shared_ptr<NativeCustomTemplateAd> ad) {
    std::lock_guard<std::mutex> lock(nativeAdsMutex_);
    nativeAdRadioDiscoverStation_ = std::move(ad);
}
void RadioRestAPI::setNativeAdPodcastDiscoverStation(std::shared_ptr<NativeCustomTemplateAd> ad) {
    std::lock_guard<std::mutex> lock(nativeAdsMutex_);
    nativeAdPodcastDiscoverStation_ = std::move(ad);
}
void RadioRestAPI::setNativeAdRadioDetailsStation(std::shared_ptr<NativeCustomTemplateAd> ad) {
    std::lock_guard<std::mutex> lock(nativeAdsMutex_);
    nativeAdRadioDetailsStation_ = std::move(ad);
}
std::shared_ptr<NativeCustomTemplateAd> RadioRestAPI::nativeAdHomeStation() const {
    std::lock_guard<std::mutex> lock(nativeAdsMutex_);
    return nativeAdHomeStation_;
}
std::shared_ptr<NativeCustomTemplateAd> RadioRestAPI::nativeAdRadioDiscoverStation() const {
    std::lock_guard<std::mutex> lock(nativeAdsMutex_);
    return nativeAdRadioDiscoverStation_;
}
std::shared_ptr<NativeCustomTemplateAd> RadioRestAPI::nativeAdPodcastDiscoverStation() const {
    std::lock_guard<std::mutex> lock(nativeAdsMutex_);
    return nativeAdPodcastDiscoverStation_;
}
std::shared_ptr<NativeCustomTemplateAd> RadioRestAPI::nativeAdRadioDetailsStation() const {
    std::lock_guard<std::mutex> lock(nativeAdsMutex_);
    return nativeAdRadioDetailsStation_;
}

}  // namespace tunora
