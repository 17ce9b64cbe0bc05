#pragma once
// Helpers on id lists (the array category "Radio").
#include <string>
#include <vector>

namespace tunora::NSArrayRadio {

// The ids that do not begin with "playlist_", in their order.
std::vector<std::string> arrayByRemovingPlaylistIds(const std::vector<std::string>& ids);

}  // namespace tunora::NSArrayRadio
