#include "backend/RadioRestAPI.h"

#include <sys/utsname.h>

#include <cmath>
#include <mutex>

#include "backend/BackendLog.h"
#include "backend/DownloadOperation.h"
#include "backend/JSONSaveOperation.h"
#include "backend/NetworkMonitor.h"
#include "backend/TNRAPI.h"
#include "foundation/Bundle.h"
#include "foundation/CharacterSet.h"
#include "foundation/Dispatch.h"
#include "foundation/JSON.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/OperationQueue.h"
#include "foundation/PercentEncoding.h"
#include "foundation/Shutdown.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "measurement/NativeCustomTemplateAd.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "net/HTTPURLResponse.h"
#include "net/SecretMasking.h"
#include "net/URLError.h"
#include "net/URLSessionDataTask.h"
#include "net/URLSessionTask.h"

namespace tunora {
namespace {

using namespace backend_log;

using foundation::Value;

std::mutex gRadioRestAPIMutex;
std::shared_ptr<RadioRestAPI> gRadioRestAPIInstance;

std::string utsField(std::string (*pick)(const struct utsname&)) {
    struct utsname u {};
    if (uname(&u) != 0) return {};
    return pick(u);
}

}  // namespace

struct RadioRestAPI::Queues {
    using Q = foundation::OperationQueue;
    static constexpr int kDefault = Q::kDefaultMaxConcurrentOperationCount;
    Q api{"apiOperationQueue", kDefault};
    Q stationSearch{"stationSearchQueue", 1};
    Q podcastSearch{"podcastSearchQueue", 1};
    Q episodeSearch{"episodeSearchQueue", 1};
    Q nowPlaying{"nowPlayingQueue", 1};
    Q callingAllStations{"callingAllStationsOperationQueue", 1};
    // Serial: pages of one search are saved in the order their answers arrived.
    Q jsonSave{"jsonSaveOperationQueue", 1};
    Q lastSuccessfulDateForCall{"lastSuccessfulDateForCallQueue", 1};
    Q sequentialLogoDate{"sequentialLogoDateQueue", 1};
    Q coreDataSetup{"sequentialCoreDataSetupOperationQueue", 1};
    Q concurrent{"concurrentOperationQueue", kDefault};
    Q parse{"parseQueue", kDefault};
    Q image{"imageOperationQueue", kDefault};
    Q playlistImages{"playlistImagesOperationQueue", kDefault};
    Q bigImages{"bigImagesOperationQueue", 1};
    Q episodesDownload{"episodesDownloadQueue", kDefault};
};

RadioRestAPI& RadioRestAPI::sharedInstance() { return *sharedPointer(); }

std::shared_ptr<RadioRestAPI> RadioRestAPI::sharedPointer() {
    {
        std::lock_guard<std::mutex> lock(gRadioRestAPIMutex);
        if (gRadioRestAPIInstance) return gRadioRestAPIInstance;
    }
    // The client is handed out only once set up: a second caller waits for the first one's
    // set-up; a call made by the set-up itself gets the client being set up.
    static std::recursive_mutex creating;
    static std::shared_ptr<RadioRestAPI> inSetUp;
    std::lock_guard<std::recursive_mutex> creation(creating);
    if (inSetUp) return inSetUp;
    {
        std::lock_guard<std::mutex> lock(gRadioRestAPIMutex);
        if (gRadioRestAPIInstance) return gRadioRestAPIInstance;
    }
    auto client = std::make_shared<RadioRestAPI>();
    inSetUp = client;
    client->setUpSharedClient();
    client->networkMonitor_ = &NetworkMonitor::sharedInstance();
    inSetUp.reset();
    std::lock_guard<std::mutex> lock(gRadioRestAPIMutex);
    if (!gRadioRestAPIInstance) {
        gRadioRestAPIInstance = client;
        // At the end of the process the client stops first: its answers feed the store.
        foundation::Shutdown::addStep(foundation::Shutdown::Clients, "backend client",
                                      [weak = std::weak_ptr<RadioRestAPI>(client)] {
                                          if (const auto c = weak.lock()) c->shutDown();
                                      });
    }
    return gRadioRestAPIInstance;
}

void RadioRestAPI::setSharedInstanceForTesting(std::shared_ptr<RadioRestAPI> instance) {
    // The replaced client may end here: its destructor waits for operations that ask for the
    // shared client, so it must not run under the lock.
    std::shared_ptr<RadioRestAPI> replaced;
    std::lock_guard<std::mutex> lock(gRadioRestAPIMutex);
    replaced = std::exchange(gRadioRestAPIInstance, std::move(instance));
}

RadioRestAPI::RadioRestAPI()
    : queues_(std::make_unique<Queues>()),
      mutableDownloadsDictWriteQueue_(
          std::make_unique<foundation::dispatch::SerialQueue>("downloadids.tunora")),
      downloadOperationsDict_(std::make_shared<const Registry>()),
      imageDownloads_(makeImageDownloads()) {}

// A request that has started ends only when its answer is handed to the main loop; the
// owner going away cancels everything first, so the queues never wait for such an answer.
// What already runs still writes into this object's members (the logo dates, the download
// lists): it is waited for before any member is destroyed.
RadioRestAPI::~RadioRestAPI() {
    stopObservingDownloadRequests();
    shutDown();
}

void RadioRestAPI::shutDown() {
    auto& q = *queues_;
    // Requests first (cancelling them ends their tasks), then the queues their answers feed;
    // each refuses new work, waits and joins its workers.
    const std::initializer_list<foundation::OperationQueue*> order = {
        &q.api, &q.stationSearch, &q.podcastSearch, &q.episodeSearch, &q.nowPlaying,
        &q.callingAllStations, &q.concurrent, &q.image, &q.playlistImages, &q.bigImages,
        &q.episodesDownload, &q.parse, &q.jsonSave, &q.coreDataSetup,
        &q.lastSuccessfulDateForCall, &q.sequentialLogoDate};
    for (auto* queue : order) queue->cancelAllOperations();
    for (auto* queue : order) queue->shutDown();
    mutableDownloadsDictWriteQueue_->sync([] {});
}

// --- what the application says about itself ---

std::string RadioRestAPI::userAgent() {
    static std::once_flag once;
    static std::string text;
    std::call_once(once, [this] {
        text = domain() + " " + releaseNumber() + " (" + deviceType() + "; iPhone OS " +
               deviceOS() + "; " + foundation::Locale::current().identifier() + ")";
    });
    return text;
}

std::string RadioRestAPI::domain() { return tnr_bundleName(); }

std::string RadioRestAPI::tnr_bundleName() {
    return foundation::Bundle::mainBundle().localizedStringForKey("Tunora");
}

std::string RadioRestAPI::bundleSpecificTop100Name() {
    std::string text =
        foundation::Bundle::mainBundle().localizedStringForKey("tnr_label_topOnDomain");
    const std::string name =
        foundation::Bundle::mainBundle().objectForInfoDictionaryKey("CFBundleName").stringValue();
    for (auto pos = text.find("%s"); pos != std::string::npos;
         pos = text.find("%s", pos + name.size()))
        text.replace(pos, 2, name);
    return text;
}

foundation::Value RadioRestAPI::appVersionAndInterestsDict() {
    Value dict = Value::dictionary({{"app_version", Value(releaseNumber())}});
    const Value interests = TNRAnalyticsHelper::sharedInstance().selectedInterestsDict();
    for (const auto& [key, value] : interests.dictionaryValue()) dict.set(key, value);
    return dict;
}

std::string RadioRestAPI::releaseNumber() {
    return foundation::Bundle::mainBundle()
        .objectForInfoDictionaryKey("CFBundleShortVersionString")
        .stringValue();
}

std::string RadioRestAPI::buildNumber() {
    return foundation::Bundle::mainBundle()
        .objectForInfoDictionaryKey("CFBundleVersion")
        .stringValue();
}

// The machine stands in for the phone model, the kernel release for the system version.
std::string RadioRestAPI::deviceType() {
    return utsField([](const struct utsname& u) { return std::string(u.machine); });
}

std::string RadioRestAPI::deviceOS() {
    return utsField([](const struct utsname& u) { return std::string(u.release); });
}

std::string RadioRestAPI::playerType() {
    return foundation::addingPercentEncoding("iOS Vantra " + releaseNumber(),
                                             foundation::CharacterSet::URLQueryAllowed());
}

std::string RadioRestAPI::baseURL() {
    return TNRAPI::apiUrlForKey(languageKey()).value_or("") + "info/v2/";
}

bool RadioRestAPI::isUsingLiveAPI() { return TNRAPI::APIMode() == 0; }

std::string RadioRestAPI::languageKeyForLocalization(std::string_view localization) {
    std::string_view key = localization.substr(0, localization.find('_'));
    return std::string(key.substr(0, key.find('-')));
}

std::string RadioRestAPI::languageKey() {
    const auto localizations = foundation::Bundle::mainBundle().preferredLocalizations();
    return localizations.empty() ? std::string()
                                 : languageKeyForLocalization(localizations.front());
}

// --- request builder ---

std::optional<net::URLRequest> RadioRestAPI::mutableRequestWithPath(
    std::optional<std::string_view> path, bool requestLastModified, unsigned API) {
    if (!path) return std::nullopt;
    const std::string p(*path);
    std::string url;
    if (API == MockAPI) {
        url = TNRAPI::mockBaseURL() + p;
    } else if (API == CurrentAPI) {
        url = (isUsingLiveAPI() ? TNRAPI::productionBaseURL() : TNRAPI::betaBaseURL()) + p;
    } else {
        // Without a per-country base (an unknown environment mode) the text has no scheme
        // and the request gets no URL.
        const std::string base = TNRAPI::apiUrlForKey(languageKey()).value_or("") + "info/v2/";
        url = base + p + (p.find('?') != std::string::npos ? "&" : "?") +
              "apikey=" + TNRAPI::catalogueApiKey();
        if (p.find("/v1/") != std::string::npos) {
            for (auto pos = url.find("/info/v2"); pos != std::string::npos;
                 pos = url.find("/info/v2"))
                url.erase(pos, 8);
        }
        if (requestLastModified) url += "&version=3";
    }
    net::URLRequest request(foundation::URL::fromString(url) ? url : std::string());
    request.setHTTPShouldUsePipelining(true);
    request.addValue("application/json", "accept");
    if (API == MockAPI) request.setValue("Bearer " + TNRAPI::mockServerToken(), "Authorization");
    return request;
}

std::optional<net::URLRequest> RadioRestAPI::mutableRequestWithPath(
    std::optional<std::string_view> path, unsigned API) {
    return mutableRequestWithPath(path, false, API);
}

std::optional<net::URLRequest> RadioRestAPI::mutableRequestWithPath(
    std::optional<std::string_view> path, bool requestLastModified) {
    return mutableRequestWithPath(path, requestLastModified, CatalogueAPI);
}

net::URLRequest& RadioRestAPI::changeRequestToPostRequestWithPostString(
    net::URLRequest& request, std::string_view postString) {
    request.setHTTPMethod("POST");
    request.addValue("application/x-www-form-urlencoded", "Content-Type");
    request.setValue(std::to_string(postString.size()), "Content-Length");
    request.setHTTPBody(foundation::Data(postString.begin(), postString.end()));
    return request;
}

net::URLRequest& RadioRestAPI::changeRequestToPutRequestWithJsonBody(
    net::URLRequest& request, std::optional<std::string_view> json) {
    request.setHTTPMethod("PUT");
    request.addValue("application/json", "Content-Type");
    request.setValue(std::to_string(json ? json->size() : 0), "Content-Length");
    request.setHTTPBody(json ? foundation::Data(json->begin(), json->end()) : foundation::Data());
    return request;
}

std::string RadioRestAPI::maskedURL(std::string_view url) { return net::maskedURL(url); }

// --- queues ---

foundation::OperationQueue& RadioRestAPI::apiOperationQueue() { return queues_->api; }
foundation::OperationQueue& RadioRestAPI::stationSearchQueue() { return queues_->stationSearch; }
foundation::OperationQueue& RadioRestAPI::podcastSearchQueue() { return queues_->podcastSearch; }
foundation::OperationQueue& RadioRestAPI::episodeSearchQueue() { return queues_->episodeSearch; }
foundation::OperationQueue& RadioRestAPI::nowPlayingQueue() { return queues_->nowPlaying; }
foundation::OperationQueue& RadioRestAPI::callingAllStationsOperationQueue() {
    return queues_->callingAllStations;
}
foundation::OperationQueue& RadioRestAPI::jsonSaveOperationQueue() { return queues_->jsonSave; }
foundation::OperationQueue& RadioRestAPI::lastSuccessfulDateForCallQueue() {
    return queues_->lastSuccessfulDateForCall;
}
foundation::OperationQueue& RadioRestAPI::sequentialLogoDateQueue() {
    return queues_->sequentialLogoDate;
}
foundation::OperationQueue& RadioRestAPI::sequentialCoreDataSetupOperationQueue() {
    return queues_->coreDataSetup;
}
foundation::OperationQueue& RadioRestAPI::concurrentOperationQueue() { return queues_->concurrent; }
foundation::OperationQueue& RadioRestAPI::parseQueue() { return queues_->parse; }
foundation::OperationQueue& RadioRestAPI::imageOperationQueue() { return queues_->image; }
foundation::OperationQueue& RadioRestAPI::playlistImagesOperationQueue() {
    return queues_->playlistImages;
}
foundation::OperationQueue& RadioRestAPI::bigImagesOperationQueue() { return queues_->bigImages; }
foundation::OperationQueue& RadioRestAPI::episodesDownloadQueue() {
    return queues_->episodesDownload;
}

// --- throttling ---

std::optional<foundation::Date> RadioRestAPI::lastSuccessfulRequestDateForURL(
    std::string_view url) {
    if (url.empty()) return std::nullopt;
    // Kept by the URL without its api key: settings never hold the key.
    const Value date =
        defaults().dictionaryForKey(kLastSuccessfulDatesForCallsKey)[net::urlWithoutSecrets(url)];
    downloadLog().debug("Throttling: Latest date for " + maskedURL(url) + " was " +
                        (date.isDate() ? date.description() : std::string("(null)")));
    if (!date.isDate()) return std::nullopt;
    return date.date();
}

bool RadioRestAPI::lastRequest(const net::URLRequest& request, long long wasWithin) {
    const auto date = lastSuccessfulRequestDateForURL(request.URL());
    if (!date) return false;
    if (std::fabs(foundation::Date::now().timeIntervalSinceDate(*date)) <
        static_cast<double>(wasWithin)) {
        downloadLog().debug("Throttling request URL " + maskedURL(request.URL()) + " during " +
                            std::to_string(wasWithin) + " seconds makes sense.");
        return true;
    }
    return false;
}

void RadioRestAPI::setLastSuccessfulRequestDateForURL(std::string_view url) {
    if (url.empty()) return;
    lastSuccessfulDateForCallQueue().addOperation([key = net::urlWithoutSecrets(url)] {
        const foundation::Date now = foundation::Date::now();
        Value stored = defaults().dictionaryForKey(kLastSuccessfulDatesForCallsKey);
        foundation::Dictionary kept;
        // Entries no throttle window can use any more are dropped, so the store stays small.
        for (const auto& [k, v] : stored.dictionaryValue()) {
            // Entries saved with their key by earlier versions are dropped too.
            if (v.isDate() && std::fabs(now.timeIntervalSinceDate(v.date())) <
                                  static_cast<double>(kLongestThrottleWindow) &&
                k == net::urlWithoutSecrets(k))
                kept.emplace(k, v);
        }
        kept[key] = Value(now);
        // Every answer refreshes its date: written with the next burst of other settings, or
        // within minutes; a crash then costs at most a repeated request after the start.
        defaults().setObjectWrittenLater(Value(std::move(kept)), kLastSuccessfulDatesForCallsKey);
        downloadLog().debug("Throttling: Updating latest date for " + maskedURL(key) + " ");
    });
}

void RadioRestAPI::resetThrottlingForURLsContaining(std::string_view text) {
    Value stored = defaults().dictionaryForKey(kLastSuccessfulDatesForCallsKey);
    if (!stored.isDictionary()) return;
    std::vector<std::string> removed;
    for (const auto& [key, value] : stored.dictionaryValue())
        if (key.rfind("http", 0) == 0 && key.find(text) != std::string::npos)
            removed.push_back(key);
    for (const auto& key : removed) {
        stored.remove(key);
        downloadLog().debug("Throttling: Removed " + maskedURL(key));
    }
    defaults().setObject(stored, kLastSuccessfulDatesForCallsKey);
}

void RadioRestAPI::resetThrottlingForAllURLs() {
    defaults().setObject(Value::dictionary(), kLastSuccessfulDatesForCallsKey);
    downloadLog().debug("Throttling: Reset throttling for all URLs.");
}

std::optional<foundation::Date> RadioRestAPI::lastLogoCheckDateForStationSubdomain(
    std::string_view subdomain) {
    std::lock_guard<std::mutex> lock(logoMutex_);
    auto it = logoCheckDates_.find(subdomain);
    if (it == logoCheckDates_.end()) return std::nullopt;
    return it->second;
}

bool RadioRestAPI::lastLogoCheckForStationSubdomain(std::string_view subdomain, double wasWithin) {
    const auto date = lastLogoCheckDateForStationSubdomain(subdomain);
    return date && std::fabs(foundation::Date::now().timeIntervalSinceDate(*date)) < wasWithin;
}

// Kept at once under the lock: an ingest sets one per station, too many for a queued block
// each, and a repeat of the station later in the same answer then sees it.
void RadioRestAPI::setLastLogoCheckDateForStationSubdomain(std::string_view subdomain) {
    if (subdomain.empty()) return;
    const foundation::Date now = foundation::Date::now();
    std::lock_guard<std::mutex> lock(logoMutex_);
    if (auto it = logoCheckDates_.find(subdomain); it != logoCheckDates_.end())
        it->second = now;
    else
        logoCheckDates_.emplace(std::string(subdomain), now);
}

}  // namespace tunora
