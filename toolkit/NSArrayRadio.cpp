/*
 * Copies the ids that lack the playlist prefix into a new list, so the caller's list stays
 * untouched.
 */
#include "toolkit/NSArrayRadio.h"

namespace tunora::NSArrayRadio {

std::vector<std::string> arrayByRemovingPlaylistIds(const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    out.reserve(ids.size());
    for (const auto& id : ids)
        if (id.rfind("playlist_", 0) != 0) out.push_back(id);
    return out;
}

}  // namespace tunora::NSArrayRadio
