#pragma once
// A custom native ad as the ad loader delivers it: the store reads only its text assets.
#include <optional>
#include <string>
#include <string_view>

namespace tunora {

class NativeCustomTemplateAd {
public:
    virtual ~NativeCustomTemplateAd() = default;
    // The text asset under the key; nothing when the ad has none.
    virtual std::optional<std::string> stringForKey(std::string_view key) const = 0;
};

}  // namespace tunora
