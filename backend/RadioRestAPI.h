#pragma once
#include <cstdint>
// The directory backend's client: builds requests for the three faces of the backend, runs
// them as DownloadOperations on its queues, throttles repeated requests, and hands each
// decoded answer to a JSONSaveOperation, which stores it through EntityManager. Callers
// never receive an answer; the store announces it.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/TNRDownloadType.h"
#include "foundation/NotificationQueue.h"
#include "foundation/Result.h"
#include "foundation/Value.h"
#include "net/HTTPCookie.h"
#include "net/URLRequest.h"

namespace foundation {
class OperationQueue;
namespace dispatch {
class SerialQueue;
}
}  // namespace foundation

namespace net {
class URLSession;
class URLSessionTask;
class URLSessionDataTask;
}  // namespace net

namespace tunora {

class DownloadOperation;
class NativeCustomTemplateAd;
class NetworkMonitor;

class RadioRestAPI {
public:
    // API kinds of the request builder.
    enum API : unsigned { CatalogueAPI = 0, CurrentAPI = 1, MockAPI = 2 };

    // User-defaults keys of this client.
    static constexpr const char* kLastSuccessfulDatesForCallsKey = "TNRLastSuccessfulDatesForCalls";
    static constexpr const char* kNoBatchCallsKey = "TNRNoBatchCalls";
    // The longest throttle window; older throttle dates are pruned.
    static constexpr long long kLongestThrottleWindow = 604800;

    static RadioRestAPI& sharedInstance();
    static std::shared_ptr<RadioRestAPI> sharedPointer();
    // Replaces the singleton (tests); nullptr restores the default instance.
    static void setSharedInstanceForTesting(std::shared_ptr<RadioRestAPI> instance);

    RadioRestAPI();
    // Ends as shutDown() does.
    virtual ~RadioRestAPI();
    RadioRestAPI(const RadioRestAPI&) = delete;
    RadioRestAPI& operator=(const RadioRestAPI&) = delete;

    // Stops the client for good, as the first step of the application's end: cancels its
    // work (a running request ends with its task), refuses new requests and saves from now on
    // (they end cancelled without running) and waits for what still runs. Its answers feed
    // the store, so it stops before the store goes; store work that runs on and asks for the
    // shared client meanwhile gets this stopped one. Safe to call more than once.
    void shutDown();

    // --- set up once, when the shared client is created ---
    // Sets the ad-unit paths (with the test-tags switch on debug runs and test devices) and
    // observes episode-download requests; the shared client also takes the network monitor.
    void setUpSharedClient();
    // The shared network monitor; none on a client made apart from the singleton.
    virtual NetworkMonitor* networkMonitor() const { return networkMonitor_; }
    // The ad network's account code that heads every unit path: $TUNORA_AD_ACCOUNT_CODE or
    // the user default TNRAdNetworkAccountCode; the development value stands in otherwise.
    static std::string adNetworkAccountCode();
    const std::string& sponsoredStationHomeAdTag() const { return adTags_[0]; }
    const std::string& partnerStationAdTag() const { return adTags_[1]; }
    const std::string& partnerPrerollAdTag() const { return adTags_[2]; }
    const std::string& sponsoredStationRadioDiscoverAdTag() const { return adTags_[3]; }
    const std::string& sponsoredStationPodcastDiscoverAdTag() const { return adTags_[4]; }
    const std::string& sponsoredStationRadioDetailsAdTag() const { return adTags_[5]; }
    // The pre-roll ad player's unit, on the same account and test-tags switch as the rest.
    const std::string& prerollAdTag() const { return prerollAdTag_; }

    // --- login cookies ---
    // Copies the stored cookies of the account path into the request's header fields.
    void addLoginCookieToMutableRequest(net::URLRequest& request);
    // The stored "tunora-stay-loggedin" cookie of the account path, if any.
    std::optional<net::HTTPCookie> localLoggedInCookie();
    // Whether two cookie property dictionaries hold the same keys with equal values.
    static bool compareCookie(const foundation::Value& a, const foundation::Value& b);

    // --- what the application says about itself ---
    std::string userAgent();
    std::string domain();
    std::string tnr_bundleName();
    std::string bundleSpecificTop100Name();
    foundation::Value appVersionAndInterestsDict();
    std::string releaseNumber();
    std::string buildNumber();
    std::string deviceType();
    std::string deviceOS();
    std::string playerType();
    // The catalogue base of the language key followed by "info/v2/".
    std::string baseURL();
    bool isUsingLiveAPI();
    // The first preferred localisation cut at "_" and then at "-".
    static std::string languageKey();
    static std::string languageKeyForLocalization(std::string_view localization);

