// The native-ad part of the backend client: the ads kept per sponsored placement.
#include <atomic>
#include <set>

#include "backend/BackendLog.h"
#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/Date.h"
#include "foundation/Dispatch.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "measurement/NativeCustomTemplateAd.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRSponsoredNativeAd.h"
#include "services/AdLoader.h"
#include "services/AdLoaderDelegate.h"
#include "services/CustomNativeAd.h"

namespace tunora {

using backend_log::generalLog;

// The ad replaced here is released while the lock is held, and std::mutex is not recursive, so an
// ad's destructor must not call these accessors. The same goes for the other setters.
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
// Returns a shared pointer of the caller's own, so the ad stays valid when a setter replaces it
// meanwhile. The result can be null, which refreshSponsoredAdsOnActivation() relies on.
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

// The two partner ads share the mutex of the sponsored ones; receivePartner() fills them once
// image and address are both there.
void RadioRestAPI::setNativeAdStation(std::shared_ptr<NativeCustomTemplateAd> ad) {
    std::lock_guard<std::mutex> lock(nativeAdsMutex_);
    nativeAdStation_ = std::move(ad);
}
void RadioRestAPI::setNativeAdPreroll(std::shared_ptr<NativeCustomTemplateAd> ad) {
    std::lock_guard<std::mutex> lock(nativeAdsMutex_);
    nativeAdPreroll_ = std::move(ad);
}
std::shared_ptr<NativeCustomTemplateAd> RadioRestAPI::nativeAdStation() const {
    std::lock_guard<std::mutex> lock(nativeAdsMutex_);
    return nativeAdStation_;
}
std::shared_ptr<NativeCustomTemplateAd> RadioRestAPI::nativeAdPreroll() const {
    std::lock_guard<std::mutex> lock(nativeAdsMutex_);
    return nativeAdPreroll_;
}
// Has no stored ad behind it, so callers must cope with null.
std::shared_ptr<NativeCustomTemplateAd> RadioRestAPI::nativeAdEditorTip() const { return nullptr; }

// --- requests ---

namespace {

constexpr const char* kBannerFeedback = "TNRAnalyticsBannerRequestsFeedback";

// The placement an ad unit path belongs to, found by comparing it with the client's ad tags. None
// means no tag matched: the delegate callbacks then change no placement but still let the loader
// go.
enum class Slot {
    None,
    Home,
    RadioDiscover,
    PodcastDiscover,
    RadioDetails,
    PartnerStation,
    PartnerPreroll
};

// An empty tag counts as no match; find() would otherwise locate it in every path, and an unset
// tag would claim ads of other placements.
bool contains(const std::string& path, const std::string& tag) {
    return !tag.empty() && path.find(tag) != std::string::npos;
}

// The localized Info dictionary wins over the general lookup. A value that is missing or not a
// string in both gives an empty string, which the caller treats as no template.
std::string templateIdForKey(std::string_view key) {
    const auto localized = foundation::Bundle::mainBundle().localizedInfoDictionary();
    if (localized[key].isString()) return localized[key].string();
    const auto info = foundation::Bundle::mainBundle().objectForInfoDictionaryKey(key);
    return info.isString() ? info.string() : std::string();
}

}  // namespace

// The loader delegate and the loaders waiting for an answer (main thread only).
struct RadioRestAPI::NativeAdLoading : services::AdLoaderDelegate {
    // Set by nativeAdLoading() before the object is handed out, because the delegate callbacks and
    // the consent observer all go through it.
    RadioRestAPI* api = nullptr;
    // Owns each loader from its request to its answer; the local pointer in the request is gone by
    // then. The set orders by pointer, so two requests for the same path are two entries.
    std::set<std::shared_ptr<services::AdLoader>> adLoaderSet;
    // A request held back for want of consent; the next consent change makes it.
    std::atomic<bool> held{false};
    foundation::NotificationCenter::ObserverToken consentObserver;

