#include "carplay/CarPlayLogos.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "foundation/Value.h"
#include "ui/Image.h"

namespace tunora::CarPlayLogos {
namespace {

// Decoded logos by their bytes. A row is rebuilt while the one it replaces is still alive:
// decoding its logos again would hold every image twice (a 300-point logo is 360 KB of
// pixels, the top-100 row 36 MB) and churn the heap on each update. An image handed out
// shares one block with the bytes it was decoded from, so both go with the last row that
// shows it; the cache keeps neither alive.
class DecodedLogos {
public:
    std::shared_ptr<ui::Image> image(const foundation::Value& data) {
        std::lock_guard lock(mutex_);
        const auto& bytes = data.data();
        const std::size_t hash = std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        auto range = entries_.equal_range(hash);
        for (auto it = range.first; it != range.second; ++it)
            if (auto logo = it->second.lock(); logo && logo->data.data() == bytes)
                return {logo, logo->image.get()};
        auto decoded = ui::Image::decode(bytes);
        if (!decoded.ok()) return nullptr;
        if (entries_.size() >= nextPrune_) {
            std::erase_if(entries_, [](const auto& e) { return e.second.expired(); });
            nextPrune_ = std::max<std::size_t>(kFirstPrune, 2 * entries_.size());
        }
        auto logo = std::make_shared<Logo>(Logo{data, decoded.value()});
        entries_.emplace(hash, logo);
        return {logo, logo->image.get()};
    }

private:
    struct Logo {
        foundation::Value data;
        std::shared_ptr<ui::Image> image;
    };
    static constexpr std::size_t kFirstPrune = 256;
    std::mutex mutex_;
    std::unordered_multimap<std::size_t, std::weak_ptr<Logo>> entries_;
    std::size_t nextPrune_ = kFirstPrune;
};

}  // namespace

std::shared_ptr<ui::Image> decoded(const foundation::Value& data) {
    static DecodedLogos* logos = new DecodedLogos;  // used until exit, by worker threads too
    if (!data.isData() || data.data().empty()) return nullptr;
    return logos->image(data);
}

}  // namespace tunora::CarPlayLogos
