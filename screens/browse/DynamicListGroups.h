#pragma once
// The list modules of a discover page's dynamic group: one carousel per stored list of the
// group ("StationList" in list mode, tag searches in search-results mode), in the group's
// order.
#include <memory>
#include <string>
#include <vector>

namespace tunora {

class PlayableTableVC;

namespace dynamic_groups {

// At least one search result or list carries the group name (whatever its dates).
bool hasMembers(const std::string& group);

// The group's modules, configured but not loaded; `podcastPage` selects the podcast page's
// content types and server requests.
std::vector<std::shared_ptr<PlayableTableVC>> buildModules(const std::string& group,
                                                           bool searchResultsMode,
                                                           bool podcastPage);

}  // namespace dynamic_groups
}  // namespace tunora
