#pragma once

namespace ui {

// Whether any scroll view is gliding (decelerating, bouncing or in an animated offset change)
// in a window that is shown: a page on its way is not at rest for whoever waits on idleness.
bool scrollViewsInMotion();

}  // namespace ui
