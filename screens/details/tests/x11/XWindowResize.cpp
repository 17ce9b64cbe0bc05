/*
 * Sends one resize request over a short-lived connection of its own; the result tells only whether
 * the display could be opened.
 */
#include "XWindowResize.h"

#include <X11/Xlib.h>

namespace tunora::liststest {

bool resizeXWindow(const std::string& displayName, unsigned long window, int width, int height) {
    Display* x = XOpenDisplay(displayName.c_str());
    if (!x) return false;
    XResizeWindow(x, window, unsigned(width), unsigned(height));
    XSync(x, False);
    XCloseDisplay(x);
    return true;
}

}  // namespace tunora::liststest
