/*
 * Collects a media type, string fields and images, and carries them through a Value dictionary
 * with toValue and fromValue. No setter changes the type after construction, while setString and
 * addImage fill in the rest.
 */
#pragma once
// What the receiver shows about the media: a type, string fields by key, and images.
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"

namespace services {

enum class MediaMetadataType : int { Generic = 0, Movie = 1, TVShow = 2, MusicTrack = 3, Photo = 4 };

constexpr const char* kMediaMetadataKeyTitle = "title";
constexpr const char* kMediaMetadataKeySubtitle = "subtitle";

struct MediaImage {
    std::string url;
    int width = 0;
    int height = 0;
};

class MediaMetadata {
public:
    explicit MediaMetadata(MediaMetadataType type = MediaMetadataType::Generic) : type_(type) {}
    MediaMetadataType metadataType() const { return type_; }
    void setString(std::string_view value, std::string_view key) { fields_.set(key, foundation::Value(value)); }
    std::string stringForKey(std::string_view key) const { return fields_[key].stringValue(); }
    // Images keep the order of the calls, and duplicates are kept too.
    void addImage(MediaImage image) { images_.push_back(std::move(image)); }
    const std::vector<MediaImage>& images() const { return images_; }
    foundation::Value toValue() const;
    static MediaMetadata fromValue(const foundation::Value& v);

private:
    MediaMetadataType type_;
    // Starts as a dictionary so that toValue has one to add its own keys to even when no string
    // was set.
    foundation::Value fields_ = foundation::Value::dictionary();
    std::vector<MediaImage> images_;
};

}  // namespace services
