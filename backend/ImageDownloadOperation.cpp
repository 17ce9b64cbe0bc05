/*
 * Downloads one image per operation and hands its bytes to the entity manager. The constructor
 * sorts the URL into a kind by comparing it with cached server settings; the kind then selects the
 * network session, the log label and whether the host counts as unknown. start() runs a download
 * task whose handler calls completed(), which saves a 200 answer and ends the operation through
 * done(). The task pointer is shared between the callers and the handler under mutex_.
 */
#include "backend/ImageDownloadOperation.h"
#include "backend/RadioRestAPI.h"
#include "net/URLRequest.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "backend/BackendLog.h"
#include "catalogue/EntityManager.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "net/HTTPURLResponse.h"
#include "net/URLSession.h"
#include "net/URLSessionConfiguration.h"
#include "net/URLSessionDownloadTask.h"

namespace tunora {
namespace {

using namespace backend_log;

// The image server settings of the standard defaults. An operation is made per image, so
// they are read once and again after the defaults announce a change (every change made in
// this process; another process's once a read in this one has seen it).
enum Setting {
    kImageServiceBaseURL,
    kImageServiceBetaBaseURL,
    kBroadcastLogoServerURL,
    kPlaylistImageServerURL,
    kAssetsBucketHost,
    kSettingCount
};
// Indexed by Setting, so the keys have to stay in the order of the enum. A new enum entry without
// a key here would leave a null pointer at the end of the array.
constexpr const char* kSettingKeys[kSettingCount] = {
    "TNRImageServiceBaseURL", "TNRImageServiceBetaBaseURL", "TNRBroadcastLogoServerURL",
    "TNRPlaylistImageServerURL", "TNRAssetsBucketHost"};
using Settings = std::array<std::string, kSettingCount>;

struct SettingsCache {
    std::mutex mutex;
    std::atomic<std::uint64_t> generation{1};  // moved on by every announced change
    std::uint64_t readAt = 0;                  // the generation `values` were read at
    // Immutable and shared: a caller keeps its snapshot while another thread puts a new one in
    // place. The mutex guards this pointer and readAt; the generation is atomic because the
    // observer raises it without the lock.
    std::shared_ptr<const Settings> values;
};

SettingsCache& settingsCache() {
    // The initialiser runs once, so there is one observer, and it is registered before the first
    // read. The cache is not freed because the observer keeps a raw pointer to it.
    static SettingsCache* cache = [] {
        auto* c = new SettingsCache;
        foundation::NotificationCenter::defaultCenter().addObserver(
            foundation::UserDefaults::DidChangeNotification, &defaults(),
            foundation::NotificationCenter::Delivery::PostingThread,
            [c](const foundation::Notification&) { c->generation.fetch_add(1); });
        return c;
    }();
    return *cache;
}

std::shared_ptr<const Settings> currentSettings() {
    auto& cache = settingsCache();
    // The generation is taken before the values: a change announced meanwhile leaves them
    // stale, so the next call reads again. Read outside the lock: a read may announce.
    const std::uint64_t generation = cache.generation.load();
    {
        std::lock_guard lock(cache.mutex);
        // Example: values read at generation 5 are returned while the generation is 5. After an
        // announced change it is 6, the comparison fails and the settings are read again.
        if (cache.values && cache.readAt == generation) return cache.values;
    }
    auto values = std::make_shared<Settings>();
    for (int i = 0; i < kSettingCount; ++i)
        (*values)[i] = defaults().stringForKey(kSettingKeys[i]).value_or("");
    std::lock_guard lock(cache.mutex);
    // A slow reader must not replace newer values: one that began at generation 5 and finds readAt
    // at 6 leaves the cache alone and just returns what it read.
    if (!cache.values || cache.readAt <= generation) {
        cache.values = values;
        cache.readAt = generation;
    }
    return values;
}

// The setting, else the development backend of TUNORA_BACKEND_URL.
std::string setting(const Settings& settings, Setting which, const std::string& fallbackPath) {
    // A stored value wins. Otherwise trailing slashes are cut from the variable, because a
    // fallback path brings its own: "host//" with "/images/podcasts/" gives
    // "host/images/podcasts/". If neither is set the result is empty, which the callers take as no
    // such server.
    if (!settings[which].empty()) return settings[which];
    const char* backend = std::getenv("TUNORA_BACKEND_URL");
    if (!backend || !*backend) return {};
    std::string base(backend);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + fallbackPath;
}

// An empty prefix must not match, or a server that is not configured would claim every image.
// Searching backwards from position 0 tests the start of the text only.
bool startsWith(const std::string& text, const std::string& prefix) {
    return !prefix.empty() && text.rfind(prefix, 0) == 0;
}

const net::URLSessionConfiguration& sharedImageConfiguration() {
    static const net::URLSessionConfiguration config = [] {
        auto c = net::URLSessionConfiguration::defaultSessionConfiguration();
        c.setRequestCachePolicy(net::URLRequestCachePolicy::UseProtocolCachePolicy);
        // Without a connection an image fails at once, where the API session would wait.
        c.setWaitsForConnectivity(false);
        c.setTimeoutIntervalForResource(60);
        c.setMultipathServiceType(net::URLSessionMultipathServiceType::Handover);
        return c;
    }();
    return config;
}

// The index runs from 0 to 3 and is assigned in serverDependentSession(). The lock keeps two
// threads from creating the same session twice.
std::shared_ptr<net::URLSession> serverSession(int which) {
    static std::mutex mutex;
    static std::shared_ptr<net::URLSession> sessions[4];
    std::lock_guard<std::mutex> lock(mutex);
    if (!sessions[which])
        sessions[which] = net::URLSession::sessionWithConfiguration(sharedImageConfiguration());
    return sessions[which];
}

}  // namespace

std::string ImageDownloadOperation::downsizedImageBaseURL() {
    return setting(*currentSettings(), kImageServiceBaseURL, "/images/podcasts/");
}
std::string ImageDownloadOperation::downsizedImageBetaBaseURL() {
    return setting(*currentSettings(), kImageServiceBetaBaseURL, "/images/podcasts/");
}
std::string ImageDownloadOperation::broadcastLogoServerURL() {
    return setting(*currentSettings(), kBroadcastLogoServerURL, "");
}
std::string ImageDownloadOperation::playlistImageServerURL() {
    return setting(*currentSettings(), kPlaylistImageServerURL, "");
}
std::string ImageDownloadOperation::assetsBucketHost() {
    // Has no development fallback: this is a piece of text looked for anywhere in the URL, not a
    // base address.
    return (*currentSettings())[kAssetsBucketHost];
}

std::shared_ptr<ImageDownloadOperation> ImageDownloadOperation::initWithImageURL(
    std::string imageURL, std::string imageName, std::string entityID) {
    return std::make_shared<ImageDownloadOperation>(std::move(imageURL), std::move(imageName),
                                                    std::move(entityID));
}

ImageDownloadOperation::ImageDownloadOperation(std::string imageURL, std::string imageName,
                                               std::string entityID)
    : imageURL_(std::move(imageURL)),
      imageName_(std::move(imageName)),
      entityID_(std::move(entityID)) {
    // One snapshot serves all the tests, so a change of the defaults in between cannot mix old and
    // new servers. The kind is not updated when the settings change later.
    const auto settings = currentSettings();
    isDownsizedPodcastImage_ =
        startsWith(imageURL_, setting(*settings, kImageServiceBaseURL, "/images/podcasts/")) ||
        startsWith(imageURL_, setting(*settings, kImageServiceBetaBaseURL, "/images/podcasts/"));
    const std::string logoServer = setting(*settings, kBroadcastLogoServerURL, "");
    // Without a server the prefix would shrink to "/images/broadcasts/" and could match a URL that
    // has no host, hence the empty check. If several kinds fall back to one development server,
    // their paths still tell them apart.
    isRadioImage_ =
        !logoServer.empty() && startsWith(imageURL_, logoServer + "/images/broadcasts/");
    const std::string playlistServer = setting(*settings, kPlaylistImageServerURL, "");
    isPlaylistImage_ =
        !playlistServer.empty() && startsWith(imageURL_, playlistServer + "/playlists/");
    const std::string& bucket = (*settings)[kAssetsBucketHost];
    // find() reports an empty string as present in every text, so an unset bucket has to be
    // excluded first.
    isRadioAwsBucket_ = !bucket.empty() && imageURL_.find(bucket) != std::string::npos;
}

ImageDownloadOperation::~ImageDownloadOperation() {
    if (sessionTask_) sessionTask_->cancel();
}

std::string ImageDownloadOperation::kindLabel() const {
    // start() compares the last label as text, so a change to it has to be made there too. The
    // bucket is tested last, here and in serverDependentSession(): a URL that also matches a
    // server counts as that server's.
    if (isRadioImage_) return "RadioImage";
    if (isPlaylistImage_) return "PlaylistImage";
    if (isDownsizedPodcastImage_) return "Downsized PodcastImage";
    if (isRadioAwsBucket_) return "AWS Bucket Image";
    return "Other Image";
}

std::shared_ptr<net::URLSession> ImageDownloadOperation::serverDependentSession() const {
    if (isPlaylistImage_) return serverSession(0);
    if (isDownsizedPodcastImage_) return serverSession(1);
    if (isRadioImage_) return serverSession(2);
    if (isRadioAwsBucket_) return serverSession(3);
    // A session of its own, whose events share one queue with the other such sessions: a
    // queue of its own would start a thread for every image.
    static const auto events = std::make_shared<foundation::OperationQueue>("image.session", 1);
    return net::URLSession::sessionWithConfiguration(sharedImageConfiguration(), nullptr, events);
}

void ImageDownloadOperation::start() {
    if (isFinished() || isCancelled()) {
        done();
        return;
    }
    setExecuting();
    imageLog().debug("Start " + kindLabel() + " " + imageName_ + " " + imageURL_);
    // The handler's copy keeps the operation alive until the download has reported, even if its
    // queue has let go of it.
    auto self = std::static_pointer_cast<ImageDownloadOperation>(shared_from_this());
    auto session = serverDependentSession();
    net::URLRequest request(imageURL_);
    request.setMaximumResponseLength(RadioRestAPI::kMaxImageAnswerBytes);
    auto task = session->downloadTaskWithRequest(
        request, [self](const std::string& location, std::shared_ptr<net::URLResponse> response,
                        std::optional<foundation::Error> error) {
            // A missing or non-HTTP response casts to null and is passed on as status 0, which
            // completed() treats as a failure.
            auto http = std::dynamic_pointer_cast<net::HTTPURLResponse>(response);
            self->completed(location, http ? http->statusCode() : 0, error.has_value());
        });
    {
        // Stored before resume(), since the handler may run on another thread right away and
        // done() has to find the task in order to release it.
        std::lock_guard<std::mutex> lock(mutex_);
        sessionTask_ = task;
    }
    task->resume();
    // A one-off session of an unknown server goes away with its one download.
    if (kindLabel() == "Other Image") session->finishTasksAndInvalidate();
}

void ImageDownloadOperation::completed(const std::string& location, int status, bool failed) {
    if (!failed && status == 200) {
        imageLog().debug("Completed " + imageName_ + " " + imageURL_);
        // The downloaded file is temporary and may be gone once the handler returns, so it is read
        // completely here.
        std::ifstream in(location, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        const bool unknownHost =
            !isRadioImage_ && !isPlaylistImage_ && !isDownsizedPodcastImage_ && !isRadioAwsBucket_;
        EntityManager::sharedInstance().saveImageData(bytes, imageURL_, imageName_, entityID_,
                                                      unknownHost);
        // Stored under the image URL itself as the key. The write is also a change of the
        // defaults, so the settings are read afresh the next time they are needed.
        if (saveBackup_ || isPlaylistImage_)
            defaults().setObject(foundation::Value(foundation::Data(bytes.begin(), bytes.end())),
                                 imageURL_);
        done();
        return;
    }
    // The URL stays in the recent list: it is not tried again before the next reset.
    imageLog().debug("Error " + std::to_string(status) + " " + imageURL_);
    // A cancelled transfer arrives here as well, reported as an error, because cancel() leaves the
    // ending to the handler.
    if (isCancelled())
        cancelled();
    else
        done();
}

void ImageDownloadOperation::done() {
    std::shared_ptr<net::URLSessionDownloadTask> task;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The swap takes the task out under the lock, so a second call finds none to cancel. The
        // cancel itself runs unlocked, as it may lead back to code that needs the same mutex.
        task.swap(sessionTask_);
    }
    if (task) task->cancel();
    finish();
}

void ImageDownloadOperation::cancelled() { done(); }

void ImageDownloadOperation::cancel() {
    foundation::Operation::cancel();
    std::shared_ptr<net::URLSessionDownloadTask> task;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copies the task and leaves it in place: its handler reports the cancellation, and
        // completed() then ends the operation. Before start() there is no task, and start() ends
        // the operation when it sees the flag.
        task = sessionTask_;
    }
    if (task) task->cancel();
}

void ImageDownloadOperation::cancelDownload() {
    std::shared_ptr<net::URLSessionDownloadTask> task;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stops the transfer without marking the operation as cancelled; the error that the
        // handler reports then leads completed() to done().
        task.swap(sessionTask_);
    }
    if (task) task->cancel();
}

}  // namespace tunora
