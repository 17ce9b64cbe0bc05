#pragma once
// The media a receiver loads: its address, content type, stream type and metadata.
#include <string>

#include "services/MediaMetadata.h"

namespace services {

enum class MediaStreamType : int { None = 0, Buffered = 1, Live = 2, Unknown = 99 };

struct MediaInformation {
    std::string contentURL;
    std::string contentType;
    MediaStreamType streamType = MediaStreamType::Buffered;
    MediaMetadata metadata;
};

}  // namespace services
