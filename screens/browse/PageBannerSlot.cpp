/*
 * Loads a page's display banner into a container and reports how the load went. Each load picks a
 * unit for the page width, fits the container to it, writes the page's log lines and swaps the old
 * banner view for the new one. The measurement slot is made on the first load that finds a unit
 * and then reused; its outcome comes back through the two delegate methods. The slot is handed
 * only a weak reference to this object, so a shared_ptr has to own it before load is called.
 */
#include "screens/browse/PageBannerSlot.h"

#include "foundation/Dispatch.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRBannerSlot.h"
#include "screens/browse/BrowseLog.h"
#include "services/AdManagerBannerView.h"
#include "shell/TNRAppDelegate.h"
#include "ui/Image.h"
#include "ui/LayoutConstraint.h"
#include "ui/View.h"
#include "ui/ViewController.h"

namespace tunora {
namespace {
constexpr int kToastCentred = -1;  // the toast's default position
}  // namespace

PageBannerSlot::PageBannerSlot(Config config, std::shared_ptr<ui::View> container)
    : config_(std::move(config)), container_(std::move(container)) {}

PageBannerSlot::~PageBannerSlot() = default;

// Empty until a load has found a unit, since the slot does not exist before that.
std::string PageBannerSlot::adUnitPath() const { return slot_ ? slot_->adUnitPath() : ""; }

// Does nothing without a container. The container is shown before the unit is looked up, so with
// no unit for this width it is visible all the same, and an earlier banner and its size stay as
// they were.
void PageBannerSlot::load(double pageWidth, std::weak_ptr<ui::ViewController> page) {
    if (!container_) return;
    container_->setHidden(false);
    auto unit = TNRAdUnits::bannerUnit(config_.placement, pageWidth);
    if (!unit) return;
    // The constraints are made once and later loads change only their constants. A new pair per
    // load would leave the old sizes active beside the new ones and contradict them.
    if (!width_) {
        width_ = container_->widthAnchor().constraintEqualToConstant(unit->width);
        height_ = container_->heightAnchor().constraintEqualToConstant(unit->height);
        ui::LayoutConstraint::activateConstraints({width_, height_});
    }
    width_->setConstant(unit->width);
    height_->setConstant(unit->height);
    const bool leaderboard = unit->width == 728 && unit->height == 90;
    // Affects only the logged text; the slot is given the unit itself.
    const std::string logged =
        config_.logsBeforeTestSuffix ? TNRAdUnits::path(unit->name) : TNRAdUnits::bannerPath(*unit);
    if (config_.logLines)
        for (const auto& line : config_.logLines(leaderboard, logged))
            browse_log::general().debug(line);
    if (!slot_) {
        slot_ = std::make_shared<TNRBannerSlot>(config_.screenName);
        slot_->setPageDelegate(weak_from_this());
    }
    // Has to come before the load: afterwards the slot answers with the new view, and the old one
    // would stay in the container beneath it.
    if (auto old = slot_->bannerView()) old->removeFromSuperview();
    slot_->load(*unit);
    auto view = slot_->bannerView();
    view->setRootViewController(std::move(page));
    view->setFrame({0, 0, unit->width, unit->height});
    container_->addSubview(view);
}

void PageBannerSlot::bannerViewDidReceiveAd(services::AdManagerBannerView&) {
    browse_log::general().debug("GAD: Ad received");
}

void PageBannerSlot::bannerViewDidFailToReceiveAdWithError(services::AdManagerBannerView&,
                                                           const foundation::Error& error) {
    browse_log::general().debug("Prebid: adView:didFailToReceiveAdWithError: " +
                                error.description());
    // The block below runs later, so it takes copies of what it needs and does not touch this
    // object, which may be gone by then.
    const bool bottom = config_.toastAtBottom;
    const std::string message = "Prebid did fail to receive ad with error: " + error.message;
    // After the slot has recorded the failure.
    foundation::dispatch::mainAsync([message, bottom] {
        if (!foundation::UserDefaults::standardUserDefaults().boolForKey("TNRUsePrebidDebug"))
            return;
        if (!TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice()) return;
        // With its image; the toasts already shown stay.
        TNRAppDelegate::sharedInstance().showToast(message, 15, "Failed to receive ad",
                                                   ui::Image::named("Prebid"), false,
                                                   bottom ? 1 : kToastCentred);
    });
}

}  // namespace tunora
