#pragma once
// Club logos: downloaded once per URL text and kept in a bounded image cache on disk under
// that text (not in the settings, which every start reads whole); read synchronously
// afterwards. What is not cached shows the league placeholder.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"

namespace ui {
class Image;
}
namespace net {
class URLRequest;
}

namespace tunora {

class ImageLoader {
public:
    using ImagePtr = std::shared_ptr<ui::Image>;
    using Completion = std::function<void(ImagePtr, std::optional<foundation::Error>)>;

    static constexpr const char* kPlaceholderImageName = "1-fussball-bundesliga";
    // What the cache keeps at most on disk; the least recently used logos go first. A logo
    // of any size the download takes is kept, so that it is shown and never fetched twice.
    static constexpr std::size_t kCacheBudgetBytes = 8 * 1024 * 1024;
    // The cache's folder, in the caches folder.
    static std::string cacheDirectory();
    // Moves the logos earlier versions kept in the standard settings (data under a web
    // address) into the cache, as far as its bounds take them, and removes them all from the
    // settings. The number of entries taken out of the settings.
    static std::size_t moveLogosOutOfSettings();

    static ImageLoader& shared();
    static void setSharedInstanceForTesting(std::shared_ptr<ImageLoader> instance);
    virtual ~ImageLoader() = default;

    // Waits for the logo on the calling worker thread: the cached one, else a download.
    // A text that is no http(s) URL, or a 200 body that is no image, gives the placeholder;
    // another status fails with "bad url"; a transport error is passed on.
    virtual foundation::Result<ImagePtr> fetchImage(std::string_view url);
    // The same on a worker; the completion runs once, on that worker.
    void fetchImage(std::string_view url, Completion completion);

    ImagePtr cachedImageFor(std::string_view url);
    // PNG of cachedImageFor.
    std::vector<std::uint8_t> cachedImageDataFor(std::string_view url);
    net::URLRequest imageURLRequestFor(std::string_view url);

    static ImagePtr placeholder();
};

}  // namespace tunora