    // --- request builder ---
    std::optional<net::URLRequest> mutableRequestWithPath(std::optional<std::string_view> path,
                                                          bool requestLastModified, unsigned API);
    std::optional<net::URLRequest> mutableRequestWithPath(std::optional<std::string_view> path,
                                                          unsigned API);
    std::optional<net::URLRequest> mutableRequestWithPath(std::optional<std::string_view> path,
                                                          bool requestLastModified);
    net::URLRequest& changeRequestToPostRequestWithPostString(net::URLRequest& request,
                                                              std::string_view postString);
    net::URLRequest& changeRequestToPutRequestWithJsonBody(net::URLRequest& request,
                                                           std::optional<std::string_view> json);
    // A URL for logs: the api key is masked.
    static std::string maskedURL(std::string_view url);
    // Largest answers taken, by kind (past them the request fails and nothing is saved).
    static constexpr std::int64_t kMaxListAnswerBytes = 32 * 1024 * 1024;
    static constexpr std::int64_t kMaxDetailAnswerBytes = 4 * 1024 * 1024;
    static constexpr std::int64_t kMaxImageAnswerBytes = 8 * 1024 * 1024;

    // --- queues ---
    foundation::OperationQueue& apiOperationQueue();
    foundation::OperationQueue& stationSearchQueue();
    foundation::OperationQueue& podcastSearchQueue();
    foundation::OperationQueue& episodeSearchQueue();
    foundation::OperationQueue& nowPlayingQueue();
    foundation::OperationQueue& callingAllStationsOperationQueue();
    foundation::OperationQueue& jsonSaveOperationQueue();
    foundation::OperationQueue& lastSuccessfulDateForCallQueue();
    foundation::OperationQueue& sequentialLogoDateQueue();
    foundation::OperationQueue& sequentialCoreDataSetupOperationQueue();
    foundation::OperationQueue& concurrentOperationQueue();
    foundation::OperationQueue& parseQueue();
    foundation::OperationQueue& imageOperationQueue();
    foundation::OperationQueue& playlistImagesOperationQueue();
    foundation::OperationQueue& bigImagesOperationQueue();
    foundation::OperationQueue& episodesDownloadQueue();
    // The recent image URLs, oldest first (a copy).
    std::vector<std::string> recentImageURLs() const;

    // --- throttling ---
    bool lastRequest(const net::URLRequest& request, long long wasWithin);
    std::optional<foundation::Date> lastSuccessfulRequestDateForURL(std::string_view url);
    // Records now for the URL (on lastSuccessfulDateForCallQueue) and prunes stale entries.
    void setLastSuccessfulRequestDateForURL(std::string_view url);
    virtual void resetThrottlingForURLsContaining(std::string_view text);
    virtual void resetThrottlingForAllURLs();
    // Whether the logos of the station were last checked less than the given seconds ago.
    virtual bool lastLogoCheckForStationSubdomain(std::string_view subdomain, double wasWithin);
    std::optional<foundation::Date> lastLogoCheckDateForStationSubdomain(
        std::string_view subdomain);
    virtual void setLastLogoCheckDateForStationSubdomain(std::string_view subdomain);

    // --- pipeline ---
    // Adds the operation for the request to the queue (a missing request ends at start).
    std::shared_ptr<DownloadOperation> enqueueRequest(const std::optional<net::URLRequest>& request,
                                                      TNRDownloadType downloadType,
                                                      const foundation::Value& additionalData,
                                                      foundation::OperationQueue& queue);
    // Registry of running operations, keyed by their session task.
    std::shared_ptr<DownloadOperation> downloadOperationForTask(const net::URLSessionTask& task);
    void registerOperation(std::uint64_t taskIdentifier, std::shared_ptr<DownloadOperation> op);
    void unregisterOperation(std::uint64_t taskIdentifier);
    std::size_t runningDownloadCount() const;
    // Delegate steps of the shared API session.
    void URLSession(net::URLSession& session, net::URLSessionDataTask& task,
                    const foundation::Data& data);
    void URLSession(net::URLSession& session, net::URLSessionTask& task,
                    const std::optional<foundation::Error>& error);
    void URLSessionDidFailWithError(net::URLSession& session, net::URLSessionTask& task,
                                    const foundation::Error& error);
    void URLSessionCompletedTask(net::URLSession& session, net::URLSessionTask& task);
    // Hands an answer (or nothing) to a JSONSaveOperation on jsonSaveOperationQueue.
    virtual void saveJsonObject(const foundation::Value& json, DownloadOperation& operation);
    void showAlertForJSONError(const foundation::Error& error, net::URLSessionTask& task);

