#include "football/ImageLoader.h"

#include <map>
#include <mutex>

#include "football/HTTPLoad.h"
#include "football/StrapiError.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "net/URLRequest.h"
#include "ui/Image.h"

namespace tunora {
namespace {

std::mutex gImageLoaderSharedMutex;
std::shared_ptr<ImageLoader> gImageLoaderShared;

const foundation::Logger& imageLoaderLog() {
    static const foundation::Logger logger("de.tunora.tunora", "ImageLoader");
    return logger;
}

bool isWebURL(std::string_view text) {
    auto url = foundation::URL::fromString(text);
    return url && (url->scheme() == "http" || url->scheme() == "https") && url->host() &&
           !url->host()->empty();
}

ImageLoader::ImagePtr decoded(const std::vector<std::uint8_t>& bytes) {
    auto image = ui::Image::decode(bytes);
    return image.ok() ? *image : nullptr;
}

// The cells read the same few logos again and again on the main thread: the last decode of
// each byte string is kept (images are not changed once made).
ImageLoader::ImagePtr decodedOnce(const std::vector<std::uint8_t>& bytes) {
    static std::mutex mutex;
    static std::map<std::vector<std::uint8_t>, ImageLoader::ImagePtr> memo;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (auto it = memo.find(bytes); it != memo.end()) return it->second;
    }
    auto image = decoded(bytes);
    std::lock_guard<std::mutex> lock(mutex);
    if (memo.size() > 256) memo.clear();
    memo[bytes] = image;
    return image;
}

}  // namespace

ImageLoader& ImageLoader::shared() {
    std::lock_guard<std::mutex> lock(gImageLoaderSharedMutex);
    if (!gImageLoaderShared) gImageLoaderShared = std::make_shared<ImageLoader>();
    return *gImageLoaderShared;
}

void ImageLoader::setSharedInstanceForTesting(std::shared_ptr<ImageLoader> instance) {
    std::lock_guard<std::mutex> lock(gImageLoaderSharedMutex);
    gImageLoaderShared = std::move(instance);
}

ImageLoader::ImagePtr ImageLoader::placeholder() {
    // Drawn once per set of resource folders (tests change them).
    static std::mutex mutex;
    static std::vector<std::string> drawnFrom;
    static ImagePtr drawn;
    std::lock_guard<std::mutex> lock(mutex);
    if (drawn && drawnFrom == ui::Image::resourceDirectories()) return drawn;
    auto named = ui::Image::named(kPlaceholderImageName);
    drawnFrom = ui::Image::resourceDirectories();
    if (!named)
        drawn = std::make_shared<ui::Image>(200, 200, 2);
    else
        drawn = named->isVector() ? named->rendered({100, 100}, 2) : named;
    return drawn;
}

net::URLRequest ImageLoader::imageURLRequestFor(std::string_view url) {
    net::URLRequest request(std::string(url), net::URLRequestCachePolicy::UseProtocolCachePolicy,
                            60.0);
    request.setHTTPMethod("GET");
    return request;
}

foundation::Result<ImageLoader::ImagePtr> ImageLoader::fetchImage(std::string_view url) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    if (auto cached = defaults.dataForKey(url)) {
        imageLoaderLog().debug("Found cached image for " + std::string(url));
        auto image = decoded(*cached);
        return image ? image : placeholder();
    }
    // Not a web address: nothing to download; the cells show the league logo.
    if (!isWebURL(url)) return placeholder();
    imageLoaderLog().debug("Fetching image for " + std::string(url));
    auto answer = football_http::load(imageURLRequestFor(url));
    if (!answer.ok()) return answer.error();
    if (answer->status != 200) return StrapiError::make("bad url");
    std::vector<std::uint8_t> bytes(answer->body.begin(), answer->body.end());
    auto image = decoded(bytes);
    // Only images are kept, so an error page that came with 200 is asked for again later.
    if (!image) return placeholder();
    if (bytes.size() <= kMaxCachedBytes)
        defaults.setObject(foundation::Value(std::move(bytes)), url);
    return image;
}

void ImageLoader::fetchImage(std::string_view url, Completion completion) {
    foundation::dispatch::globalAsync(
        [this, url = std::string(url), completion = std::move(completion)] {
            auto result = fetchImage(url);
            if (result.ok())
                completion(*result, std::nullopt);
            else
                completion(nullptr, result.error());
        });
}

ImageLoader::ImagePtr ImageLoader::cachedImageFor(std::string_view url) {
    if (auto cached = foundation::UserDefaults::standardUserDefaults().dataForKey(url)) {
        if (auto image = decodedOnce(*cached)) return image;
    }
    return placeholder();
}

std::vector<std::uint8_t> ImageLoader::cachedImageDataFor(std::string_view url) {
    auto png = cachedImageFor(url)->pngData();
    return png.ok() ? *png : std::vector<std::uint8_t>();
}

}  // namespace tunora