    // Looks for each tag as a substring, and the first hit wins, so the order of the tests decides
    // when a path contains several tags. With the tags "/1/home" and "/1/home_radio", the path
    // "/1/home_radio" would come out as Home here.
    Slot slotForReceived(const std::string& path) const {
        if (contains(path, api->sponsoredStationHomeAdTag())) return Slot::Home;
        if (contains(path, api->sponsoredStationRadioDiscoverAdTag())) return Slot::RadioDiscover;
        if (contains(path, api->sponsoredStationPodcastDiscoverAdTag()))
            return Slot::PodcastDiscover;
        if (contains(path, api->sponsoredStationRadioDetailsAdTag())) return Slot::RadioDetails;
        if (contains(path, api->partnerStationAdTag())) return Slot::PartnerStation;
        if (contains(path, api->partnerPrerollAdTag())) return Slot::PartnerPreroll;
        return Slot::None;
    }
    // Tests the home tag after the three others of the sponsored stations, so a path containing
    // both a home and a discover tag counts as the discover placement in this function.
    Slot slotForFailed(const std::string& path) const {
        if (contains(path, api->sponsoredStationRadioDiscoverAdTag())) return Slot::RadioDiscover;
        if (contains(path, api->sponsoredStationPodcastDiscoverAdTag()))
            return Slot::PodcastDiscover;
        if (contains(path, api->sponsoredStationRadioDetailsAdTag())) return Slot::RadioDetails;
        if (contains(path, api->sponsoredStationHomeAdTag())) return Slot::Home;
        if (contains(path, api->partnerStationAdTag())) return Slot::PartnerStation;
        if (contains(path, api->partnerPrerollAdTag())) return Slot::PartnerPreroll;
        return Slot::None;
    }

    // Ends the wait for a loader, and is the last step of both answer callbacks. A loader that is
    // not in the set is ignored.
    void forget(services::AdLoader& loader) {
        // Answers arrive on main; the set is never touched elsewhere.
        auto remove = [this, raw = &loader] {
            // The callback supplies a plain reference, not the shared pointer the set is keyed by,
            // hence the search by address.
            for (auto it = adLoaderSet.begin(); it != adLoaderSet.end(); ++it)
                if (it->get() == raw) {
                    // Keep the loader alive until its own callback has returned.
                    foundation::dispatch::mainAsync([keep = *it] {});
                    // Comes after the copy into the block above, since erasing invalidates the
                    // iterator; for the same reason the loop must not advance afterwards.
                    adLoaderSet.erase(it);
                    return;
                }
        };
        // On main the removal runs directly, because a synchronous dispatch to main from main
        // itself would wait forever. Elsewhere the caller blocks, which keeps the captured loader
        // reference valid.
        if (foundation::RunLoop::isMainThread())
            remove();
        else
            foundation::dispatch::mainSync(remove);
    }

    // Picks the template by ad unit path: one containing the partner preroll tag gives the key
    // "Partner.prerollTemplateId" and the type "promo", while one with neither partner tag keeps
    // the sponsored defaults. The choice is logged before the result is returned.
    std::vector<std::string> customNativeAdFormatIDsForAdLoader(
        services::AdLoader& loader) override {
        const std::string& path = loader.adUnitID();
        std::string key = "SponsoredStations.sponsoredStationTemplateId", type = "sponsored";
        if (contains(path, api->partnerStationAdTag())) {
            key = "Partner.stationTemplateId";
            type = "promo";
        } else if (contains(path, api->partnerPrerollAdTag())) {
            key = "Partner.prerollTemplateId";
            type = "promo";
        }
        const std::string templateId = templateIdForKey(key);
        generalLog().debug("Native Ads: adLoader.adUnitID " + path + " using TemplateId " +
                           templateId);
        TNRAnalyticsHelper::sharedInstance().logRequestedAdDetails(foundation::Value::dictionary(
            {{"adTag", path.empty() ? std::string("adTag?") : path},
             {"adType", type},
             {"Native-Add-TemplateId",
              templateId.empty() ? std::string("templateId?") : templateId}}));
        // No ID gives an empty list rather than a list holding an empty ID.
        if (templateId.empty()) return {};
        return {templateId};
    }

    // Takes over a partner ad in a fixed order: picture into the user defaults, ad into the
    // client, then the notification. A listener that reacts to the notification thus finds both in
    // place.
    void receivePartner(const std::shared_ptr<services::CustomNativeAd>& ad, bool station) {
        const char* what = station ? "station" : "preroll";
        auto image = ad->imageForKey("PartnerImage");
        auto address = ad->stringForKey("Webview");
        // Image and address are checked separately before leaving, so that an ad lacking both gets
        // both log lines.
        if (!image)
            generalLog().debug(std::string("Native Ads: Missing partner ") + what + " image");
        if (!address)
            generalLog().debug(std::string("Native Ads: Missing partner ") + what + " URL");
        // An incomplete ad changes nothing: the picture and ad stored earlier stay, and no
        // notification goes out. The same holds when the image yields no PNG data.
        if (!image || !address) return;
        auto png = image->pngData();
        if (!png) return;
        generalLog().debug(std::string("Native Ads: Received partner ") + what + " image");
        foundation::UserDefaults::standardUserDefaults().setObject(
            foundation::Value(*png), station ? "PartnerStationImage" : "PartnerPrerollImage");
        auto wrapped = std::make_shared<TNRSponsoredNativeAd>(ad);
        if (station)
            api->setNativeAdStation(wrapped);
        else
            api->setNativeAdPreroll(wrapped);
        api->postPartnerImageChangeNotificationWithName(
            station ? "PartnerStationImageUpdated" : "PartnerPrerollImageUpdated",
            foundation::PostingStyle::ASAP);
    }

