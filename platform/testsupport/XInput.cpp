/*
 * Plays a person at an X display for the tests: it sends pointer and key input through XTEST,
 * types UTF-8 text, reads the clipboard, finds and handles windows, and turns a window's pixels
 * into a PNG. All of this runs over one Xlib connection, opened by the constructor and kept in
 * Impl. Input goes to whatever holds the pointer or the keyboard focus, so a caller finds a
 * window, takes its place on the screen from its geometry and focuses it before typing. Input
 * requests are followed by XSync, which means the X server has handled them, not that the
 * receiving program has read them.
 */
#include "testsupport/XInput.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>

#include "testsupport/WaitScale.h"

namespace testsupport {

struct XInput::Impl {
    Display* display = nullptr;
    // Keycodes lent to characters the keyboard map lacks, by keysym.
    std::map<KeySym, KeyCode> lent;
    // Key presses sent on keys the keyboard map already had, modifiers included. A press of a lent
    // keycode is left out; strike() returns the modifiers' share and its callers add the key
    // itself.
    std::size_t mappedKeyPresses = 0;
    ~Impl() {
        if (display) XCloseDisplay(display);
    }
};

namespace {
// A window may go away between finding it and using it: its errors are the caller's to
// see (an empty answer), not the end of the test program, as Xlib's default handler has it.
int ignoreError(Display*, XErrorEvent*) { return 0; }
}  // namespace

// The error handler is Xlib's process-wide one, so it also covers other connections in this test
// program. An empty name lets Xlib take the display from the DISPLAY variable. After a failure the
// reason is in error_ and the display stays null, which is what isOpen() reports.
XInput::XInput(const std::string& display) : impl_(std::make_unique<Impl>()) {
    XSetErrorHandler(&ignoreError);
    impl_->display = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!impl_->display) {
        error_ = "cannot open display " + display;
        return;
    }
    int event = 0, err = 0, major = 0, minor = 0;
    // Every fake event below goes through XTEST, so a display without it is closed again and
    // counts as not open.
    if (!XTestQueryExtension(impl_->display, &event, &err, &major, &minor)) {
        error_ = "the display has no XTEST extension";
        XCloseDisplay(impl_->display);
        impl_->display = nullptr;
    }
}

XInput::~XInput() = default;

