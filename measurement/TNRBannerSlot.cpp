#include "measurement/TNRBannerSlot.h"

#include "foundation/Log.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "services/AdManagerBannerView.h"

namespace tunora {

namespace {
const foundation::Logger& tnrBannerSlotGeneralLog() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}
}  // namespace

TNRBannerSlot::TNRBannerSlot(std::string screenName) : screenName_(std::move(screenName)) {}

void TNRBannerSlot::load(const TNRBannerUnit& unit, const std::string& contentURL) {
    path_ = TNRAdUnits::bannerPath(unit);
    failed_ = false;
    // Every load is a new request to the same banner view, as the ad server expects of a slot.
    if (view_)
        view_->setAdSize({unit.width, unit.height});
    else
        view_ = std::make_shared<services::AdManagerBannerView>(
            services::AdSize{unit.width, unit.height});
    view_->setAdUnitID(path_);
    view_->setDelegate(weak_from_this());
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    // Without consent for advertising the slot stays empty: no request leaves.
    if (!hub.consentAllows("CmpAllowsGoogleAdvertisingProducts")) {
        tnrBannerSlotGeneralLog().debug("GAD: No consent for advertising, no banner for " + path_);
        return;
    }
    hub.logRequestedBannerAdTag(path_, screenName_);
    services::AdManagerRequest request;
    request.contentURL = contentURL;
    request.publisherProvidedID = hub.ppid();
    view_->loadRequest(request);
}

void TNRBannerSlot::bannerViewDidReceiveAd(services::AdManagerBannerView& view) {
    if (auto page = page_.lock()) page->bannerViewDidReceiveAd(view);
    tnrBannerSlotGeneralLog().debug("GAD: Banner Ad received for " + path_ + " on " + screenName_);
}

void TNRBannerSlot::bannerViewDidFailToReceiveAdWithError(services::AdManagerBannerView& view,
                                                          const foundation::Error& error) {
    if (auto page = page_.lock()) page->bannerViewDidFailToReceiveAdWithError(view, error);
    // The slot keeps its size and stays shown; nothing is loaded again until the screen
    // asks for a new banner.
    failed_ = true;
    tnrBannerSlotGeneralLog().debug("GAD: Banner Ad " + path_ + " failed: " + error.message);
    TNRAnalyticsHelper::sharedInstance().logFailedBannerAdUnitID(path_, screenName_);
}

}  // namespace tunora
