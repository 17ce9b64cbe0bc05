#pragma once
// The display banner of a browse page (the search landing page, the discover pages, my
// radio): picks unit and size from the page's width, writes the page's own log lines,
// loads through the measurement slot and answers the banner as the page: a log line when
// it arrives; on failure a log line, the diagnostics record and, on a test device with
// the prebid debug switch, a toast.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "measurement/TNRAdUnits.h"
#include "services/BannerViewDelegate.h"

namespace ui {
class LayoutConstraint;
class View;
class ViewController;
}  // namespace ui

namespace tunora {

class TNRBannerSlot;

class PageBannerSlot : public services::BannerViewDelegate,
                       public std::enable_shared_from_this<PageBannerSlot> {
public:
    struct Config {
        TNRBannerPlacement placement = TNRBannerPlacement::Search;
        std::string screenName;  // "search_recommendation", "radio_discover" ...
        // The page's debug lines for a load: size name ("Leader Board" or the page's name
        // for the medium rectangle) and unit path.
        std::function<std::vector<std::string>(bool leaderboard, const std::string& unit)> logLines;
        // Whether the lines name the unit before the "_TEST" suffix.
        bool logsBeforeTestSuffix = false;
        // The failure toast at the bottom of the screen (else centred).
        bool toastAtBottom = false;
    };

    // `container` holds the banner; its width and height constraints follow the size.
    PageBannerSlot(Config config, std::shared_ptr<ui::View> container);
    ~PageBannerSlot() override;

    // Loads a new banner for the page width (the page's view frame width).
    void load(double pageWidth, std::weak_ptr<ui::ViewController> page);

    const std::shared_ptr<TNRBannerSlot>& slot() const { return slot_; }
    const std::shared_ptr<ui::View>& container() const { return container_; }
    std::string adUnitPath() const;

    void bannerViewDidReceiveAd(services::AdManagerBannerView& view) override;
    void bannerViewDidFailToReceiveAdWithError(services::AdManagerBannerView& view,
                                               const foundation::Error& error) override;

private:
    Config config_;
    std::shared_ptr<ui::View> container_;
    std::shared_ptr<TNRBannerSlot> slot_;
    std::shared_ptr<ui::LayoutConstraint> width_, height_;
};

}  // namespace tunora
