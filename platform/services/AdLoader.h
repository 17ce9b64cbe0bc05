#pragma once
// Loads one custom native ad for an ad unit: asks the delegate for the template ids,
// requests the ad server, downloads the image assets and hands over the ad or an error.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "services/AdManagerRequest.h"
#include "services/CallLog.h"

namespace ui {
class ViewController;
}

namespace services {

class AdLoaderDelegate;

inline constexpr const char* AdLoaderAdTypeCustomNative = "custom_native";

class AdLoader : public std::enable_shared_from_this<AdLoader> {
public:
    AdLoader(std::string adUnitID, std::weak_ptr<ui::ViewController> rootViewController,
             std::vector<std::string> adTypes);

    const std::string& adUnitID() const { return adUnitID_; }
    void setDelegate(std::weak_ptr<AdLoaderDelegate> delegate) { delegate_ = std::move(delegate); }
    bool isLoading() const { return loading_; }
    // One answer (ad or error) per call; a call while loading is refused with an error.
    void loadRequest(const AdManagerRequest& request);

    CallLog& callLog() { return log_; }

private:
    void fail(const foundation::Error& error);
    std::string adUnitID_;
    std::weak_ptr<ui::ViewController> root_;
    std::vector<std::string> adTypes_;
    std::weak_ptr<AdLoaderDelegate> delegate_;
    bool loading_ = false;
    CallLog log_;
};

}  // namespace services
