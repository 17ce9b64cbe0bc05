// Image downloads: duplicate detection over the running image queues and the recent image
// URLs, and the queue choice by the kind of image.
#include <array>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "backend/BackendLog.h"
#include "backend/ImageDownloadOperation.h"
#include "backend/RadioRestAPI.h"
#include "backend/TNRAPI.h"
#include "foundation/Log.h"
#include "foundation/OperationQueue.h"

namespace tunora {
namespace {

using namespace backend_log;

// Checked after the insert, so the 1001st distinct URL pushes out the oldest one.
constexpr std::size_t kRecentImageURLsLimit = 1000;

// Takes 0 to 2, numbered as in the counts of `queued` and the queue array in fetchMissingImages();
// the -1 of queueOf() must be filtered out first.
const char* queueLabel(int queue) {
    static const char* const labels[] = {"normal", "playlist", "big"};
    return labels[queue];
}

}  // namespace

// Shared with the completion blocks of the downloads, which may end after the client.
struct RadioRestAPI::ImageDownloads {
    // The members below expect the caller to hold it, except finished(), which locks for itself.
    std::mutex mutex;
    // The most recent URLs: a set for the look-up, their order for the eviction.
    std::unordered_set<std::string> recent;
    // Rehashing an unordered_set moves no element, so a pointer holds until its URL is erased;
    // whoever erases a URL must drop its pointer too.
    std::deque<const std::string*> recentOrder;  // oldest first; points into `recent`
    // Per URL, the downloads added to an image queue and not finished, by queue.
    std::unordered_map<std::string, std::array<int, 3>> queued;

