#pragma once
// A media resource at a URL, with the options its HTTP requests carry.
#include <map>
#include <optional>
#include <string>

#include "foundation/URL.h"
#include "foundation/Value.h"

namespace av {

class URLAsset {
public:
    // Option keys (values: a dictionary of header fields, a string, a number).
    static constexpr const char* HTTPHeaderFieldsKey = "AVURLAssetHTTPHeaderFieldsKey";
    static constexpr const char* HTTPUserAgentKey = "AVURLAssetHTTPUserAgentKey";
    static constexpr const char* AllowsCellularAccessKey = "AVURLAssetAllowsCellularAccessKey";

    explicit URLAsset(foundation::URL url, foundation::Value options = {});

    const foundation::URL& URL() const { return url_; }
    const foundation::Value& options() const { return options_; }
    std::map<std::string, std::string> httpHeaderFields() const;
    std::optional<std::string> userAgent() const;
    // Recorded only: every connection here may carry media.
    bool allowsCellularAccess() const;

    // Seconds; NaN while unknown and for live streams. Known once an item of the asset
    // has loaded it.
    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }

private:
    foundation::URL url_;
    foundation::Value options_;
    double duration_;
};

}  // namespace av
