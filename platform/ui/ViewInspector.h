#pragma once
// What a test driving the running program sees of its windows, read on the main run loop:
// the visible views of each window (class, accessibility label, identifier, traits and
// value, frame in window points, hidden and alpha, the first responder) and whether the
// view layer is idle (no layout pending, no animation running). It reads views only; it
// never calls into the application's code (it may be asked while the program is starting, in
// the middle of building a screen). A test that touches what it read waits for idle first.
#include <string>

namespace ui {

class ViewInspector {
public:
    // {"idle": bool, "windows": [{"key": bool, "frame": {...}, "views": [{...}, ...]}]}
    // Views come in drawing order (a parent before its subviews); "depth" is the nesting.
    static std::string describeWindows();
    static bool isIdle();

    // Input the window host has taken off the display connection, counted so that a test
    // injecting input can wait until the program has it: events travel through the display
    // server on their own, unordered with the test's other calls to the program.
    enum class Input { ButtonRelease, KeyPress, WheelStep };
    static void noteInput(Input kind);
    // {"buttonReleases": n, "keyPresses": n, "wheelSteps": n}
    static std::string inputTaken();
};

}  // namespace ui
