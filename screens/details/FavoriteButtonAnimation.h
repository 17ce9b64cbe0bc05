#pragma once
// The heart of the station page, the podcast page and the full-screen player: its animation
// rests on the favourite frame or on the start, and a toggle plays the part between them.
#include <memory>

namespace tunora {

class AnimatedButton;

class FavoriteButtonAnimation {
public:
    // The frame the animation rests on for a favourite.
    static constexpr double kFavoriteFrame = 33;
    // Shows the state without playing: the favourite frame, or the start.
    static void show(AnimatedButton& button, bool favorite);
    // Plays the toggle from the state it had (`wasFavorite`), in the next turn of the main
    // loop, once the tap's own drawing is done; a button gone by then is left alone.
    static void playToggle(const std::shared_ptr<AnimatedButton>& button, bool wasFavorite);
};

}  // namespace tunora