// Asks the clipboard's owner for its text as a pasting program does: the owner writes the text
// into a property on our window and announces it with SelectionNotify. Empty when there is no
// owner, when the owner refuses, or when no answer comes within the scaled time.
std::optional<std::string> XInput::clipboardText(double seconds) {
    Display* d = impl_->display;
    if (!d) return std::nullopt;
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom property = XInternAtom(d, "TESTSUPPORT_PASTE", False);
    if (XGetSelectionOwner(d, clipboard) == None) return std::nullopt;
    // A window of our own receives the owner's answer.
    const Window requestor = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(d, clipboard, utf8, property, requestor, CurrentTime);
    XFlush(d);
    std::optional<std::string> text;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(scaledWait(seconds));
    while (std::chrono::steady_clock::now() < deadline) {
        XEvent event;
        // This check does not block, so the deadline holds even when the owner never answers. It
        // takes only this window's SelectionNotify and leaves other events queued.
        if (!XCheckTypedWindowEvent(d, requestor, SelectionNotify, &event)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        // None here is the owner's refusal to convert to UTF8_STRING; waiting longer would bring
        // nothing.
        if (event.xselection.property == None) break;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length is counted in 32-bit units, so 1 << 20 allows 4 MiB. True deletes the
        // property once it is read to the end, which tells the owner that the text was taken.
        if (XGetWindowProperty(d, requestor, property, 0, 1 << 20, True, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            data) {
            text = std::string(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        break;
    }
    XDestroyWindow(d, requestor);
    XFlush(d);
    return text;
}

bool XInput::isOpen() const { return impl_->display != nullptr; }

// Waits until the server has processed all requests sent so far; False keeps events already queued
// on this connection.
void XInput::sync() {
    if (impl_->display) XSync(impl_->display, False);
}

// Coordinates are pixels from the root window's corner, as geometry() gives them; -1 stands for
// the screen the pointer is on.
void XInput::moveTo(int x, int y) {
    if (!isOpen()) return;
    XTestFakeMotionEvent(impl_->display, -1, x, y, CurrentTime);
    sync();
}

void XInput::press(int button) {
    if (!isOpen()) return;
    XTestFakeButtonEvent(impl_->display, unsigned(button), True, CurrentTime);
    sync();
}

void XInput::release(int button) {
    if (!isOpen()) return;
    XTestFakeButtonEvent(impl_->display, unsigned(button), False, CurrentTime);
    sync();
}

void XInput::click(int x, int y, int button) {
    moveTo(x, y);
    press(button);
    release(button);
}

// Moves in equal steps with button 1 held, sleeping before each move, so the whole gesture lasts
// at least `seconds`. With 0.4 seconds and 4 steps it pauses 0.1 seconds each time.
void XInput::drag(int fromX, int fromY, int toX, int toY, double seconds, int steps) {
    // Keeps the divisions by `steps` below from dividing by zero; a single step jumps straight to
    // the end point.
    if (steps < 1) steps = 1;
    moveTo(fromX, fromY);
    press(1);
    // The pacing is the gesture itself (a flick and a slow drag differ by their speed).
    const auto pause = std::chrono::duration<double>(seconds / steps);
    for (int i = 1; i <= steps; ++i) {
        std::this_thread::sleep_for(pause);
        // Multiplying before dividing keeps rounding from adding up, and the last step lands
        // exactly on the end. From 100 to 110 in 4 steps, x goes 102, 105, 107, 110.
        moveTo(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
    }
    release(1);
}

// X reports wheel notches as clicks of button 5 (down) and button 4 (up), at the pointer's present
// place, so the pointer must be moved there first. wheel(-3) sends three clicks of button 4; 0
// sends none.
void XInput::wheel(int notches) {
    const unsigned button = notches > 0 ? 5 : 4;
    for (int i = 0; i < (notches > 0 ? notches : -notches); ++i) {
        XTestFakeButtonEvent(impl_->display, button, True, CurrentTime);
        XTestFakeButtonEvent(impl_->display, button, False, CurrentTime);
    }
    sync();
}

namespace {

void fakeKey(Display* d, KeyCode code, bool down) {
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
}

// Presses the modifiers, the key, and releases in reverse order; the modifiers pressed.
std::size_t strike(Display* d, KeyCode code, unsigned modifiers) {
    std::vector<KeyCode> mods;
    if (modifiers & XInput::Shift) mods.push_back(XKeysymToKeycode(d, XK_Shift_L));
    if (modifiers & XInput::Control) mods.push_back(XKeysymToKeycode(d, XK_Control_L));
    if (modifiers & XInput::Alt) mods.push_back(XKeysymToKeycode(d, XK_Alt_L));
    for (KeyCode m : mods) fakeKey(d, m, true);
    fakeKey(d, code, true);
    fakeKey(d, code, false);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) fakeKey(d, *it, false);
    XSync(d, False);
    return mods.size();
}

}  // namespace

// Strikes the key that carries the named symbol, with just the modifiers given: "A" without Shift
// presses the same key as "a". False when the name is unknown or no key carries the symbol; unlike
// typeText(), it lends no keycode.
bool XInput::key(const std::string& keysymName, unsigned modifiers) {
    if (!isOpen()) return false;
    const KeySym sym = XStringToKeysym(keysymName.c_str());
    if (sym == NoSymbol) return false;
    const KeyCode code = XKeysymToKeycode(impl_->display, sym);
    if (!code) return false;
    // Control with a mapped letter adds 2, one for the modifier and one for the key; with a lent
    // keycode only the modifier counts.
    impl_->mappedKeyPresses +=
        strike(impl_->display, code, modifiers) + (impl_->lent.count(sym) ? 0 : 1);
    return true;
}

// Types one character at a time, adding Shift where the map needs it and lending a keycode where
// the map lacks the character. On false, the characters before the failing one have already been
// typed.
bool XInput::typeText(const std::string& utf8) {
    if (!isOpen()) return false;
    Display* d = impl_->display;
    std::size_t i = 0;
    while (i < utf8.size()) {
        // Decodes one UTF-8 sequence.
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp = c;
        // The lead byte tells how many continuation bytes follow, and the mask keeps its payload
        // bits. For 0xC3 0xA9, one byte follows: 0xC3 & 0x1f is 3, and 3 << 6 joined with 0x29
        // gives 0xE9.
        int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
        if (extra) cp = c & (0x3f >> extra);
        // Refuses a sequence cut off by the end of the text, before its bytes are read. A lone
        // 0xC3 has i + 1 equal to the size and fails; for a single-byte character the test never
        // holds.
        if (i + std::size_t(extra) >= utf8.size() + (extra ? 0 : 1)) return false;
        for (int k = 1; k <= extra; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + std::size_t(k)]) & 0x3f);
        i += std::size_t(extra) + 1;

        // Latin-1 characters are their own keysyms, and others carry the Unicode flag: 0xE9 stays
        // 0xE9, while U+20AC becomes 0x010020AC. Newline and tab become the Return and Tab keys.
        KeySym sym = cp == '\n'   ? XK_Return
                     : cp == '\t' ? XK_Tab
                     : cp < 0x100 ? KeySym(cp)
                                  : KeySym(0x01000000 | cp);
        KeyCode code = XKeysymToKeycode(d, sym);
        // Once a character is lent, the lookup above may find its keycode, so the lent table
        // decides whether this is a key of the original map.
        const bool mapped = code != 0 && impl_->lent.count(sym) == 0;
        unsigned modifiers = None;
        if (code) {
            // The symbol is not on the key's unshifted level, so Shift is held: on a US map "A"
            // sits on the key whose plain symbol is "a".
            if (XkbKeycodeToKeysym(d, code, 0, 0) != sym) modifiers = Shift;
        } else if (auto it = impl_->lent.find(sym); it != impl_->lent.end()) {
            code = it->second;
        } else {
            // Lends a keycode without symbols to this character.
            int minCode = 0, maxCode = 0, perCode = 0;
            XDisplayKeycodes(d, &minCode, &maxCode);
            KeySym* map = XGetKeyboardMapping(d, KeyCode(minCode), maxCode - minCode + 1, &perCode);
            // Searches downwards for a keycode with no symbol in any column and not lent before,
            // stopping at the first one.
            for (int k = maxCode; k >= minCode && !code; --k) {
                bool empty = true;
                for (int j = 0; j < perCode; ++j)
                    if (map[(k - minCode) * perCode + j] != NoSymbol) empty = false;
                bool taken = false;
                for (auto& [s, lentCode] : impl_->lent)
                    if (lentCode == k) taken = true;
                if (empty && !taken) code = KeyCode(k);
            }
            XFree(map);
            if (!code) return false;
            // The same symbol in both columns makes the character come out alike with or without
            // Shift.
            KeySym syms[2] = {sym, sym};
            XChangeKeyboardMapping(d, code, 2, syms, 1);
            XSync(d, False);
            // The loan is not undone: the character's next use takes the same keycode, and each
            // new unmapped character uses up another spare one.
            impl_->lent[sym] = code;
        }
        impl_->mappedKeyPresses += strike(d, code, modifiers) + (mapped ? 1 : 0);
    }
    return true;
}

std::size_t XInput::mappedKeyPresses() const { return impl_->mappedKeyPresses; }

namespace {

// The single 32-bit CARDINAL a window holds under `atom`; empty when the property is absent, has
// another type or holds more than one item.
std::optional<unsigned long> cardinalProperty(Display* d, Window w, Atom atom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success ||
        !data)
        return std::nullopt;
    std::optional<unsigned long> value;
    // Xlib hands out format 32 items as longs, also where a long has 64 bits, hence the read as
    // unsigned long.
    if (count == 1 && format == 32) value = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
    return value;
}

// IsViewable requires the window and all its ancestors to be mapped, so a window inside an
// unmapped parent does not count.
bool isViewable(Display* d, Window w) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable;
}

// Depth-first over the window tree from the root; the first window `match` accepts.
std::optional<Window> findWindow(Display* d, const std::function<bool(Window)>& match) {
    std::function<std::optional<Window>(Window)> walk = [&](Window w) -> std::optional<Window> {
        if (match(w)) return w;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        // A window that vanished during the walk only ends its own branch; the search goes on with
        // its siblings.
        if (!XQueryTree(d, w, &root, &parent, &children, &count)) return std::nullopt;
        std::optional<Window> found;
        for (unsigned i = 0; i < count && !found; ++i) found = walk(children[i]);
        if (children) XFree(children);
        return found;
    };
    return walk(DefaultRootWindow(d));
}

}  // namespace

