/*
 * Shows a single-image banner ad. loadRequest asks the server for a creative in the current size,
 * then downloads the image, displays it, tells the delegate and reports the impression;
 * performClick later reports clicks to the address from the same answer. Each load takes a new
 * generation number, and the network callbacks compare it with the current one, so only the newest
 * load can change the view. They hold the view weakly, so a request under way does not keep it
 * alive.
 */
#include "services/AdManagerBannerView.h"

#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "services/BannerViewDelegate.h"
#include "services/MobileAds.h"
#include "services/internal/AdServer.h"
#include "services/internal/ServiceHTTP.h"
#include "ui/ImageView.h"

namespace services {

namespace {
const foundation::Logger& adManagerBannerViewLog() {
    static const foundation::Logger log("com.tunora.services", "Ads");
    return log;
}
// The casts cut off fractions, so 320 by 50.9 becomes "320x50". The same text goes to the server
// and into the call log.
std::string sizeText(AdSize s) {
    return std::to_string(static_cast<int>(s.width)) + "x" +
           std::to_string(static_cast<int>(s.height));
}
}  // namespace

AdManagerBannerView::AdManagerBannerView(AdSize size)
    : ui::View({0, 0, size.width, size.height}), size_(size) {
    creative_ = std::make_shared<ui::ImageView>();
    // Stays hidden until an image has been decoded, so nothing is drawn for a banner without an
    // ad.
    creative_->setHidden(true);
    addSubview(creative_);
}

void AdManagerBannerView::layoutSubviews() {
    ui::View::layoutSubviews();
    // The creative covers the whole banner, whatever the image's own size is.
    creative_->setFrame(bounds());
}

// Only reports. The creative and hasAd_ are left alone, so a banner already on screen stays there
// after a failed reload.
void AdManagerBannerView::fail(const foundation::Error& error) {
    log_.record("didFail",
                foundation::Value::dictionary({{"code", error.code}, {"message", error.message}}));
    adManagerBannerViewLog().info("Banner " + adUnitID_ + " failed: " + error.message);
    if (auto d = delegate_.lock()) d->bannerViewDidFailToReceiveAdWithError(*this, error);
}

// Keeps the origin: at (10, 20), a new size of 300 by 250 gives the frame (10, 20, 300, 250).
// Nothing is loaded again; the server learns the size with the next loadRequest.
void AdManagerBannerView::setAdSize(AdSize size) {
    size_ = size;
    auto f = frame();
    setFrame({f.origin.x, f.origin.y, size.width, size.height});
}

void AdManagerBannerView::loadRequest(const AdManagerRequest& request) {
    // Raised before the ad unit check, so even a refused call makes an earlier load out of date.
    // After two calls the value is 2, and the answer to load 1 returns without a word to the
    // delegate.
    const auto generation = ++generation_;
    log_.record("loadRequest", foundation::Value::dictionary(
                                   {{"adUnitID", adUnitID_}, {"size", sizeText(size_)}}));
    auto self = std::static_pointer_cast<AdManagerBannerView>(shared_from_this());
    std::weak_ptr<AdManagerBannerView> weak = self;
    if (adUnitID_.empty()) {
        // Posted, so the delegate hears the error after loadRequest has returned.
        foundation::dispatch::mainAsync([weak] {
            if (auto s = weak.lock())
                s->fail(internal::adError(AdErrorInvalidRequest,
                                          "Invalid request: missing ad unit ID."));
        });
        return;
    }
    auto query = internal::adQuery(adUnitID_, request);
    query.emplace_back("sz", sizeText(size_));
    auto& ads = MobileAds::sharedInstance();
    internal::sendJSON(
        "GET", internal::makeURL(ads.serviceURL(), "/banner", query), std::nullopt,
        ads.requestTimeout(),
        [weak, generation](foundation::Result<internal::ServiceAnswer> answer) {
            auto self = weak.lock();
            if (!self || generation != self->generation_)
                return;  // gone, or a newer load replaced it
            if (!answer) return self->fail(internal::adError(answer.error()));
            if (answer->status == 204)
                return self->fail(
                    internal::adError(AdErrorNoFill, "Request Error: No ad to show."));
            const auto& body = answer->body;
            // A missing, non-text or empty image address all end here, before a download is tried.
            if (!body["image"].isString() || body["image"].string().empty())
                return self->fail(internal::adError(AdErrorServerError,
                                                    "Received invalid response: no creative."));
            self->impressionURL_ =
                body["impressionURL"].isString() ? body["impressionURL"].string().str() : "";
            self->clickURL_ = body["clickURL"].isString() ? body["clickURL"].string().str() : "";
            internal::fetchData(
                body["image"].string(), MobileAds::sharedInstance().requestTimeout(),
                [weak, generation](foundation::Result<foundation::Data> data) {
                    auto self = weak.lock();
                    // Checked a second time because the view can go away, or another load can
                    // start, while the image is being downloaded.
                    if (!self || generation != self->generation_) return;
                    auto image = data ? ui::Image::decode(*data, 2)
                                      : foundation::Result<ui::Image::Ptr>(data.error());
                    if (!image)
                        return self->fail(internal::adError(
                            AdErrorNetworkError,
                            "The creative could not be loaded: " + image.error().message));
                    // The image and hasAd_ are set before the delegate is told, so its callback
                    // already finds the banner complete.
                    self->creative_->setImage(*image);
                    self->creative_->setHidden(false);
                    self->hasAd_ = true;
                    self->log_.record("didReceiveAd");
                    if (auto d = self->delegate_.lock()) d->bannerViewDidReceiveAd(*self);
                    // Without an impression address nothing is sent, and the delegate gets no
                    // impression call either.
                    if (!self->impressionURL_.empty()) {
                        internal::ping(self->impressionURL_,
                                       MobileAds::sharedInstance().requestTimeout(), [](bool) {});
                        // Recorded once the ping is sent; its result is ignored, so this does not
                        // mean the server received it.
                        self->log_.record("impression");
                        // Looked up again because the delegate may have been released during the
                        // call above.
                        if (auto d = self->delegate_.lock())
                            d->bannerViewDidRecordImpression(*self);
                    }
                });
        });
}

void AdManagerBannerView::performClick() {
    // Every click is logged, even before an ad has arrived; only the ping needs an ad and an
    // address.
    log_.record("click");
    if (hasAd_ && !clickURL_.empty())
        internal::ping(clickURL_, MobileAds::sharedInstance().requestTimeout(), [](bool) {});
}

}  // namespace services