    void adLoaderDidReceiveCustomNativeAd(services::AdLoader& loader,
                                          std::shared_ptr<services::CustomNativeAd> ad) override {
        // The path is the only link between the answer and the placement that asked for it. The
        // success date is set before the placement is looked up, so it is recorded even for a path
        // that matches none.
        const std::string path = loader.adUnitID();
        generalLog().debug("Native Ads: Received ad for adUnitId " + path);
        api->setLastSuccessfulRequestDateForURL(path);
        auto wrapped = std::make_shared<TNRSponsoredNativeAd>(ad);
        auto& store = EntityManager::sharedInstance();
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        switch (slotForReceived(path)) {
            case Slot::Home:
                // Records the time of the answer even when the test flag below clears the station
                // instead of filling it.
                defaults.setObject(foundation::Value(foundation::Date::now()),
                                   "requestHomeNativeSponsoredAds");
                if (defaults.boolForKey("force_clear_test_tags_sponsored_home"))
                    store.clearHomeSponsoredStation();
                else
                    store.configureHomeStationWithNativeCustomTemplateAd(wrapped);
                generalLog().debug(
                    "GAD: Banner Ad on Sponsors: Triggering load because home request succeeded");
                // A home answer leads on to the two discover requests; the failure callback does
                // the same, so they do not depend on a home ad being available.
                api->requestAdsAfterSponsoredStationHome();
                break;
            case Slot::RadioDiscover:
                store.configureRadioDiscoverSponsoredStationAd(wrapped);
                break;
            case Slot::PodcastDiscover:
                store.configurePodcastDiscoverSponsoredStationAd(wrapped);
                break;
            case Slot::RadioDetails:
                store.configureRadioDetailsSponsoredStationAd(wrapped);
                break;
            case Slot::PartnerStation:
                // Passes the unwrapped ad, because receivePartner() reads the image and address
                // assets from it.
                receivePartner(ad, true);
                break;
            case Slot::PartnerPreroll:
                receivePartner(ad, false);
                break;
            case Slot::None:
                break;
        }
        // Runs for every slot, None included; otherwise the loader would stay in the set and
        // pendingAdLoaderCount() would keep counting it.
        forget(loader);
    }

