#pragma once
// What a test driving the running program sees of its windows, read on the main run loop:
// the visible views of each window (class, accessibility label, identifier, traits and
// value, frame in window points, hidden and alpha, the first responder) and whether the
// view layer is idle (no layout pending, no animation running). It reads views only; it
// never calls into the application's code.
#include <string>

namespace ui {

class ViewInspector {
public:
    // {"idle": bool, "windows": [{"key": bool, "frame": {...}, "views": [{...}, ...]}]}
    // Views come in drawing order (a parent before its subviews); "depth" is the nesting.
    static std::string describeWindows();
    static bool isIdle();
};

}  // namespace ui
