/*
 * Builds a category's tag list from three user-defaults arrays: the raw tags, the popularity order
 * and the kept result. A kept result is returned at once; otherwise the tags are filtered, ranked
 * and stored for the next call.
 */
#include "toolkit/Sorting.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"

namespace tunora::Sorting {
namespace {

const foundation::Logger& tagsLog() {
    static const foundation::Logger log("de.tunora.tunora", "Tags");
    return log;
}

}  // namespace

foundation::Value tagsRankedForCategory(foundation::UserDefaults& defaults,
                                        std::optional<std::string_view> category) {
    if (!category) return foundation::Value(foundation::Array{});
    const std::string key(*category);
    // A kept list is returned without comparing it to the raw or top list, so changes to those
    // show only once this key is cleared.
    foundation::Value cached = defaults.arrayForKey("sorted_" + key);
    if (cached.isArray()) {
        tagsLog().debug("Using persistent sorted tag list for " + key);
        return cached;
    }
    tagsLog().debug("Creating persistent sorted tag list for " + key);

    foundation::Array tags;
    const foundation::Value stored = defaults.arrayForKey(key);
    if (stored.isArray())
        for (const auto& tag : stored.arrayValue())
            if (tag["name"].isString() && !tag["name"].string().empty()) tags.push_back(tag);

    const foundation::Value top = defaults.arrayForKey("top_" + key);
    // Returned in stored order and not kept, so a later call can still rank the tags when a top
    // list has arrived.
    if (!top.isArray()) return foundation::Value(std::move(tags));

    std::unordered_map<std::string, std::size_t> rank;
    const auto& order = top.arrayValue();
    // emplace keeps the first position of a name that is listed twice.
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i].isString()) rank.emplace(order[i].string(), i);
    // Unlisted tags all get order.size(), one past the last real position. With a top list of
    // rock, pop, the tags jazz, pop, rock get 2, 1, 0 and come out as rock, pop, jazz.
    auto position = [&](const foundation::Value& tag) {
        const auto& name = tag["systemName"];
        if (!name.isString()) return order.size();
        auto it = rank.find(name.string());
        return it == rank.end() ? order.size() : it->second;
    };
    // Stability keeps tags of equal position, above all the unlisted ones, in their stored order.
    std::stable_sort(tags.begin(), tags.end(), [&](const auto& a, const auto& b) {
        return position(a) < position(b);
    });
    foundation::Value ranked(std::move(tags));
    defaults.setObject(ranked, "sorted_" + key);
    return ranked;
}

}  // namespace tunora::Sorting
