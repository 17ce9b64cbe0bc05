/*
 * Turns a tag category name into a localization key and looks up its text.
 */
#include "lists/TagCategory.h"

#include "foundation/Bundle.h"
#include "foundation/StringUtils.h"

namespace tunora {

std::string TagCategory::titleKey(std::string_view category) {
    std::string name(category);
    // The search is case-sensitive and runs before lowercasing. A name containing neither word is
    // just lowercased, so "Topics" gives "tnr_label_topics".
    for (const char* prefix : {"radio", "podcast"})
        if (auto at = name.find(prefix); at != std::string::npos)
            name.erase(at, std::string_view(prefix).size());
    return "tnr_label_" + foundation::StringUtils::lowercase(name);
}

std::string TagCategory::localizedTitle(std::string_view category) {
    return foundation::LocalizedString(titleKey(category));
}

}  // namespace tunora
