// Image downloads: duplicate detection over the running image queues and the recent image
// URLs, and the queue choice by the kind of image.
#include <algorithm>

#include "backend/BackendLog.h"
#include "backend/ImageDownloadOperation.h"
#include "backend/RadioRestAPI.h"
#include "backend/TNRAPI.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/OperationQueue.h"

namespace tunora {
namespace {

using namespace backend_log;

constexpr std::size_t kRecentImageURLsLimit = 1000;

bool queueHoldsImageURL(foundation::OperationQueue& queue, std::string_view url) {
    for (const auto& op : queue.operations()) {
        auto image = std::dynamic_pointer_cast<ImageDownloadOperation>(op);
        if (image && !image->isFinished() && image->imageURL() == url) return true;
    }
    return false;
}

}  // namespace

bool RadioRestAPI::isAlreadyDownloadingImageURL(std::string_view imageURL,
                                                std::string_view subdomain) {
    const std::string url(imageURL);
    const std::string sub(subdomain);
    bool recent = false;
    mutableImageDownloadsArrayWriteQueue().sync([&] {
        auto& urls = recentImageURLs();
        if (std::find(urls.begin(), urls.end(), url) != urls.end()) {
            recent = true;
            return;
        }
        urls.push_back(url);
        if (urls.size() > kRecentImageURLsLimit) urls.erase(urls.begin());
    });
    if (recent) {
        imageLog().debug(
            "Duplicate Download Detection: Avoiding duplicate image recent download "
            "for subdomain '" +
            sub + "' Image: " + url);
        return true;
    }
    struct Queue {
        foundation::OperationQueue* queue;
        const char* label;
    };
    const Queue queues[] = {{&imageOperationQueue(), "normal"},
                            {&playlistImagesOperationQueue(), "playlist"},
                            {&bigImagesOperationQueue(), "big"}};
    for (const auto& q : queues) {
        if (queueHoldsImageURL(*q.queue, url)) {
            imageLog().debug(
                std::string("Duplicate Download Detection: Avoiding duplicate image ") + q.label +
                " download for subdomain '" + sub + "' Image: " + url);
            return true;
        }
    }
    return false;
}

void RadioRestAPI::resetDuplicateImageDownloadDetection() {
    mutableImageDownloadsArrayWriteQueue().sync([&] { recentImageURLs().clear(); });
    imageLog().debug("Duplicate Download Detection: Resetting duplicate image download detection");
}

void RadioRestAPI::resetLocalStationsThrottling() {
    resetThrottlingForURLsContaining("stations/local");
}

void RadioRestAPI::fetchMissingImages(const foundation::Array& images, std::string_view objectURI,
                                      bool isRadio, std::string_view subdomain) {
    const std::string apiDomains[] = {TNRAPI::productionHost(), TNRAPI::betaHost()};
    for (const auto& entry : images) {
        const std::string name = entry["attributeName"].stringValue();
        const std::string url = entry["imageURL"].stringValue();
        if (url.empty()) {
            imageLog().debug("Skipping image URL length zero: " + name);
            continue;
        }
        if (isAlreadyDownloadingImageURL(url, subdomain)) continue;
        imageLog().debug("Creating Image Download OP for " + std::string(subdomain) + ", " + name +
                         " " + url);
        auto op = ImageDownloadOperation::initWithImageURL(url, name, std::string(objectURI));
        bool onApiDomain = false;
        for (const auto& domain : apiDomains)
            if (!domain.empty() && url.find(domain) != std::string::npos) onApiDomain = true;
        if (isRadio || onApiDomain) {
            imageOperationQueue().addOperation(op);
        } else if (url.find("/playlists/") != std::string::npos) {
            op->setSaveBackup(true);
            imageLog().debug("Playlist Image: " + url);
            playlistImagesOperationQueue().addOperation(op);
        } else {
            imageLog().debug("Big Image: " + url);
            bigImagesOperationQueue().addOperation(op);
        }
    }
}

}  // namespace tunora