    // --- catalogue and list endpoints ---
    void fetchRadioTags();
    void fetchPodcastTags();
    void fetchTags();
    void fetchStationsForSubdomains(const std::vector<std::string>& subdomains, unsigned type,
                                    TNRDownloadType downloadType, bool throttle);
    void fetchStationsForSubdomains(const std::vector<std::string>& subdomains, unsigned type,
                                    TNRDownloadType downloadType);
    virtual void fetchStationsForSubdomains(const std::vector<std::string>& subdomains,
                                            unsigned type);
    void fetchRadiosForSubdomains(const std::vector<std::string>& subdomains);
    // Station or podcast details (type 0 radio, 1 podcast).
    virtual void fetchStationForSubdomain(std::string_view subdomain, unsigned type);
    virtual void refreshPlayedStations();
    virtual void fetchLocalStationsCount(unsigned count);
    void fetchLocalStations();
    void fetchRelatedStationsForStation(std::string_view subdomain, std::string_view relation,
                                        unsigned count, unsigned offset,
                                        TNRDownloadType downloadType);
    virtual void fetchSimilarStationsForStation(std::string_view subdomain, unsigned count,
                                                unsigned offset);
    void fetchSimilarStationsForStation(std::string_view subdomain, unsigned count);
    virtual void fetchFamilyStationsForStation(std::string_view subdomain, unsigned count,
                                               unsigned offset);
    void fetchFamilyStationsForStation(std::string_view subdomain, unsigned count);
    void fetchSongsForSubdomain(std::string_view subdomain);
    void fetchRadiosStartingWithLetter(std::string_view letter, unsigned count, unsigned offset);
    virtual void fetchAllRadioSubdomains();
    virtual void fetchRadioTop100();
    void fetchRankedPodcastTop100();
    virtual void fetchPodcastTop100();
    void fetchPodcastsTrending(unsigned count);
    void fetchPodcastsTrending();
    void fetchStationListForSystemName(std::string_view systemName,
                                       std::string_view dynamicGroupName, unsigned stationType,
                                       unsigned offset, unsigned count,
                                       TNRDownloadType downloadType);
    // An empty group name means none.
    virtual void fetchStationListForSystemName(std::string_view systemName,
                                               std::string_view dynamicGroupName,
                                               unsigned stationType, unsigned count,
                                               unsigned downloadType);
    void fetchStationListForSystemName(std::string_view systemName, unsigned stationType,
                                       unsigned count, TNRDownloadType downloadType);
    void fetchRecommendedStationListsForStationType(unsigned stationType);
    void fetchRecommendedTagsForStationType(unsigned stationType);
    // An empty group name means none; type 40 resolves to 14 or 15 by the station type.
    virtual void searchStationsForSystemTag(std::string_view systemTag,
                                            std::string_view dynamicGroupName,
                                            unsigned downloadType, std::string_view tagType,
                                            unsigned stationType, unsigned count, unsigned offset);
    void searchStationsForSystemTag(std::string_view systemTag, std::string_view tagType,
                                    unsigned stationType, unsigned count, unsigned offset);
    void searchRadioLanguage(std::string_view tag, unsigned count, unsigned offset);
    void searchRadioCity(std::string_view tag, unsigned count, unsigned offset);
    void searchRadioGenre(std::string_view tag, unsigned count, unsigned offset);
    void searchRadioTopic(std::string_view tag, unsigned count, unsigned offset);
    void searchRadioCountry(std::string_view tag, unsigned count, unsigned offset);
    void searchPodcastLanguage(std::string_view tag, unsigned count, unsigned offset);
    void searchPodcastCategory(std::string_view tag, unsigned count, unsigned offset);
    virtual void fetchNowPlayingForStationSubdomains(const std::vector<std::string>& subdomains);
    void fetchNowPlayingForEditorTips();
    void fetchPodcastForRadioFamilies(const foundation::Array& families,
                                      TNRDownloadType downloadType,
                                      const foundation::Value& additionalData);
    virtual void fetchPodcastForRadioFamilies(const foundation::Array& families,
                                              unsigned downloadType);
    // Podcasts of the station's families, or its details when its family is not known yet.
    virtual void fetchPodcastsForRadio(std::string_view subdomain,
                                       const foundation::Array& families);
    virtual void fetchPodcastsForRadioFavorites();
    void fetchPodcastsMyStations(unsigned count);
    void fetchPodcastsMyStations();
    virtual void fetchPodcastsOfLocalStations();
    void refreshFavoritePodcastLogos();
    void fetchRecentStations();
    void fetchBookmarks();
    void fetchEditorTips();
    void searchRecommendedStations();
    void fetchBundesligaConference();
    bool batchCallsDisabled();
    void disableBatchCalls(bool disable);

