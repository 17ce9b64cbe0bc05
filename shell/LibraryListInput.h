#pragma once
// The inputs of the library's full lists (favourites, playlist, downloads) as the screens
// and routes that open them set them before the list loads, without knowing its class.
#include <cstdint>

namespace tunora {

class LibraryListInput {
public:
    virtual ~LibraryListInput() = default;
    // The row the long list opens at.
    virtual void setInitialScrollToRow(std::int32_t) {}
    // The favourite-podcasts screen shows the listener's episode playlist instead.
    virtual void setIsUserPlaylist(bool) {}
};

}  // namespace tunora
