#pragma once
// Input and pixels of an X display for tests that drive a real window, as a person would:
// the pointer (move, press, release, timed drags, the wheel) and the keyboard (keys with
// modifiers, text) through the XTEST extension, and a window's pixels read from the server
// into a PNG. Coordinates are the root window's (the screen's) unless a call says otherwise.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Pixels read from the X server, 0xAARRGGBB with opaque alpha.
struct XImagePixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
    // Writes an RGBA PNG; false when the file cannot be written.
    bool writePNG(const std::string& path) const;
};

class XInput {
public:
    using WindowId = unsigned long;
    enum Modifier : unsigned { None = 0, Shift = 1, Control = 2, Alt = 4 };

    // Connects to `display` (":N"); the DISPLAY of this process when empty.
    explicit XInput(const std::string& display = {});
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    // False when the display could not be opened or has no XTEST.
    bool isOpen() const;
    const std::string& error() const { return error_; }

    // --- the pointer (button 1 is the left one) ---
    void moveTo(int x, int y);
    void press(int button = 1);
    void release(int button = 1);
    void click(int x, int y, int button = 1);
    // Presses at `from`, moves in `steps` even steps spread over `seconds`, releases at `to`.
    void drag(int fromX, int fromY, int toX, int toY, double seconds = 0.3, int steps = 12);
    // Wheel notches: positive turns down (content further down comes up), negative up.
    void wheel(int notches);

    // --- the clipboard ---
    // The text the CLIPBOARD selection's owner hands over as UTF-8, asked as a desktop
    // program pasting would (bounded wait); nullopt when nobody owns it or nothing came.
    std::optional<std::string> clipboardText(double seconds = 5);

    // --- the keyboard ---
    // A key by its X keysym name ("Return", "Escape", "Tab", "BackSpace", "Left", "a", ...).
    bool key(const std::string& keysymName, unsigned modifiers = None);
    // UTF-8 text, one key press per character (characters without a key get a spare one).
    bool typeText(const std::string& utf8);
    // Key presses sent so far on keys of the display's own keyboard map (modifiers too); a
    // program's toolkit reports each of them, which a key lent to a character it may not.
    std::size_t mappedKeyPresses() const;

    // --- windows ---
    // The top-level window whose _NET_WM_PID is `pid` and that is mapped; nullopt if none.
    std::optional<WindowId> findWindowOfProcess(pid_t pid);
    // Every mapped top-level window of the process, in the window tree's order.
    std::vector<WindowId> findWindowsOfProcess(pid_t pid);
    // The top-level window whose name is `title`.
    std::optional<WindowId> findWindowNamed(const std::string& title);
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;  // x and y on the screen
    };
    std::optional<Geometry> geometry(WindowId window);
    // Raises the window and gives it the keyboard focus, as a window manager does with a
    // window that opens (a bare Xvfb has none).
    void focus(WindowId window);
    // Takes the keyboard focus away from every window (to the root).
    void focusRoot();
    // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
    void requestClose(WindowId window);
    // Resizes the window as a person dragging its edge would (a bare Xvfb has no window
    // manager to refuse it).
    void resize(WindowId window, int width, int height);
    // Minimises the window as a window manager does (marked hidden in _NET_WM_STATE, then
    // unmapped), or shows it again.
    void setMinimized(WindowId window, bool minimized);
    // The window's pixels as the server holds them.
    std::optional<XImagePixels> capture(WindowId window);
    // Waits until every request sent has been handled by the server.
    void sync();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

}  // namespace testsupport
