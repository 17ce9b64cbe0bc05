#pragma once
// The metadata of a response, independent of protocol.
#include <cstdint>
#include <string>

namespace net {

class URLResponse {
public:
    URLResponse(std::string url, std::string mimeType, std::int64_t expectedContentLength,
                std::string textEncodingName);
    virtual ~URLResponse() = default;

    const std::string& URL() const { return url_; }
    const std::string& MIMEType() const { return mimeType_; }
    // -1 when unknown.
    std::int64_t expectedContentLength() const { return expectedContentLength_; }
    const std::string& textEncodingName() const { return textEncodingName_; }

private:
    std::string url_;
    std::string mimeType_;
    std::int64_t expectedContentLength_;
    std::string textEncodingName_;
};

}  // namespace net
