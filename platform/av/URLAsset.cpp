/*
 * Holds a URL with its options and reads the HTTP settings out of them on each call, with a
 * fallback for absent keys.
 */
#include "av/URLAsset.h"

#include <cmath>

namespace av {

URLAsset::URLAsset(foundation::URL url, foundation::Value options)
    : url_(std::move(url)), options_(std::move(options)), duration_(std::nan("")) {}

std::map<std::string, std::string> URLAsset::httpHeaderFields() const {
    std::map<std::string, std::string> fields;
    if (const auto* dict = options_[HTTPHeaderFieldsKey].ifDictionary()) {
        for (const auto& [name, value] : *dict) {
            // Entries with an empty name or a nil value are left out.
            if (!name.empty() && !value.isNil()) fields[name] = value.stringValue();
        }
    }
    return fields;
}

std::optional<std::string> URLAsset::userAgent() const {
    const auto& v = options_[HTTPUserAgentKey];
    // An empty string counts as no user agent.
    if (v.isString() && !v.string().empty()) return v.string();
    return std::nullopt;
}

bool URLAsset::allowsCellularAccess() const {
    const auto& v = options_[AllowsCellularAccessKey];
    return v.isNil() ? true : v.boolValue();
}

}  // namespace av
