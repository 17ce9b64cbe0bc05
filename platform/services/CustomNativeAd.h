#pragma once
// A custom native ad of a template: text and image assets by key, the template (format)
// id, one impression per ad however often it is recorded, and clicks on assets.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/CallLog.h"
#include "ui/Image.h"

namespace services {

class CustomNativeAd {
public:
    using ClickHandler = std::function<void(const std::string& assetKey)>;

    CustomNativeAd(std::string formatID, std::string adUnitID,
                   std::map<std::string, std::string> texts,
                   std::map<std::string, ui::Image::Ptr> images, std::string impressionURL,
                   std::string clickURL);

    const std::string& formatID() const { return formatID_; }
    const std::string& adUnitID() const { return adUnitID_; }
    std::vector<std::string> availableAssetKeys() const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    ui::Image::Ptr imageForKey(std::string_view key) const;

    // The first call pings the ad server; later calls do nothing.
    void recordImpression();
    bool impressionRecorded() const { return impressionRecorded_; }
    // Pings the click and, with a custom click handler, hands it the asset key.
    void performClickOnAssetWithKey(std::string_view key);
    void setCustomClickHandler(ClickHandler handler) { clickHandler_ = std::move(handler); }

    CallLog& callLog() { return log_; }

private:
    std::string formatID_, adUnitID_;
    std::map<std::string, std::string> texts_;
    std::map<std::string, ui::Image::Ptr> images_;
    std::string impressionURL_, clickURL_;
    bool impressionRecorded_ = false;
    ClickHandler clickHandler_;
    CallLog log_;
};

}  // namespace services
