#pragma once
// One display-banner slot of a screen: loads the chosen unit into its banner view once. A
// failed load leaves the slot in place, visible and empty (the layout does not jump), is
// recorded for the test-device log with the screen's name and is not retried.
#include <memory>
#include <string>

#include "measurement/TNRAdUnits.h"
#include "services/BannerViewDelegate.h"

namespace services {
class AdManagerBannerView;
}

namespace tunora {

class TNRBannerSlot : public services::BannerViewDelegate,
                      public std::enable_shared_from_this<TNRBannerSlot> {
public:
    explicit TNRBannerSlot(std::string screenName);

    // Creates the banner view for the unit and starts its one load (main thread).
    void load(const TNRBannerUnit& unit, const std::string& contentURL = {});
    const std::shared_ptr<services::AdManagerBannerView>& bannerView() const { return view_; }
    // The page that shows the slot hears the banner's answers first (its own log lines and
    // messages), before the slot records them.
    void setPageDelegate(std::weak_ptr<services::BannerViewDelegate> page) {
        page_ = std::move(page);
    }
    const std::string& adUnitPath() const { return path_; }
    bool failed() const { return failed_; }

    void bannerViewDidReceiveAd(services::AdManagerBannerView& view) override;
    void bannerViewDidFailToReceiveAdWithError(services::AdManagerBannerView& view,
                                               const foundation::Error& error) override;

private:
    std::string screenName_, path_;
    std::shared_ptr<services::AdManagerBannerView> view_;
    std::weak_ptr<services::BannerViewDelegate> page_;
    bool failed_ = false;
};

}  // namespace tunora
