#pragma once
// What a user activity shows in search: a content type, title, description, thumbnail.
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace services {

// The uniform type of plain items.
constexpr const char* kUTTypeItem = "public.item";

struct SearchableItemAttributeSet {
    std::string contentType;
    std::string title;
    std::string contentDescription;
    foundation::Data thumbnailData;

    explicit SearchableItemAttributeSet(std::string_view itemContentType = kUTTypeItem)
        : contentType(itemContentType) {}
};

}  // namespace services
