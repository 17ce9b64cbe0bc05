#pragma once
// One piece of timed metadata: a key in its key space, the common key where one maps,
// and a string or data value.
#include <optional>
#include <string>

#include "foundation/Value.h"

namespace av {

class MetadataItem {
public:
    // Key spaces.
    static constexpr const char* KeySpaceCommon = "comn";
    static constexpr const char* KeySpaceIcy = "icy";
    static constexpr const char* KeySpaceID3 = "org.id3";
    static constexpr const char* KeySpaceiTunes = "itsk";
    // Common keys.
    static constexpr const char* CommonKeyTitle = "title";
    static constexpr const char* CommonKeyArtist = "artist";
    static constexpr const char* CommonKeyAlbumName = "albumName";
    static constexpr const char* CommonKeyArtwork = "artwork";

    MetadataItem(std::string keySpace, std::string key, std::string commonKey,
                 foundation::Value value)
        : keySpace_(std::move(keySpace)),
          key_(std::move(key)),
          commonKey_(std::move(commonKey)),
          value_(std::move(value)) {}

    const std::string& keySpace() const { return keySpace_; }
    const std::string& key() const { return key_; }
    const std::string& commonKey() const { return commonKey_; }
    // "keySpace/key"
    std::string identifier() const { return keySpace_ + "/" + key_; }
    const foundation::Value& value() const { return value_; }
    std::optional<std::string> stringValue() const {
        if (value_.isString()) return value_.string();
        return std::nullopt;
    }
    // Encoded image bytes for artwork.
    const foundation::Data* dataValue() const { return value_.isData() ? &value_.data() : nullptr; }

private:
    std::string keySpace_;
    std::string key_;
    std::string commonKey_;
    foundation::Value value_;
};

}  // namespace av
