#pragma once
// A finger (or the mouse) on the screen, the event that carries the touches, and a key press.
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

// The keys a window reacts to beyond typed text.
enum class Key { Other, Up, Down, Left, Right, Return, Escape, Tab, Backspace };
enum KeyModifier : unsigned {
    KeyModifierNone = 0,
    KeyModifierShift = 1 << 0,
    KeyModifierControl = 1 << 1,
    KeyModifierAlternate = 1 << 2,
    KeyModifierCommand = 1 << 3,
};

struct KeyPress {
    Key key = Key::Other;
    unsigned modifiers = KeyModifierNone;
    bool operator==(const KeyPress&) const = default;
};

}  // namespace ui
