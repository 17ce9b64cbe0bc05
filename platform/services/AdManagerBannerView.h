#pragma once
// A display banner as a view of the view layer: loads the creative of its ad unit and size,
// shows it, pings the impression once it is shown and the click when tapped.
#include <memory>
#include <string>

#include "foundation/Result.h"
#include "services/AdManagerRequest.h"
#include "services/CallLog.h"
#include "ui/View.h"

namespace ui {
class ImageView;
class ViewController;
}  // namespace ui

namespace services {

class BannerViewDelegate;

// Banner sizes in points.
struct AdSize {
    double width = 0, height = 0;
};
inline constexpr AdSize AdSizeBanner{320, 50};
inline constexpr AdSize AdSizeMediumRectangle{300, 250};
inline constexpr AdSize AdSizeLeaderboard{728, 90};

class AdManagerBannerView : public ui::View {
public:
    explicit AdManagerBannerView(AdSize size);
    const char* className() const override { return "AdManagerBannerView"; }

    const std::string& adUnitID() const { return adUnitID_; }
    void setAdUnitID(std::string id) { adUnitID_ = std::move(id); }
    AdSize adSize() const { return size_; }
    // The size of the next request.
    void setAdSize(AdSize size);
    void setDelegate(std::weak_ptr<BannerViewDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    void setRootViewController(std::weak_ptr<ui::ViewController> root) { root_ = std::move(root); }
    void loadRequest(const AdManagerRequest& request);
    bool hasAd() const { return hasAd_; }
    // A tap on the creative.
    void performClick();

    CallLog& callLog() { return log_; }
    void layoutSubviews() override;

private:
    void fail(const foundation::Error& error);
    AdSize size_;
    std::string adUnitID_;
    std::weak_ptr<BannerViewDelegate> delegate_;
    std::weak_ptr<ui::ViewController> root_;
    std::shared_ptr<ui::ImageView> creative_;
    std::string impressionURL_, clickURL_;
    bool hasAd_ = false;
    std::uint64_t generation_ = 0;
    CallLog log_;
};

}  // namespace services
