#include "backend/ImageDownloadOperation.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "backend/BackendLog.h"
#include "catalogue/EntityManager.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "net/HTTPURLResponse.h"
#include "net/URLSession.h"
#include "net/URLSessionConfiguration.h"
#include "net/URLSessionDownloadTask.h"

namespace tunora {
namespace {

using namespace backend_log;

std::string setting(const char* key, const std::string& fallbackPath) {
    if (auto v = defaults().stringForKey(key); v && !v->empty()) return *v;
    const char* backend = std::getenv("TUNORA_BACKEND_URL");
    if (!backend || !*backend) return {};
    std::string base(backend);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + fallbackPath;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return !prefix.empty() && text.rfind(prefix, 0) == 0;
}

const net::URLSessionConfiguration& sharedImageConfiguration() {
    static const net::URLSessionConfiguration config = [] {
        auto c = net::URLSessionConfiguration::defaultSessionConfiguration();
        c.setRequestCachePolicy(net::URLRequestCachePolicy::UseProtocolCachePolicy);
        c.setWaitsForConnectivity(false);
        c.setTimeoutIntervalForResource(60);
        c.setMultipathServiceType(net::URLSessionMultipathServiceType::Handover);
        return c;
    }();
    return config;
}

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
    return setting("TNRImageServiceBaseURL", "/images/podcasts/");
}
std::string ImageDownloadOperation::downsizedImageBetaBaseURL() {
    return setting("TNRImageServiceBetaBaseURL", "/images/podcasts/");
}
std::string ImageDownloadOperation::broadcastLogoServerURL() {
    return setting("TNRBroadcastLogoServerURL", "");
}
std::string ImageDownloadOperation::playlistImageServerURL() {
    return setting("TNRPlaylistImageServerURL", "");
}
std::string ImageDownloadOperation::assetsBucketHost() {
    return defaults().stringForKey("TNRAssetsBucketHost").value_or("");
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
    isDownsizedPodcastImage_ = startsWith(imageURL_, downsizedImageBaseURL()) ||
                               startsWith(imageURL_, downsizedImageBetaBaseURL());
    const std::string logoServer = broadcastLogoServerURL();
    isRadioImage_ =
        !logoServer.empty() && startsWith(imageURL_, logoServer + "/images/broadcasts/");
    const std::string playlistServer = playlistImageServerURL();
    isPlaylistImage_ =
        !playlistServer.empty() && startsWith(imageURL_, playlistServer + "/playlists/");
    const std::string bucket = assetsBucketHost();
    isRadioAwsBucket_ = !bucket.empty() && imageURL_.find(bucket) != std::string::npos;
}

ImageDownloadOperation::~ImageDownloadOperation() {
    if (sessionTask_) sessionTask_->cancel();
}

std::string ImageDownloadOperation::kindLabel() const {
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
    return net::URLSession::sessionWithConfiguration(sharedImageConfiguration());
}

void ImageDownloadOperation::start() {
    if (isFinished() || isCancelled()) {
        done();
        return;
    }
    setExecuting();
    imageLog().debug("Start " + kindLabel() + " " + imageName_ + " " + imageURL_);
    auto self = std::static_pointer_cast<ImageDownloadOperation>(shared_from_this());
    auto session = serverDependentSession();
    auto task = session->downloadTaskWithURL(
        imageURL_, [self](const std::string& location, std::shared_ptr<net::URLResponse> response,
                          std::optional<foundation::Error> error) {
            auto http = std::dynamic_pointer_cast<net::HTTPURLResponse>(response);
            self->completed(location, http ? http->statusCode() : 0, error.has_value());
        });
    {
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
        std::ifstream in(location, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        const bool unknownHost =
            !isRadioImage_ && !isPlaylistImage_ && !isDownsizedPodcastImage_ && !isRadioAwsBucket_;
        EntityManager::sharedInstance().saveImageData(bytes, imageURL_, imageName_, entityID_,
                                                      unknownHost);
        if (saveBackup_ || isPlaylistImage_)
            defaults().setObject(foundation::Value(foundation::Data(bytes.begin(), bytes.end())),
                                 imageURL_);
        done();
        return;
    }
    // The URL stays in the recent list: it is not tried again before the next reset.
    imageLog().debug("Error " + std::to_string(status) + " " + imageURL_);
    if (isCancelled())
        cancelled();
    else
        done();
}

void ImageDownloadOperation::done() {
    std::shared_ptr<net::URLSessionDownloadTask> task;
    {
        std::lock_guard<std::mutex> lock(mutex_);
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
        task = sessionTask_;
    }
    if (task) task->cancel();
}

void ImageDownloadOperation::cancelDownload() {
    std::shared_ptr<net::URLSessionDownloadTask> task;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task.swap(sessionTask_);
    }
    if (task) task->cancel();
}

}  // namespace tunora
