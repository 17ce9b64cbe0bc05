#pragma once
// Resolves plain playlists (".m3u", ".pls") to their first stream. HLS (".m3u8") is not a
// plain playlist: the player streams it directly.
#include <functional>
#include <optional>
#include <string_view>

#include "foundation/Result.h"
#include "foundation/URL.h"

namespace av {

class URLAsset;

class PlaylistResolver {
public:
    enum class Kind { None, M3U, PLS };

    static Kind kindOf(const foundation::URL& url);
    // The first entry of a playlist body, resolved against the playlist's URL.
    static std::optional<foundation::URL> firstEntry(std::string_view body, Kind kind,
                                                     const foundation::URL& base);
    // Fetches the asset's playlist on a worker thread with the asset's headers and user
    // agent; the completion runs on the main run loop.
    static void resolve(const URLAsset& asset,
                        std::function<void(foundation::Result<foundation::URL>)> completion);
};

}  // namespace av
