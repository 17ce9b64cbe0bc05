#pragma once
// The X connection under SDL's windows, for a main loop that sleeps on it itself: SDL's own
// wait reads the connection again before it sleeps (on top of the read each turn takes the
// events with), and is woken through a round trip to the X server.
struct SDL_Window;

namespace ui::display {

struct X11Connection {
    void* display = nullptr;  // Xlib's Display
    int descriptor = -1;
    bool isOpen() const { return display != nullptr; }
};

// The connection of a window's display; none when the window is not on X11.
X11Connection x11Connection(SDL_Window* window);
// Sends what is buffered for the server and tells whether events already read from the
// connection wait in Xlib's queue (a reply read them along): those never make the
// descriptor readable, so a sleep on it would leave them waiting.
bool flushAndHasQueuedEvents(const X11Connection& connection);

}  // namespace ui::display