    // Remembers the URL; false when it was among the recent ones already.
    bool remember(const std::string& url) {
        // A repeated URL keeps its old place in the order, so asking again does not delay its
        // eviction.
        if (!recent.insert(url).second) return false;
        recentOrder.push_back(&*recent.find(url));
        if (recentOrder.size() > kRecentImageURLsLimit) {
            // Erases by iterator, because the key would be a reference into the very element being
            // destroyed. The pointer is popped second, since it is needed to find the element.
            recent.erase(recent.find(*recentOrder.front()));
            recentOrder.pop_front();
        }
        return true;
    }
    void forget(const std::string& url) {
        const auto it = recent.find(url);
        if (it == recent.end()) return;
        // Compares addresses, not text, and has to run before the set's erase, while the element
        // still exists.
        std::erase(recentOrder, &*it);
        recent.erase(it);
    }
    // The first image queue holding a download of the URL not finished yet, or -1.
    int queueOf(const std::string& url) const {
        const auto it = queued.find(url);
        if (it == queued.end()) return -1;
        for (int q = 0; q < 3; ++q)
            if (it->second[q] > 0) return q;
        return -1;
    }
    // A new URL starts from zeroed counts, since operator[] value-initialises the array.
    void added(const std::string& url, int queue) { ++queued[url][queue]; }
    // Example: counts {1, 0, 1} become {0, 0, 1} when the download in queue 0 ends, and the entry
    // stays; the end of the one in queue 2 then removes it.
    void finished(const std::string& url, int queue) {
        std::lock_guard lock(mutex);
        const auto it = queued.find(url);
        if (it == queued.end()) return;
        --it->second[queue];
        if (it->second[0] <= 0 && it->second[1] <= 0 && it->second[2] <= 0) queued.erase(it);
    }
};

std::shared_ptr<RadioRestAPI::ImageDownloads> RadioRestAPI::makeImageDownloads() {
    return std::make_shared<ImageDownloads>();
}

std::vector<std::string> RadioRestAPI::recentImageURLs() const {
    std::lock_guard lock(imageDownloads_->mutex);
    std::vector<std::string> urls;
    urls.reserve(imageDownloads_->recentOrder.size());
    for (const auto* url : imageDownloads_->recentOrder) urls.push_back(*url);
    return urls;
}

// Asking has a side effect: an unknown URL is remembered at once, so a first call can give false
// and an equal second call true. The queue counts matter when a URL has left the recent set, by
// eviction or a reset, while its download still runs.
bool RadioRestAPI::isAlreadyDownloadingImageURL(std::string_view imageURL,
                                                std::string_view subdomain) {
    const std::string url(imageURL);
    bool recent = false;
    int queue = -1;
    {
        std::lock_guard lock(imageDownloads_->mutex);
        recent = !imageDownloads_->remember(url);
        if (!recent) queue = imageDownloads_->queueOf(url);
    }
    if (recent) {
        imageLog().debug(
            "Duplicate Download Detection: Avoiding duplicate image recent download "
            "for subdomain '" +
            std::string(subdomain) + "' Image: " + url);
        return true;
    }
    if (queue >= 0) {
        imageLog().debug(std::string("Duplicate Download Detection: Avoiding duplicate image ") +
                         queueLabel(queue) + " download for subdomain '" + std::string(subdomain) +
                         "' Image: " + url);
        return true;
    }
    return false;
}

// Leaves the counts alone: a URL with an unfinished download is still reported as a duplicate.
void RadioRestAPI::forgetRecentImageURL(std::string_view imageURL) {
    std::lock_guard lock(imageDownloads_->mutex);
    imageDownloads_->forget(std::string(imageURL));
}

void RadioRestAPI::resetDuplicateImageDownloadDetection() {
    {
        std::lock_guard lock(imageDownloads_->mutex);
        imageDownloads_->recent.clear();
        imageDownloads_->recentOrder.clear();
    }
    imageLog().debug("Duplicate Download Detection: Resetting duplicate image download detection");
}

void RadioRestAPI::resetLocalStationsThrottling() {
    resetThrottlingForURLsContaining("stations/local");
}

void RadioRestAPI::fetchMissingImages(const foundation::Array& images, std::string_view objectURI,
                                      bool isRadio, std::string_view subdomain) {
    // The API's hosts, asked for only when an image is not a radio's.
    std::optional<std::array<std::string, 2>> apiDomains;
    for (const auto& entry : images) {
        const std::string name = entry["attributeName"].stringValue();
        const std::string url = entry["imageURL"].stringValue();
        if (url.empty()) {
            imageLog().debug("Skipping image URL length zero: " + name);
            continue;
        }
        // Catches repeats within `images` too. Test and insert share one lock, so two threads
        // bringing the same new URL do not both get past this line.
        if (isAlreadyDownloadingImageURL(url, subdomain)) continue;
        imageLog().debug("Creating Image Download OP for " + std::string(subdomain) + ", " + name +
                         " " + url);
        auto op = ImageDownloadOperation::initWithImageURL(url, name, std::string(objectURI));
        bool onApiDomain = false;
        if (!isRadio) {
            if (!apiDomains) apiDomains = {TNRAPI::productionHost(), TNRAPI::betaHost()};
            // An empty host is skipped because find() would report it at position 0 of any URL.
            for (const auto& domain : *apiDomains)
                if (!domain.empty() && url.find(domain) != std::string::npos) onApiDomain = true;
        }
        int queue = 0;
        // Tested before the path, so a playlist image on an API host goes to the normal queue,
        // without the backup setting.
        if (isRadio || onApiDomain) {
            queue = 0;
        } else if (url.find("/playlists/") != std::string::npos) {
            op->setSaveBackup(true);
            imageLog().debug("Playlist Image: " + url);
            queue = 1;
        } else {
            imageLog().debug("Big Image: " + url);
            queue = 2;
        }
        {
            // Counted before the operation is queued: a download ending at once would otherwise
            // find no entry in finished(), and the count added later would never fall.
            std::lock_guard lock(imageDownloads_->mutex);
            imageDownloads_->added(url, queue);
        }
        op->setCompletionBlock(
            [downloads = imageDownloads_, url, queue] { downloads->finished(url, queue); });
        foundation::OperationQueue* const queues[] = {
            &imageOperationQueue(), &playlistImagesOperationQueue(), &bigImagesOperationQueue()};
        queues[queue]->addOperation(op);
    }
}

}  // namespace tunora
