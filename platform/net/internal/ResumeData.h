#pragma once
// What continues a download: the request, the partial file and the validators. Encoded
// as an opaque blob for the caller (also the record of a persisted background task).
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "net/URLRequest.h"

namespace net::internal {

struct ResumeData {
    URLRequest request;
    std::string tempPath;
    std::int64_t bytesReceived = 0;
    std::string etag;
    std::string lastModified;

    bool hasValidator() const { return !etag.empty() || !lastModified.empty(); }
    foundation::Data encode() const;
    static std::optional<ResumeData> decode(const foundation::Data& data);
};

}  // namespace net::internal
