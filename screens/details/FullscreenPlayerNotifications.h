#pragma once
// The names the full-screen player posts as it opens, closes and moves its carousel: the pages
// under it listen by these names without depending on the player itself.
namespace tunora {

struct FullscreenPlayerNotifications {
    static constexpr const char* kWillShow = "FullscreenPlayerWillShow";
    static constexpr const char* kWillClose = "FullscreenPlayerWillClose";
    static constexpr const char* kDidClose = "FullscreenPlayerDidClose";
    static constexpr const char* kCurrentItemIndexDidChange = "carouselCurrentItemIndexDidChange";
};

}  // namespace tunora
