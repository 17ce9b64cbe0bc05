#pragma once
// Resizes a top-level window on an X display, as a person dragging its edge would (kept
// apart: Xlib's macros clash with the test framework's names).
#include <string>

namespace tunora::liststest {

bool resizeXWindow(const std::string& displayName, unsigned long window, int width, int height);

}  // namespace tunora::liststest