    // --- Images, episode downloads, remote configuration, episode/search/subscription endpoints
    // --- One episode by id.
    virtual void fetchEpisodeForId(std::string_view episodeId);
    virtual void fetchEpisodesForIds(const std::vector<std::string>& episodeIds);
    virtual void fetchPodcastEpisodesForPodcast(std::string_view podcast, unsigned offset,
                                                unsigned count);
    // Downloads the listed images ({"imageURL", "attributeName"}) for the object whose
    // permanent ID URI is given.
    virtual void fetchMissingImages(const foundation::Array& images, std::string_view objectURI,
                                    bool isRadio, std::string_view subdomain);
    // The duplicate test of image downloads; it also records the URL.
    bool isAlreadyDownloadingImageURL(std::string_view imageURL, std::string_view subdomain);
    // The image of this URL was not kept (its save failed): the next check downloads it again.
    void forgetRecentImageURL(std::string_view imageURL);
    void resetDuplicateImageDownloadDetection();
    void resetLocalStationsThrottling();

    // Remote configuration mirror (see RemoteConfigIngest).
    void fetchFirebaseRemoteConfig();
    void saveRemoteConfig();

    // Episode downloads. Observes TNRStartDownloadNotification (once per client).
    void observeDownloadRequests();
    void stopObservingDownloadRequests();
    // The user info of a download request (a play-info dictionary of an episode).
    void downloadEpisodeForNotification(const foundation::Value& playInfo);
    void cancelEpisodeDownloadForObjectIDString(std::optional<std::string> objectIDString,
                                                bool deleteCompletedDownload);
    void cancelEpisodeDownloadForObjectIDString(std::optional<std::string> objectIDString);
    // The operation re-created for a background-session event after a relaunch.
    std::shared_ptr<class PodcastDownloadOperation> resurrectedDownloadOP();
    void setResurrectedDownloadOP(std::shared_ptr<class PodcastDownloadOperation> op);

    // Episode, search and subscription endpoints.
    void fetchPodcastEpisodesForPodcastIds(const std::vector<std::string>& podcastIds,
                                           unsigned offset, unsigned count,
                                           long long throttleSeconds, bool throttle,
                                           TNRDownloadType downloadType);
    void fetchPodcastEpisodesForPodcast(std::string_view podcast, unsigned offset, unsigned count,
                                        long long throttleSeconds, bool throttle);
    void fetchPodcastEpisodesForPodcast(std::string_view podcast, unsigned offset, unsigned count,
                                        bool throttle);
    virtual void fetchEpisodesOfFavoritePodcasts();
    void fetchEpisodesAutodownloadPodcasts();
    virtual void fetchMissingPodcastEpisodesForStationSubdomain(
        std::optional<std::string> podcastId);
    long long numberOfMissingPodcastEpisodesForStation(std::string_view podcastId);
    void fetchEpisodesForIds(const std::vector<std::string>& episodeIds, unsigned offset,
                             unsigned count);
    virtual void searchStationsQuery(std::string_view query, unsigned stationType, unsigned count,
                                     unsigned offset);
    virtual void searchEpisodesQuery(std::string_view query, unsigned count, unsigned offset);
    virtual void sendPodcastSubscriptions();
    std::string stringByAppendingSearchFiltersToPath(std::string_view path);
    foundation::Value dictionaryByAppendingSearchFiltersToDict(const foundation::Value& dict);
    // The push provider's channel and application key (none until push is built).
    virtual std::optional<std::string> pushChannelIdentifier();
    virtual std::string pushApplicationKey();

    // State of the download side, made on first use.
    struct DownloadsState;
    std::shared_ptr<DownloadsState> downloadsState();
    std::mutex downloadsStateMutex_;
    std::shared_ptr<DownloadsState> downloadsState_;
    // --- end backend II block ---

