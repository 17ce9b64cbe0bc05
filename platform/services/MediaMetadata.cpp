/*
 * Converts metadata to and from one dictionary Value, in which the string fields sit beside two
 * reserved keys, metadataType and images.
 */
#include "services/MediaMetadata.h"

namespace services {

using foundation::Value;

Value MediaMetadata::toValue() const {
    // The reserved keys are written after this copy, so a string field stored under either name is
    // replaced in the result.
    Value v = fields_;
    v.set("metadataType", Value(static_cast<int>(type_)));
    Value images = Value::array();
    for (const auto& i : images_) {
        images.append(Value::dictionary(
            {{"url", Value(i.url)}, {"width", Value(i.width)}, {"height", Value(i.height)}}));
    }
    v.set("images", images);
    return v;
}

MediaMetadata MediaMetadata::fromValue(const Value& v) {
    MediaMetadata m(static_cast<MediaMetadataType>(v["metadataType"].integerValue()));
    for (const auto& [key, value] : v.dictionaryValue()) {
        // Non-string entries, such as the type number and the image array, are skipped here and
        // read by key instead.
        if (value.isString()) m.setString(value.string(), key);
    }
    for (const auto& i : v["images"].arrayValue()) {
        m.addImage({i["url"].stringValue(), i["width"].intValue(), i["height"].intValue()});
    }
    return m;
}

}  // namespace services
