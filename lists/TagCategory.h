#pragma once
// A tag category's title, as the tag list and the tile module show it: "radioGenres" and
// "podcastGenres" both read as the localized "tnr_label_genres".
#include <string>
#include <string_view>

namespace tunora {

class TagCategory {
public:
    static std::string titleKey(std::string_view category);
    static std::string localizedTitle(std::string_view category);
};

}  // namespace tunora
