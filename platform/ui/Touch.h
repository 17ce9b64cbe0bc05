#pragma once
// A finger (or the mouse) on the screen, and the event that carries the touches.
#include <vector>

#include "ui/Geometry.h"

namespace ui {

class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

struct Touch {
    int identifier = 0;
    TouchPhase phase = TouchPhase::Began;
    Point locationInWindow;
    Point previousLocationInWindow;
    double timestamp = 0;
    int tapCount = 1;
    View* view = nullptr;  // the view the touch began in
    Window* window = nullptr;

    Point locationInView(const View* v) const;
    Point previousLocationInView(const View* v) const;
};

struct Event {
    double timestamp = 0;
    std::vector<Touch*> allTouches;
};

}  // namespace ui