// The first viewable window whose _NET_WM_PID is this process. The atom is looked up without
// creating it: None means no client has used the name on this display, so no window can carry it.
std::optional<XInput::WindowId> XInput::findWindowOfProcess(pid_t pid) {
    if (!isOpen()) return std::nullopt;
    Display* d = impl_->display;
    const Atom atom = XInternAtom(d, "_NET_WM_PID", True);
    if (atom == None) return std::nullopt;
    auto w = findWindow(d, [&](Window w) {
        auto value = cardinalProperty(d, w, atom);
        return value && *value == static_cast<unsigned long>(pid) && isViewable(d, w);
    });
    return w ? std::optional<WindowId>(*w) : std::nullopt;
}

std::vector<XInput::WindowId> XInput::findWindowsOfProcess(pid_t pid) {
    std::vector<WindowId> out;
    if (!isOpen()) return out;
    Display* d = impl_->display;
    const Atom atom = XInternAtom(d, "_NET_WM_PID", True);
    if (atom == None) return out;
    findWindow(d, [&](Window w) {
        auto value = cardinalProperty(d, w, atom);
        if (value && *value == static_cast<unsigned long>(pid) && isViewable(d, w))
            out.push_back(w);
        return false;  // walk the whole tree
    });
    return out;
}

// Compares the whole title with the window's WM_NAME, and passes over windows that are not
// viewable.
std::optional<XInput::WindowId> XInput::findWindowNamed(const std::string& title) {
    if (!isOpen()) return std::nullopt;
    Display* d = impl_->display;
    auto w = findWindow(d, [&](Window w) {
        char* name = nullptr;
        bool same = XFetchName(d, w, &name) && name && title == name;
        if (name) XFree(name);
        return same && isViewable(d, w);
    });
    return w ? std::optional<WindowId>(*w) : std::nullopt;
}