    // Undoes what an earlier success left behind: sponsored placements have their station cleared
    // in the store, partner placements lose their saved picture.
    void adLoaderDidFailToReceiveAdWithError(services::AdLoader& loader,
                                             const foundation::Error& error) override {
        const std::string path = loader.adUnitID();
        generalLog().debug("Native Ads: Ad loading for " + path + " failed with error " +
                           error.message);
        TNRAnalyticsHelper::sharedInstance().logFailedBannerAdUnitID(path, std::nullopt);
        auto& store = EntityManager::sharedInstance();
        // Removes the picture before queueing the notification, so that listeners find it gone.
        // The notification waits for an idle run loop, whereas the one for a new picture goes out
        // as soon as possible.
        auto partnerFailed = [this](const char* what, const char* key, const char* name) {
            generalLog().debug(std::string("Native Ads: Received no partner ") + what + " ad");
            foundation::UserDefaults::standardUserDefaults().removeObjectForKey(key);
            api->postPartnerImageChangeNotificationWithName(name,
                                                            foundation::PostingStyle::WhenIdle);
        };
        switch (slotForFailed(path)) {
            case Slot::RadioDiscover:
                store.clearRadioDiscoverSponsoredStation();
                break;
            case Slot::PodcastDiscover:
                store.clearPodcastDiscoverSponsoredStation();
                break;
            case Slot::RadioDetails:
                store.clearRadioDetailsSponsoredStation();
                break;
            case Slot::Home:
                store.clearHomeSponsoredStation();
                generalLog().debug(
                    "GAD: Banner Ad on Sponsors: Triggering load because home request failed");
                api->requestAdsAfterSponsoredStationHome();
                break;
            case Slot::PartnerStation:
                partnerFailed("station", "PartnerStationImage", "PartnerStationImageUpdated");
                break;
            case Slot::PartnerPreroll:
                partnerFailed("preroll", "PartnerPrerollImage", "PartnerPrerollImageUpdated");
                break;
            case Slot::None:
                break;
        }
        forget(loader);
    }
};

// Creates the delegate on first use and returns the same one afterwards; the mutex keeps two
// threads from making two, each with its own consent observer.
std::shared_ptr<RadioRestAPI::NativeAdLoading> RadioRestAPI::nativeAdLoading() {
    std::lock_guard<std::mutex> lock(nativeAdLoadingMutex_);
    if (!nativeAdLoading_) {
        nativeAdLoading_ = std::make_shared<NativeAdLoading>();
        nativeAdLoading_->api = this;
        // A strong capture would let the observer keep alive the very object that holds its token.
        std::weak_ptr<NativeAdLoading> weak = nativeAdLoading_;
        nativeAdLoading_->consentObserver =
            foundation::NotificationCenter::defaultCenter().addObserver(
                "TNRConsentUpdated", nullptr,
                foundation::NotificationCenter::Delivery::PostingThread,
                [weak](const foundation::Notification&) {
                    auto loading = weak.lock();
                    // Reads and clears the flag in one step, so two notifications arriving
                    // together start one request. Clearing comes first because the request may
                    // find consent still missing and set the flag again, which must survive until
                    // the next change.
                    if (loading && loading->held.exchange(false))
                        loading->api->requestHomeNativeSponsoredAd();
                });
    }
    return nativeAdLoading_;
}

// The set belongs to the main thread, so the count is taken there while the caller waits. It is 0
// before the first request has created the delegate.
std::size_t RadioRestAPI::pendingAdLoaderCount() const {
    std::size_t count = 0;
    foundation::dispatch::mainSync([&] {
        if (nativeAdLoading_) count = nativeAdLoading_->adLoaderSet.size();
    });
    return count;
}

// Like the requests below, announces and logs the ad tag first, then hands over to
// requestNativeAdForAdUnitId(). That may still skip or hold the request, so a logged tag does not
// prove that an ad was loaded.
void RadioRestAPI::requestRadioDiscoverSponsoredStationAd() {
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    hub.speak("Radio Discover Sponsored", true, kBannerFeedback);
    hub.logRequestedSponsoredAdTag(sponsoredStationRadioDiscoverAdTag(), "radio_discover");
    requestNativeAdForAdUnitId(sponsoredStationRadioDiscoverAdTag());
}

void RadioRestAPI::requestPodcastDiscoverSponsoredStationAd() {
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    hub.speak("Podcast Discover Sponsored", true, kBannerFeedback);
    hub.logRequestedSponsoredAdTag(sponsoredStationPodcastDiscoverAdTag(), "podcast_discover");
    requestNativeAdForAdUnitId(sponsoredStationPodcastDiscoverAdTag());
}

// Targeting that is absent or not a dictionary is replaced by the app version and interests when
// the request is built.
void RadioRestAPI::requestRadioDetailsSponsoredStationAdWithCustomTargeting(
    std::optional<foundation::Value> customTargeting) {
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    hub.speak("Radio Details Sponsored with custom targeting", true, kBannerFeedback);
    hub.logRequestedSponsoredAdTag(sponsoredStationRadioDetailsAdTag(), "station_detail");
    requestNativeAdForAdUnitId(sponsoredStationRadioDetailsAdTag(), std::move(customTargeting));
}

// Makes no request for the home ad unit itself; it goes straight on to the two discover
// placements.
void RadioRestAPI::requestHomeNativeSponsoredAd() { requestAdsAfterSponsoredStationHome(); }

// Reached from a home answer of either kind, from app activation and from a consent change. Both
// calls return without waiting for an ad.
void RadioRestAPI::requestAdsAfterSponsoredStationHome() {
    requestRadioDiscoverSponsoredStationAd();
    requestPodcastDiscoverSponsoredStationAd();
}

void RadioRestAPI::requestStationNativePartnerAd() {
    // The override has to precede the tag's use below. With the account code "123" the entry
    // becomes "/123/DE_MOBILE_Partnerintegration_TEST".
    if (foundation::UserDefaults::standardUserDefaults().boolForKey(
            "force_test_tags_sponsored_details"))
        adTags_[1] = "/" + adNetworkAccountCode() + "/DE_MOBILE_Partnerintegration_TEST";
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    hub.speak("Station Details Sponsored", true, kBannerFeedback);
    hub.logRequestedPartnerAdTag(partnerStationAdTag(), "station_detail");
    requestNativeAdForAdUnitId(partnerStationAdTag());
}

void RadioRestAPI::requestPrerollNativePartnerAd() {
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    hub.speak("Preroll Sponsored", true, kBannerFeedback);
    hub.logRequestedPartnerAdTag(partnerPrerollAdTag(), "full_screen_player");
    requestNativeAdForAdUnitId(partnerPrerollAdTag());
}

// The common path of the native-ad requests: check the unit ID, check consent, build the targeting
// on the concurrent queue, then create and start the loader on main. The answer comes back through
// the NativeAdLoading callbacks.
void RadioRestAPI::requestNativeAdForAdUnitId(std::optional<std::string> adUnitId,
                                              std::optional<foundation::Value> customTargeting) {
    if (!adUnitId || adUnitId->empty()) {
        generalLog().debug("Native Ads: No adUnitId, skipping ad request.");
        return;
    }
    // Fetched before the consent check, so that the observer is registered by the time a request
    // is held.
    auto loading = nativeAdLoading();
    if (!TNRAnalyticsHelper::sharedInstance().consentAllows("CmpAllowsGoogleAdvertisingProducts")) {
        generalLog().debug("Native Ads: No consent for advertising, holding the request for " +
                           *adUnitId);
        // Keeps a flag, not the unit ID: several held requests collapse into one, and the observer
        // answers with requestHomeNativeSponsoredAd(), whichever placement had asked.
        loading->held = true;
        return;
    }
    generalLog().debug("Native Ads: Requesting ad for " + *adUnitId);
    // Capturing `loading` keeps the delegate alive until the operation has run; the path is copied
    // because the argument is gone by then.
    concurrentOperationQueue().addOperation(
        [this, loading, path = *adUnitId, targeting = std::move(customTargeting)] {
            services::AdManagerRequest request;
            const foundation::Value dict =
                targeting && targeting->isDictionary() ? *targeting : appVersionAndInterestsDict();
            std::map<std::string, std::string> values;
            // Values that are not strings are dropped: {"genre": "jazz", "age": 3} becomes
            // {"genre": "jazz"}.
            for (const auto& [key, value] : dict.dictionaryValue())
                if (value.isString()) values[key] = value.string();
            request.customTargeting = std::move(values);
            request.publisherProvidedID = TNRAnalyticsHelper::sharedInstance().ppid();
            // The loader is made, entered, given its delegate and started on main, where the
            // ad server also answers: the set is never shared between threads.
            foundation::dispatch::mainSync([&] {
                auto loader = std::make_shared<services::AdLoader>(
                    path, std::weak_ptr<ui::ViewController>(),
                    std::vector<std::string>{services::AdLoaderAdTypeCustomNative});
                // Entered before loading starts, so that forget() finds the loader however early
                // the answer comes. The delegate must be set by then too, as it supplies the
                // format IDs and receives the answer.
                loading->adLoaderSet.insert(loader);
                loader->setDelegate(loading);
                loader->loadRequest(request);
            });
        });
}

// Clears the stored station of each placement the client holds no ad for, then asks for new ads in
// any case. The work runs on the sequential queue, so the caller does not wait for the store.
void RadioRestAPI::refreshSponsoredAdsOnActivation() {
    sequentialCoreDataSetupOperationQueue().addOperation([this] {
        auto& store = EntityManager::sharedInstance();
        if (!nativeAdHomeStation()) store.clearHomeSponsoredStation();
        if (!nativeAdPodcastDiscoverStation()) store.clearPodcastDiscoverSponsoredStation();
        if (!nativeAdRadioDiscoverStation()) store.clearRadioDiscoverSponsoredStation();
        if (!nativeAdRadioDetailsStation()) store.clearRadioDetailsSponsoredStation();
        generalLog().debug("GAD: Banner Ad on Sponsors: Triggering load because app became active");
        requestHomeNativeSponsoredAd();
    });
}

void RadioRestAPI::postPartnerImageChangeNotificationWithName(std::string_view name,
                                                              foundation::PostingStyle style) {
    // Names the client as sender, so that observers can filter by it. Coalescing on the name
    // merges waiting notifications: two queued "PartnerStationImageUpdated" posts reach the
    // listeners as one.
    foundation::Notification note{std::string(name), this};
    note.object = this;
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        note, style, foundation::NotificationCoalescingOnName);
}

}  // namespace tunora