    // The native ads kept per sponsored placement. The store writes them on its private
    // queues while screens read them on main: each access is guarded.
    void setNativeAdHomeStation(std::shared_ptr<NativeCustomTemplateAd> ad);
    void setNativeAdRadioDiscoverStation(std::shared_ptr<NativeCustomTemplateAd> ad);
    void setNativeAdPodcastDiscoverStation(std::shared_ptr<NativeCustomTemplateAd> ad);
    void setNativeAdRadioDetailsStation(std::shared_ptr<NativeCustomTemplateAd> ad);
    std::shared_ptr<NativeCustomTemplateAd> nativeAdHomeStation() const;
    std::shared_ptr<NativeCustomTemplateAd> nativeAdRadioDiscoverStation() const;
    std::shared_ptr<NativeCustomTemplateAd> nativeAdPodcastDiscoverStation() const;
    std::shared_ptr<NativeCustomTemplateAd> nativeAdRadioDetailsStation() const;
    // The partner ads (station button, pre-roll image) and the editor tip, which no flow sets.
    void setNativeAdStation(std::shared_ptr<NativeCustomTemplateAd> ad);
    void setNativeAdPreroll(std::shared_ptr<NativeCustomTemplateAd> ad);
    std::shared_ptr<NativeCustomTemplateAd> nativeAdStation() const;
    std::shared_ptr<NativeCustomTemplateAd> nativeAdPreroll() const;
    std::shared_ptr<NativeCustomTemplateAd> nativeAdEditorTip() const;

    // --- sponsored and partner native-ad requests ---
    void requestRadioDiscoverSponsoredStationAd();
    void requestPodcastDiscoverSponsoredStationAd();
    void requestRadioDetailsSponsoredStationAdWithCustomTargeting(
        std::optional<foundation::Value> customTargeting);
    void requestHomeNativeSponsoredAd();
    void requestAdsAfterSponsoredStationHome();
    void requestStationNativePartnerAd();
    void requestPrerollNativePartnerAd();
    // Targeting defaults to appVersionAndInterestsDict(); an empty path is logged and skipped.
    void requestNativeAdForAdUnitId(std::optional<std::string> adUnitId,
                                    std::optional<foundation::Value> customTargeting = {});
    // When the application becomes active: clears the slots that have no ad in this
    // process, then requests the sponsored ads again (on the store-setup queue).
    void refreshSponsoredAdsOnActivation();
    void postPartnerImageChangeNotificationWithName(std::string_view name,
                                                    foundation::PostingStyle style);
    // Loaders waiting for an answer. The set lives on the main thread only: loaders are
    // entered there and the ad server's answers, delivered on main, take them out.
    std::size_t pendingAdLoaderCount() const;

private:
    using Registry = std::map<std::uint64_t, std::shared_ptr<DownloadOperation>>;
    void sendListRequest(std::string_view path, long long throttle, TNRDownloadType type,
                         const foundation::Value& additionalData);

    struct Queues;
    std::unique_ptr<Queues> queues_;
    std::unique_ptr<foundation::dispatch::SerialQueue> mutableDownloadsDictWriteQueue_;
    Registry downloadOperationsMutableDict_;
    std::atomic<std::shared_ptr<const Registry>> downloadOperationsDict_;
    // The recent image URLs and the URLs of image downloads not finished yet.
    struct ImageDownloads;
    static std::shared_ptr<ImageDownloads> makeImageDownloads();
    std::shared_ptr<ImageDownloads> imageDownloads_;
    std::mutex logoMutex_;
    std::map<std::string, foundation::Date, std::less<>> logoCheckDates_;

    NetworkMonitor* networkMonitor_ = nullptr;
    std::string adTags_[6];
    std::string prerollAdTag_;

    mutable std::mutex nativeAdsMutex_;
    std::shared_ptr<NativeCustomTemplateAd> nativeAdHomeStation_;
    std::shared_ptr<NativeCustomTemplateAd> nativeAdRadioDiscoverStation_;
    std::shared_ptr<NativeCustomTemplateAd> nativeAdPodcastDiscoverStation_;
    std::shared_ptr<NativeCustomTemplateAd> nativeAdRadioDetailsStation_;
    std::shared_ptr<NativeCustomTemplateAd> nativeAdStation_;
    std::shared_ptr<NativeCustomTemplateAd> nativeAdPreroll_;
    struct NativeAdLoading;
    std::shared_ptr<NativeAdLoading> nativeAdLoading_;  // made on first request
    std::mutex nativeAdLoadingMutex_;
    std::shared_ptr<NativeAdLoading> nativeAdLoading();
};

}  // namespace tunora
