#pragma once
// An HTTP response: status code and header fields besides the generic metadata.
#include <optional>
#include <string>
#include <string_view>

#include "net/HTTPHeaderFields.h"
#include "net/URLResponse.h"

namespace net {

class HTTPURLResponse : public URLResponse {
public:
    // MIME type, text encoding and expected length come from the header fields.
    HTTPURLResponse(std::string url, int statusCode, HTTPHeaderFields headerFields);

    int statusCode() const { return statusCode_; }
    const HTTPHeaderFields& allHeaderFields() const { return headers_; }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;

    // "not found", "internal server error" ...
    static std::string localizedStringForStatusCode(int statusCode);

private:
    int statusCode_;
    HTTPHeaderFields headers_;
};

}  // namespace net
