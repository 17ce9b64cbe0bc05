// Episode downloads: download requests become PodcastDownloadOperations on
// episodesDownloadQueue, at most one per episode; cancellation; the relaunch operation.
#include "backend/BackendLog.h"
#include "backend/PodcastDownloadOperation.h"
#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "shell/TNRAppDelegate.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"

namespace tunora {
namespace {

using namespace backend_log;

using foundation::Value;

// The last path component of the URL without query or fragment.
std::string lastPathComponent(const std::string& url) {
    // If neither "?" nor "#" occurs, find_first_of gives npos and substr keeps the whole string.
    // Cutting first matters because a query may contain slashes: "a/ep.mp3?x=b/c" becomes
    // "a/ep.mp3" and then "ep.mp3".
    std::string path = url.substr(0, url.find_first_of("?#"));
    const auto slash = path.find_last_of('/');
    // A path without a slash is returned whole, and one that ends in a slash gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Shared state of the download methods. Its mutex guards the three fields below it, while
// downloadsStateMutex_ in the owner guards only the pointer to this struct.
struct RadioRestAPI::DownloadsState {
    std::mutex mutex;
    foundation::NotificationCenter::ObserverToken observer{};
    bool observing = false;
    std::shared_ptr<PodcastDownloadOperation> resurrected;
};

// Creates the state on first use. The caller gets its own shared pointer, so the state stays alive
// after this lock is released, and the two mutexes are not held together.
std::shared_ptr<RadioRestAPI::DownloadsState> RadioRestAPI::downloadsState() {
    std::lock_guard<std::mutex> lock(downloadsStateMutex_);
    if (!downloadsState_) downloadsState_ = std::make_shared<DownloadsState>();
    return downloadsState_;
}

void RadioRestAPI::observeDownloadRequests() {
    auto state = downloadsState();
    std::lock_guard<std::mutex> lock(state->mutex);
    // Repeated calls register one observer only; a second one would handle each notification
    // twice.
    if (state->observing) return;
    state->observing = true;
    // The handler runs on the thread that posts the notification. It captures this as a raw
    // pointer, so the observer has to be removed before the object goes away.
    state->observer = foundation::NotificationCenter::defaultCenter().addObserver(
        "TNRStartDownloadNotification", nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [this](const foundation::Notification& n) { downloadEpisodeForNotification(n.userInfo); });
}

void RadioRestAPI::stopObservingDownloadRequests() {
    std::shared_ptr<DownloadsState> state;
    {
        // Reads the pointer directly and not through downloadsState(), so that stopping before
        // anything was started creates no state. The inner scope releases this lock before the
        // state's own mutex is taken.
        std::lock_guard<std::mutex> lock(downloadsStateMutex_);
        state = downloadsState_;
    }
    if (!state) return;
    std::lock_guard<std::mutex> lock(state->mutex);
    if (!state->observing) return;
    foundation::NotificationCenter::defaultCenter().removeObserver(state->observer);
    // Clearing the flag lets observeDownloadRequests register again later.
    state->observing = false;
}

std::shared_ptr<PodcastDownloadOperation> RadioRestAPI::resurrectedDownloadOP() {
    auto state = downloadsState();
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->resurrected;
}

void RadioRestAPI::setResurrectedDownloadOP(std::shared_ptr<PodcastDownloadOperation> op) {
    auto state = downloadsState();
    std::lock_guard<std::mutex> lock(state->mutex);
    state->resurrected = std::move(op);
}

// Turns one request into at most one queued operation. It leaves early if there is no id, if an
// unfinished operation has the same id, or if the episode is already marked as downloaded.
void RadioRestAPI::downloadEpisodeForNotification(const foundation::Value& playInfo) {
    const std::string entityID = playInfo["entityID"].stringValue();
    if (entityID.empty()) {
        apiLog().debug("No entityID to download");
        return;
    }
    // One download per episode: a running one, or audio already stored, wins.
    for (const auto& op : episodesDownloadQueue().operations()) {
        auto download = std::dynamic_pointer_cast<PodcastDownloadOperation>(op);
        if (download && !download->isFinished() && download->objectIDString() == entityID) {
            apiLog().debug("Already downloading " + entityID);
            return;
        }
    }
    auto& em = EntityManager::sharedInstance();
    if (auto context = em.createPrivateContext()) {
        bool downloaded = false;
        // The block writes to a local variable by reference, which works because performAndWait
        // returns only after the block has run. If the episode is not found, downloaded stays
        // false and the download goes on.
        context->performAndWait([&] {
            if (auto episode = em.episodeForObjectIDString(entityID, context))
                downloaded = episode->valueForKey("downloaded").boolValue();
        });
        if (downloaded) {
            apiLog().debug("Already downloaded " + entityID);
            return;
        }
    }

    // The episode is marked as downloading before the operation is created and queued.
    em.setDownloading(true, entityID);
    TNRAppDelegate::sharedInstance().hapticSuccess();
    const Value& station = playInfo["station"];
    // The first stream of the station entry supplies the address, and its last path component is
    // the basis of the file name.
    const std::string url = station["streams"][0]["streamUrl"].stringValue();
    apiLog().debug("Will download " + url);
    auto op = PodcastDownloadOperation::initWithPodcastURL(
        url, EntityManager::safeEpisodeFileName(lastPathComponent(url), ""), entityID);
    // The image is set before the operation is queued, since it may start as soon as it has been
    // added.
    if (station["logo175Data"].isData()) op->setStationImage(station["logo175Data"].data());
    apiLog().debug("RestAPI.episodesDownloadQueue.operationCount '" +
                   std::to_string(episodesDownloadQueue().operationCount()) + "'");
    episodesDownloadQueue().addOperation(op);
    // Automatic downloads show no toast. For the others the toast is sent to the main queue,
    // because this method may run on another thread, that of the poster.
    if (!station["autoDownload"].boolValue())
        foundation::dispatch::mainAsync(
            [] { TNRAppDelegate::sharedInstance().showToastFeedbackForAction(3, true); });
}

void RadioRestAPI::cancelEpisodeDownloadForObjectIDString(std::optional<std::string> objectIDString,
                                                          bool deleteCompletedDownload) {
    if (!objectIDString) {
        apiLog().debug("No objectIDString to cancel download for.");
        return;
    }
    TNRAppDelegate::sharedInstance().hapticSuccess();
    for (const auto& op : episodesDownloadQueue().operations()) {
        auto download = std::dynamic_pointer_cast<PodcastDownloadOperation>(op);
        // The search stops at the first match, as downloadEpisodeForNotification allows one
        // unfinished operation per episode.
        if (download && download->objectIDString() == *objectIDString) {
            download->cancel();
            break;
        }
    }
    // Runs whether or not an operation was found, so the stored state of an episode without a
    // running download is updated too.
    EntityManager::sharedInstance().setCancelledForPodcastObjectIDString(*objectIDString,
                                                                         deleteCompletedDownload);
}

// The short form passes true for deleteCompletedDownload.
void RadioRestAPI::cancelEpisodeDownloadForObjectIDString(
    std::optional<std::string> objectIDString) {
    cancelEpisodeDownloadForObjectIDString(std::move(objectIDString), true);
}

}  // namespace tunora
