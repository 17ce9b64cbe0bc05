/*
 * Turns a load request into a custom native ad or an error for the delegate. loadRequest checks
 * its input, asks the delegate which formats it accepts and sends the query; the JSON answer is
 * sorted into texts and image addresses, the images are fetched, and the finished ad is handed
 * over. The callbacks hold a shared pointer to the loader, so it lives until they are done, while
 * the delegate is held weakly and looked up again when there is something to tell it.
 */
#include "services/AdLoader.h"

#include <algorithm>
#include <map>

#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "services/AdLoaderDelegate.h"
#include "services/CustomNativeAd.h"
#include "services/MobileAds.h"
#include "services/internal/AdServer.h"
#include "services/internal/ServiceHTTP.h"

namespace services {

namespace {
const foundation::Logger& adLoaderLog() {
    static const foundation::Logger log("com.tunora.services", "Ads");
    return log;
}

// Collects one answer while its images are on the way. The image callbacks share it and fill
// images under the same keys as imageURLs; the addresses themselves are not passed on to the ad.
struct Pending {
    std::string formatID;
    std::map<std::string, std::string> texts;
    std::map<std::string, std::string> imageURLs;
    std::map<std::string, ui::Image::Ptr> images;
    std::string impressionURL, clickURL;
};
}  // namespace

AdLoader::AdLoader(std::string adUnitID, std::weak_ptr<ui::ViewController> rootViewController,
                   std::vector<std::string> adTypes)
    : adUnitID_(std::move(adUnitID)),
      root_(std::move(rootViewController)),
      adTypes_(std::move(adTypes)) {}

// Records and logs before the delegate is looked up, so a failure leaves a trace even when the
// delegate is gone.
void AdLoader::fail(const foundation::Error& error) {
    loading_ = false;
    log_.record("didFail",
                foundation::Value::dictionary({{"code", error.code}, {"message", error.message}}));
    adLoaderLog().info("Ad loading for " + adUnitID_ + " failed: " + error.message);
    if (auto d = delegate_.lock()) d->adLoaderDidFailToReceiveAdWithError(*this, error);
}

void AdLoader::loadRequest(const AdManagerRequest& request) {
    // The loader must already be owned by a shared_ptr, or shared_from_this throws.
    auto self = shared_from_this();
    auto delegate = delegate_.lock();
    // Written ahead of the checks, so refused requests appear in the call log too. The publisher's
    // identifier goes in only in its redacted form.
    log_.record("loadRequest",
                foundation::Value::dictionary(
                    {{"adUnitID", adUnitID_},
                     {"ppid", redactedIdentifier(request.publisherProvidedID)},
                     {"targeting", request.customTargeting
                                       ? internal::encodeTargeting(*request.customTargeting)
                                       : ""}}));
    // Errors found during the call are posted to the main queue, so the delegate hears of them
    // after loadRequest has returned and not from inside it.
    auto failLater = [self](foundation::Error e) {
        foundation::dispatch::mainAsync([self, e] { self->fail(e); });
    };
    if (loading_)
        return failLater(internal::adError(AdErrorInvalidRequest,
                                           "Invalid request: the loader is already loading."));
    if (adUnitID_.empty())
        return failLater(
            internal::adError(AdErrorInvalidRequest, "Invalid request: missing ad unit ID."));
    if (std::find(adTypes_.begin(), adTypes_.end(), AdLoaderAdTypeCustomNative) == adTypes_.end())
        return failLater(
            internal::adError(AdErrorInvalidRequest, "Invalid request: no supported ad type."));
    // Unlike the error callbacks, this question is put to the delegate during the call itself.
    // Without a delegate the list is empty and the request ends in the error below.
    std::vector<std::string> formats =
        delegate ? delegate->customNativeAdFormatIDsForAdLoader(*this) : std::vector<std::string>{};
    // Blank ids are dropped: {"", "a"} becomes {"a"}, and {""} becomes an empty list, which is
    // refused. The format check on the answer relies on this.
    formats.erase(std::remove(formats.begin(), formats.end(), std::string()), formats.end());
    if (formats.empty())
        return failLater(internal::adError(AdErrorInvalidRequest,
                                           "Invalid request: no custom native format ids."));
    loading_ = true;
    std::string formatList;
    // The comma is put in front of every id but the first, so {"a", "b"} gives "a,b".
    for (const auto& f : formats) formatList += (formatList.empty() ? "" : ",") + f;
    auto query = internal::adQuery(adUnitID_, request);
    query.emplace_back("format_ids", formatList);
    log_.record("adRequest", foundation::Value::dictionary({{"formats", formatList}}));
    internal::sendJSON(
        "GET", internal::makeURL(MobileAds::sharedInstance().serviceURL(), "/native", query),
        std::nullopt, MobileAds::sharedInstance().requestTimeout(),
        [self, formats](foundation::Result<internal::ServiceAnswer> answer) {
            if (!answer) return self->fail(internal::adError(answer.error()));
            // A 204 carries no body, so it has to be handled before the body is read.
            if (answer->status == 204)
                return self->fail(
                    internal::adError(AdErrorNoFill, "Request Error: No ad to show."));
            const auto& body = answer->body;
            auto pending = std::make_shared<Pending>();
            // A missing or non-text format id becomes the empty string. That cannot match, because
            // blanks were removed from formats, so it is rejected as a format that was not asked
            // for.
            pending->formatID = body["formatId"].isString() ? body["formatId"].string().str() : "";
            if (std::find(formats.begin(), formats.end(), pending->formatID) == formats.end())
                return self->fail(internal::adError(
                    AdErrorServerError,
                    "Received invalid response: an ad of a format that was not asked for."));
            if (!body["assets"].isDictionary())
                return self->fail(
                    internal::adError(AdErrorServerError, "Received invalid response: no assets."));
            // A plain string is a text asset and a dictionary with a string under "image" is a
            // picture. One asset of another shape fails the whole ad, so the delegate does not get
            // it with a gap. An empty dictionary passes and gives an ad without assets.
            for (const auto& [key, v] : body["assets"].dictionaryValue()) {
                if (v.isString())
                    pending->texts[key] = v.string();
                else if (v.isDictionary() && v["image"].isString())
                    pending->imageURLs[key] = v["image"].string();
                else
                    return self->fail(internal::adError(
                        AdErrorServerError,
                        "Received invalid response: asset " + key + " is neither text nor image."));
            }
            pending->impressionURL =
                body["impressionURL"].isString() ? body["impressionURL"].string().str() : "";
            pending->clickURL = body["clickURL"].isString() ? body["clickURL"].string().str() : "";
            // Images load before the ad is handed over, so every asset is there when read.
            auto deliver = [self, pending] {
                // Cleared before the delegate is called, so it can start the next load from inside
                // its callback.
                self->loading_ = false;
                auto ad = std::make_shared<CustomNativeAd>(
                    pending->formatID, self->adUnitID_, pending->texts, pending->images,
                    pending->impressionURL, pending->clickURL);
                self->log_.record("didReceiveAd",
                                  foundation::Value::dictionary({{"formatID", pending->formatID}}));
                if (auto d = self->delegate_.lock()) d->adLoaderDidReceiveCustomNativeAd(*self, ad);
            };
            // With no images the loop below would start no fetch, and nothing would ever call
            // deliver.
            if (pending->imageURLs.empty()) return deliver();
            // Set to the full number before the first fetch starts, so an early answer cannot
            // bring it to zero too soon. With three images it goes 3, 2, 1, 0 and the third answer
            // delivers. Counter and flag are shared without a lock, so the fetch callbacks must
            // not run at the same time.
            auto remaining = std::make_shared<std::size_t>(pending->imageURLs.size());
            auto failed = std::make_shared<bool>(false);
            for (const auto& asset : pending->imageURLs) {
                const std::string& key = asset.first;
                internal::fetchData(
                    asset.second, MobileAds::sharedInstance().requestTimeout(),
                    [self, pending, key, remaining, failed,
                     deliver](foundation::Result<foundation::Data> data) {
                        // After the first failure later answers are ignored, so several broken
                        // images cause one error. The failed image is not counted down either,
                        // which keeps deliver from running.
                        if (*failed) return;
                        // A download error is carried over into the image result, so the single
                        // check below covers both a failed download and data that cannot be
                        // decoded.
                        auto image = data ? ui::Image::decode(*data, 2)
                                          : foundation::Result<ui::Image::Ptr>(data.error());
                        if (!image) {
                            *failed = true;
                            return self->fail(internal::adError(
                                AdErrorNetworkError,
                                "Image asset " + key +
                                    " could not be loaded: " + image.error().message));
                        }
                        pending->images[key] = *image;
                        if (--*remaining == 0) deliver();
                    });
            }
        });
}

}  // namespace services
