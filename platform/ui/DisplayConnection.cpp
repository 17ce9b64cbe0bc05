/*
 * Looks up the X11 display and socket descriptor behind an SDL window, and reports whether events
 * already wait in Xlib's queue. In builds without X11 both functions return defaults.
 */
#include "ui/internal/DisplayConnection.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace ui::display {

X11Connection x11Connection(SDL_Window* window) {
    X11Connection c;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 &&
        info.info.x11.display) {
        c.display = info.info.x11.display;
        c.descriptor = ConnectionNumber(info.info.x11.display);
    }
#else
    (void)window;
#endif
    return c;
}

bool flushAndHasQueuedEvents(const X11Connection& connection) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!connection.display) return false;
    auto* d = static_cast<Display*>(connection.display);
    XFlush(d);
    // QueuedAlready only counts events already read into memory; it neither flushes nor reads the
    // socket, hence the explicit XFlush before it.
    return XEventsQueued(d, QueuedAlready) > 0;
#else
    (void)connection;
    return false;
#endif
}

}  // namespace ui::display
