// Decoded images kept by content: a station's logo is decoded once for its carousel item,
// its backdrop and the check that it is readable, not once for each (a large picture that a
// check alone decoded is not kept).
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "ui/ImageCache.h"

namespace ui {
namespace {

struct Key {
    std::size_t hash = 0, length = 0;
    double scale = 1;
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    std::size_t operator()(const Key& k) const {
        return k.hash ^ (k.length * 0x9e3779b97f4a7c15ULL) ^ std::hash<double>()(k.scale);
    }
};

Key keyOf(const std::vector<std::uint8_t>& data, double scale) {
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    return {std::hash<std::string_view>()(bytes), data.size(), scale};
}

std::size_t cost(const Image& image) {
    return std::size_t(image.pixelWidth()) * std::size_t(image.pixelHeight()) * 4;
}

class DecodeCache {
public:
    Image::Ptr find(const Key& key, const std::vector<std::uint8_t>& data) {
        std::lock_guard lock(mutex_);
        auto it = index_.find(key);
        // Equal hashes of other bytes are told apart by the bytes themselves.
        if (it == index_.end() || it->second->data != data) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return it->second->image;
    }
    // Keeps the image unless it is too large; an equal entry made meanwhile on another thread
    // wins, so that equal bytes keep giving one image.
    Image::Ptr insert(const Key& key, const std::vector<std::uint8_t>& data, Image::Ptr image) {
        const std::size_t c = cost(*image);
        if (c > ImageCache::kBudget / 4) return image;
        std::lock_guard lock(mutex_);
        if (auto it = index_.find(key); it != index_.end()) {
            if (it->second->data == data) return it->second->image;
            erase(it);
        }
        order_.push_front({key, data, image, c});
        index_[key] = order_.begin();
        bytes_ += c;
        while (bytes_ > ImageCache::kBudget && order_.size() > 1)
            erase(index_.find(order_.back().key));
        return image;
    }
    std::size_t bytes() {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    std::optional<bool> verdict(const Key& key) {
        std::lock_guard lock(mutex_);
        auto it = verdicts_.find(key);
        return it == verdicts_.end() ? std::nullopt : std::optional<bool>(it->second);
    }
    void setVerdict(const Key& key, bool decodes) {
        std::lock_guard lock(mutex_);
        // Verdicts are a few bytes each; the whole set goes when it grows large.
        if (verdicts_.size() >= 4096) verdicts_.clear();
        verdicts_[key] = decodes;
    }

private:
    struct Entry {
        Key key;
        std::vector<std::uint8_t> data;
        Image::Ptr image;
        std::size_t cost = 0;
    };
    using Index = std::unordered_map<Key, std::list<Entry>::iterator, KeyHash>;
    void erase(Index::iterator it) {
        bytes_ -= it->second->cost;
        order_.erase(it->second);
        index_.erase(it);
    }

    std::mutex mutex_;
    std::list<Entry> order_;  // most recently used first
    Index index_;
    std::size_t bytes_ = 0;
    // Whether bytes decode, by hash and length (a collision only costs a wrong guess about a
    // logo's readability).
    std::unordered_map<Key, bool, KeyHash> verdicts_;
};

DecodeCache& cache() {
    static auto* c = new DecodeCache;
    return *c;
}

}  // namespace

foundation::Result<Image::Ptr> ImageCache::decode(const std::vector<std::uint8_t>& data,
                                                  double scale) {
    const Key key = keyOf(data, scale);
    if (auto kept = cache().find(key, data)) return kept;
    auto decoded = Image::decode(data, scale);
    cache().setVerdict(keyOf(data, 1), decoded.ok());
    if (!decoded.ok()) return decoded;
    return cache().insert(key, data, decoded.value());
}

bool ImageCache::decodes(const std::vector<std::uint8_t>& data) {
    const Key key = keyOf(data, 1);
    if (auto known = cache().verdict(key)) return *known;
    if (cache().find(key, data)) return true;
    auto decoded = Image::decode(data, 1);
    cache().setVerdict(key, decoded.ok());
    if (!decoded.ok()) return false;
    if (cost(*decoded.value()) <= kKeptAfterCheck) cache().insert(key, data, decoded.value());
    return true;
}

std::size_t ImageCache::keptBytes() { return cache().bytes(); }

}  // namespace ui