std::optional<XInput::Geometry> XInput::geometry(WindowId window) {
    if (!isOpen()) return std::nullopt;
    Display* d = impl_->display;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, window, &attributes)) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent window, so the window's own corner is
    // translated to root coordinates, which the pointer calls need.
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return Geometry{x, y, attributes.width, attributes.height};
}

void XInput::focus(WindowId window) {
    if (!isOpen()) return;
    XRaiseWindow(impl_->display, window);
    // X refuses the focus to a window that is not viewable; that error is swallowed by
    // ignoreError, and the focus stays where it was.
    XSetInputFocus(impl_->display, window, RevertToPointerRoot, CurrentTime);
    XSync(impl_->display, False);
}

void XInput::focusRoot() {
    if (!isOpen()) return;
    XSetInputFocus(impl_->display, DefaultRootWindow(impl_->display), RevertToPointerRoot,
                   CurrentTime);
    XSync(impl_->display, False);
}

// Sends the message a window manager sends when its close button is clicked. The window is not
// destroyed here: its program decides what to do.
void XInput::requestClose(WindowId window) {
    if (!isOpen()) return;
    Display* d = impl_->display;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &event);
    XSync(d, False);
}

void XInput::resize(WindowId window, int width, int height) {
    if (!isOpen()) return;
    XResizeWindow(impl_->display, window, unsigned(width), unsigned(height));
    XSync(impl_->display, False);
}

// Does a window manager's part itself, by state property and mapping. A minimized window is no
// longer viewable, so the find methods pass over it; keep its id to restore it.
void XInput::setMinimized(WindowId window, bool minimized) {
    if (!isOpen()) return;
    Display* d = impl_->display;
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    if (minimized) {
        Atom hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
        // Set before the unmapping, so the program can already read the hidden state when it
        // learns that its window was unmapped.
        XChangeProperty(d, window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&hidden), 1);
        XUnmapWindow(d, window);
    } else {
        XDeleteProperty(d, window, state);
        XMapWindow(d, window);
    }
    XSync(d, False);
}

// Copies the window's pixels as opaque 0xAARRGGBB values, row by row from the top. Empty when the
// window is gone, has no area or cannot be read: X wants it viewable and wholly on the screen.
std::optional<XImagePixels> XInput::capture(WindowId window) {
    auto g = geometry(window);
    if (!g || g->width <= 0 || g->height <= 0) return std::nullopt;
    Display* d = impl_->display;
    XImage* image =
        XGetImage(d, window, 0, 0, unsigned(g->width), unsigned(g->height), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint32_t {
        // Without a set bit the loop below would never find the mask's lowest one.
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        const unsigned long max = mask >> shift;
        // Stretches the channel to 0..255 whatever its width: with mask 0xF800 the shift is 11 and
        // the maximum 31, so 31 becomes 255 and 16 becomes 131.
        return std::uint32_t(((pixel & mask) >> shift) * 255 / max);
    };
    XImagePixels out;
    out.width = g->width;
    out.height = g->height;
    out.pixels.resize(std::size_t(g->width) * std::size_t(g->height));
    for (int y = 0; y < g->height; ++y)
        for (int x = 0; x < g->width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            out.pixels[std::size_t(y) * std::size_t(g->width) + std::size_t(x)] =
                0xff000000u | (channel(p, image->red_mask) << 16) |
                (channel(p, image->green_mask) << 8) | channel(p, image->blue_mask);
        }
    XDestroyImage(image);
    return out;
}

bool XImagePixels::writePNG(const std::string& path) const {
    if (width <= 0 || height <= 0) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, so a failure in a later png call
    // also ends in this branch.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(std::size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = at(x, y);
            // PNG wants the bytes in the order red, green, blue, alpha: 0xff336699 is written as
            // 33 66 99 ff.
            row[std::size_t(x) * 4 + 0] = png_byte((p >> 16) & 0xff);
            row[std::size_t(x) * 4 + 1] = png_byte((p >> 8) & 0xff);
            row[std::size_t(x) * 4 + 2] = png_byte(p & 0xff);
            row[std::size_t(x) * 4 + 3] = png_byte((p >> 24) & 0xff);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here first.
    return std::fclose(file) == 0;
}

}  // namespace testsupport
