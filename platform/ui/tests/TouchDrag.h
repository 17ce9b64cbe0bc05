#pragma once
// Test helper: one finger dragged across a window on the run loop's virtual clock.
#include "foundation/RunLoop.h"
#include "ui/Touch.h"
#include "ui/Window.h"

namespace ui::tests {

// From `from` to `to` over `steps` frames at 60 Hz, held still for `hold` seconds before
// lifting (a held finger has no velocity; a short drag without hold is a flick).
inline void dragTouch(Window& window, Point from, Point to, int steps = 8, double hold = 0) {
    window.sendTouch(1, TouchPhase::Began, from);
    for (int i = 1; i <= steps; ++i) {
        foundation::RunLoop::main().advance(1.0 / 60);
        double f = double(i) / steps;
        window.sendTouch(1, TouchPhase::Moved,
                         {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
    if (hold > 0) foundation::RunLoop::main().advance(hold);
    window.sendTouch(1, TouchPhase::Ended, to);
}

}  // namespace ui::tests
