#include "football/ImageLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "backend/RadioRestAPI.h"
#include "football/HTTPLoad.h"
#include "football/StrapiError.h"
#include "foundation/Dispatch.h"
#include "foundation/FilePaths.h"
#include "foundation/Log.h"
#include "foundation/NameHash.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "net/URLRequest.h"
#include "ui/Image.h"
#include "ui/ImageCache.h"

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

// --- the logo cache: one file per URL text in the caches folder ---
// A file holds the URL text, a NUL and the answer's bytes; it is named by the text's 64-bit
// FNV-1a hash, and the text inside tells a (most unlikely) collision from a hit.

std::mutex gLogoCacheMutex;  // one trim at a time

std::string logoFileName(std::string_view url) { return foundation::nameHash(url) + ".logo"; }

std::string logoPath(std::string_view url) {
    return ImageLoader::cacheDirectory() + "/" + logoFileName(url);
}

std::optional<std::vector<std::uint8_t>> readCachedLogo(std::string_view url) {
    std::ifstream in(logoPath(url), std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (raw.size() <= url.size() || std::string_view(raw.data(), url.size()) != url ||
        raw[url.size()] != '\0')
        return std::nullopt;
    return std::vector<std::uint8_t>(raw.begin() + static_cast<std::ptrdiff_t>(url.size()) + 1,
                                     raw.end());
}

// Oldest first out until the folder is within the budget; stale temporary files count too.
void trimLogoCache() {
    namespace fs = std::filesystem;
    struct Entry {
        fs::path path;
        fs::file_time_type time;
        std::uintmax_t size;
    };
    std::vector<Entry> entries;
    std::uintmax_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(ImageLoader::cacheDirectory(), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code e;
        if (!it->is_regular_file(e)) continue;
        Entry entry{it->path(), it->last_write_time(e), it->file_size(e)};
        if (e) continue;
        total += entry.size;
        entries.push_back(std::move(entry));
    }
    if (total <= ImageLoader::kCacheBudgetBytes) return;
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.time < b.time; });
    for (const auto& entry : entries) {
        if (total <= ImageLoader::kCacheBudgetBytes) break;
        std::error_code e;
        if (fs::remove(entry.path, e)) total -= entry.size;
    }
}

void forgetShownLogo(std::string_view url);

// Written whole or not at all (a temporary file renamed over the entry), then the folder is
// trimmed to the budget. False when it could not be written.
bool storeCachedLogo(std::string_view url, const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() > ImageLoader::kCacheBudgetBytes || url.find('\0') != std::string_view::npos)
        return false;
    const std::string dir = ImageLoader::cacheDirectory();
    if (!foundation::paths::ensureDirectory(dir)) return false;
    const std::string path = logoPath(url);
    std::string temp = dir + "/." + logoFileName(url) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    std::string content(url);
    content.push_back('\0');
    content.append(bytes.begin(), bytes.end());
    bool ok = true;
    for (std::size_t done = 0; ok && done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    forgetShownLogo(url);
    std::lock_guard<std::mutex> lock(gLogoCacheMutex);
    trimLogoCache();
    return true;
}

// The images cachedImageFor handed out, by URL text, for as long as something holds them
// (a cell, the image cache): the cells read the same few logos again and again on the main
// thread, and a hit costs no file read. A store under the text drops its entry.
class ShownLogos {
public:
    ImageLoader::ImagePtr find(std::string_view url) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = images_.find(std::string(url));
        return it == images_.end() ? nullptr : it->second.lock();
    }
    void keep(std::string_view url, const ImageLoader::ImagePtr& image) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (images_.size() >= kPruneAt)
            std::erase_if(images_, [](const auto& e) { return e.second.expired(); });
        images_[std::string(url)] = image;
    }
    void forget(std::string_view url) {
        std::lock_guard<std::mutex> lock(mutex_);
        images_.erase(std::string(url));
    }

private:
    static constexpr std::size_t kPruneAt = 256;
    std::mutex mutex_;
    std::unordered_map<std::string, std::weak_ptr<ui::Image>> images_;
};

ShownLogos& shownLogos() {
    static auto* logos = new ShownLogos;  // never destroyed: cells may ask during exit
    return *logos;
}

void forgetShownLogo(std::string_view url) { shownLogos().forget(url); }

// A read logo counts as recently used: trims take the others first.
void touchCachedLogo(std::string_view url) {
    ::utimensat(AT_FDCWD, logoPath(url).c_str(), nullptr, 0);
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

std::string ImageLoader::cacheDirectory() {
    return foundation::paths::cachesDirectory() + "/FootballLogos";
}

foundation::Result<ImageLoader::ImagePtr> ImageLoader::fetchImage(std::string_view url) {
    if (auto cached = readCachedLogo(url)) {
        imageLoaderLog().debug("Found cached image for " + std::string(url));
        touchCachedLogo(url);
        auto image = decoded(*cached);
        return image ? image : placeholder();
    }
    // Not a web address: nothing to download; the cells show the league logo.
    if (!isWebURL(url)) return placeholder();
    imageLoaderLog().debug("Fetching image for " + std::string(url));
    // Bounded like the directory's image answers.
    auto answer = football_http::load(imageURLRequestFor(url), RadioRestAPI::kMaxImageAnswerBytes);
    if (!answer.ok()) return answer.error();
    if (answer->status != 200) return StrapiError::make("bad url");
    std::vector<std::uint8_t> bytes(answer->body.begin(), answer->body.end());
    auto image = decoded(bytes);
    // Only images are kept, so an error page that came with 200 is asked for again later.
    if (!image) return placeholder();
    storeCachedLogo(url, bytes);
    return image;
}

std::size_t ImageLoader::moveLogosOutOfSettings() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const foundation::Value stored = defaults.persistentDomain();
    const auto* entries = stored.ifDictionary();
    if (!entries) return 0;
    std::size_t moved = 0, movedBytes = 0;
    std::vector<std::string> keys;
    for (const auto& [key, value] : *entries) {
        // The loader's own entries: a logo's bytes under its web address.
        if (!value.isData() || !isWebURL(key)) continue;
        keys.push_back(key);
        // What the cache's bounds do not take is downloaded again when it is shown.
        const auto& data = value.data();
        if (movedBytes + data.size() > kCacheBudgetBytes) continue;
        if (storeCachedLogo(key, data)) {
            ++moved;
            movedBytes += data.size();
        }
    }
    for (const auto& key : keys) defaults.removeObjectForKey(key);
    if (!keys.empty())
        imageLoaderLog().info("Moved " + std::to_string(moved) + " of " +
                              std::to_string(keys.size()) +
                              " club logos from the settings to the image cache");
    return keys.size();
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
    if (auto shown = shownLogos().find(url)) return shown;
    // The image cache decodes each content once, within its budget.
    if (auto cached = readCachedLogo(url))
        if (auto image = ui::ImageCache::decode(*cached); image.ok() && *image) {
            shownLogos().keep(url, *image);
            return *image;
        }
    return placeholder();
}

std::vector<std::uint8_t> ImageLoader::cachedImageDataFor(std::string_view url) {
    auto png = cachedImageFor(url)->pngData();
    return png.ok() ? *png : std::vector<std::uint8_t>();
}

}  // namespace tunora
