#include "ui/WindowHost.h"

#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <optional>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "foundation/Trace.h"
#include "ui/Application.h"
#include "ui/Image.h"
#include "ui/Layer.h"
#include "ui/OnScreen.h"
#include "ui/Pasteboard.h"
#include "ui/Renderer.h"
#include "ui/Touch.h"
#include "ui/ViewInspector.h"
#include "ui/Window.h"
#include "ui/internal/AnimationEngine.h"
#include "ui/internal/DisplayConnection.h"
#include "ui/internal/LayoutEngine.h"

namespace ui {

namespace {

// Room left above the window for a window manager's title bar.
constexpr int kDecorationAllowance = 40;

// The hosts of this process (one pump for all of them) and the application's focus.
struct Hosts {
    std::vector<WindowHost*> all;
    // A window lost focus and none has it yet: a resign unless another one takes it in
    // the same batch of events.
    bool resignPending = false;
};
Hosts& openHosts() {
    static Hosts h;
    return h;
}

std::optional<Key> keyOf(SDL_Keycode sym) {
    switch (sym) {
        case SDLK_UP:
            return Key::Up;
        case SDLK_DOWN:
            return Key::Down;
        case SDLK_LEFT:
            return Key::Left;
        case SDLK_RIGHT:
            return Key::Right;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return Key::Return;
        case SDLK_ESCAPE:
            return Key::Escape;
        case SDLK_TAB:
            return Key::Tab;
        case SDLK_BACKSPACE:
            return Key::Backspace;
        default:
            return std::nullopt;
    }
}

unsigned modifiersOf(Uint16 mod) {
    unsigned m = KeyModifierNone;
    if (mod & KMOD_SHIFT) m |= KeyModifierShift;
    if (mod & KMOD_CTRL) m |= KeyModifierControl;
    if (mod & KMOD_ALT) m |= KeyModifierAlternate;
    if (mod & KMOD_GUI) m |= KeyModifierCommand;
    return m;
}

// The window an event belongs to (0: none, or not said).
Uint32 windowOf(const SDL_Event& e) {
    switch (e.type) {
        case SDL_WINDOWEVENT:
            return e.window.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return e.button.windowID;
        case SDL_MOUSEMOTION:
            return e.motion.windowID;
        case SDL_MOUSEWHEEL:
            return e.wheel.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return e.key.windowID;
        case SDL_TEXTINPUT:
            return e.text.windowID;
        default:
            return 0;
    }
}

std::optional<Size> readSize(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::ifstream in(path);
    double w = 0, h = 0;
    if (!(in >> w >> h) || w < 1 || h < 1 || w > 100000 || h > 100000) return std::nullopt;
    return Size{w, h};
}

// The main loop's sleep while windows are attached: on the window system's events (the X11
// and Wayland drivers can block on them), with a frame timer (a display link) only while a
// window shows a running animation. Other drivers (dummy, offscreen) are polled at the
// frame rate. On X11 the loop sleeps on the connection itself and is woken through an
// eventfd: each turn then reads the connection once (the pump before the turn's events are
// taken), where SDL's wait reads it twice more and wakes through the X server.
class HostWaiter final : public foundation::RunLoopWaiter {
public:
    static HostWaiter& shared() {
        static HostWaiter w;
        return w;
    }
    std::vector<WindowHost*> attached;
    // Events wait() took off SDL's queue, handled before SDL's own.
    std::deque<SDL_Event> taken;

    void attach(WindowHost* host, SDL_Window* window) {
        if (std::find(attached.begin(), attached.end(), host) != attached.end()) return;
        attached.push_back(host);
        if (!wakeType) {
            wakeType = SDL_RegisterEvents(1);
            const char* driver = SDL_GetCurrentVideoDriver();
            const std::string name = driver ? driver : "";
            canWait = name == "x11" || name == "wayland";
        }
        if (canWait && !x11.isOpen()) {
            x11 = display::x11Connection(window);
            if (x11.isOpen() && wakeFd.load() < 0)
                wakeFd.store(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        }
        auto& loop = foundation::RunLoop::main();
        if (loop.waiter() != this) loop.setWaiter(this);
    }
    void detach(WindowHost* host) {
        attached.erase(std::remove(attached.begin(), attached.end(), host), attached.end());
        if (!attached.empty()) return;
        setFrameTimer(false);
        // The display may close with the last window.
        x11 = {};
        auto& loop = foundation::RunLoop::main();
        if (loop.waiter() == this) loop.setWaiter(nullptr);
    }

    void beforeWaiting() override;
    bool wait(double seconds) override {
        if (!canWait) return false;
        if (x11.isOpen() && wakeFd.load() >= 0) {
            waitOnX11(seconds);
            return true;
        }
        SDL_Event e;
        const int got = seconds >= double(INT_MAX) / 1000
                            ? SDL_WaitEvent(&e)
                            : SDL_WaitEventTimeout(&e, int(std::ceil(seconds * 1000)));
        if (got && e.type != wakeType) taken.push_back(e);
        return true;
    }
    void wake() override {
        if (const int fd = wakeFd.load(); fd >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto n = ::write(fd, &one, sizeof one);
            return;
        }
        SDL_Event e{};
        e.type = wakeType;
        SDL_PushEvent(&e);
    }

    void setFrameTimer(bool on) {
        if (on == bool(frameTimer)) return;
        if (!on) {
            frameTimer->invalidate();
            frameTimer.reset();
            return;
        }
        // The frame is drawn in beforeWaiting() once the firing has run.
        frameTimer = foundation::Timer::scheduledTimer(foundation::RunLoop::main(), 1.0 / 60, true,
                                                       [](foundation::Timer&) {});
    }

private:
    // Takes nothing off the connection: the next turn's pump reads what woke it.
    void waitOnX11(double seconds) {
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || display::flushAndHasQueuedEvents(x11))
            return;
        pollfd fds[2] = {{x11.descriptor, POLLIN, 0}, {wakeFd.load(), POLLIN, 0}};
        const int timeout =
            seconds >= double(INT_MAX) / 1000 ? -1 : int(std::ceil(std::max(0.0, seconds) * 1000));
        if (::poll(fds, 2, timeout) > 0 && (fds[1].revents & POLLIN)) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto n = ::read(fds[1].fd, &count, sizeof count);
        }
    }

    Uint32 wakeType = 0;
    bool canWait = false;
    display::X11Connection x11;
    std::atomic<int> wakeFd{-1};  // written to by any thread's wake()
    std::shared_ptr<foundation::Timer> frameTimer;
};

bool nextEvent(SDL_Event& e) {
    auto& taken = HostWaiter::shared().taken;
    if (!taken.empty()) {
        e = taken.front();
        taken.pop_front();
        return true;
    }
    // Takes what the pump queued without reading the window system again.
    return SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1;
}

}  // namespace

struct WindowHost::Impl {
    SDL_Window* window = nullptr;
    bool sdlStarted = false;
    std::unique_ptr<Renderer> renderer;
    // The X server or compositor lost the window's pixels: show the last frame again.
    bool redraw = false;
    bool focused = false;
    bool closed = false;
    bool animating = false;            // the last frame showed a running animation
    std::uint64_t drawnChanges = 0;    // Layer::changeCount() when the last frame was rendered
    std::uint64_t watchedChanges = 0;  // and when the on-screen watches were last looked at
    Size savedSize;
    ~Impl() {
        if (window) SDL_DestroyWindow(window);
        if (sdlStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    static WindowHost* mainHost() {
        for (auto* h : openHosts().all)
            if (!h->options_.secondary) return h;
        return openHosts().all.empty() ? nullptr : openHosts().all.front();
    }
    static WindowHost* hostFor(const SDL_Event& e) {
        if (Uint32 id = windowOf(e))
            for (auto* h : openHosts().all)
                if (h->impl_->window && SDL_GetWindowID(h->impl_->window) == id) return h;
        // Events of no window (or one not said, as pushed by hand) go to the main window.
        return mainHost();
    }
    // The application hears its lifecycle through the main window's handler.
    static void post(WindowHost& from, AppLifecycleEvent event) {
        WindowHost* target = mainHost();
        if (!target) target = &from;
        if (target->lifecycle_) target->lifecycle_(event);
    }
    static bool anyFocused() {
        return std::any_of(openHosts().all.begin(), openHosts().all.end(),
                           [](WindowHost* h) { return h->impl_->focused; });
    }
    static void flushResign(WindowHost& from) {
        if (!openHosts().resignPending) return;
        openHosts().resignPending = false;
        if (!anyFocused()) post(from, AppLifecycleEvent::WillResignActive);
    }
    static void pumpAll();
    // A window out of sight keeps no frame and no cached drawings: the next frame draws
    // everything again.
    void dropFrames() {
        renderer.reset();
        animating = false;
        outOfSight = true;
    }
    bool outOfSight = false;  // minimised or hidden: nothing is drawn until it shows again
    void windowEvent(WindowHost& h, const SDL_WindowEvent& e);
};

namespace {
void noteTaken(const SDL_Event& e) {
    switch (e.type) {
        case SDL_MOUSEBUTTONUP:
            ViewInspector::noteInput(ViewInspector::Input::ButtonRelease);
            break;
        case SDL_KEYDOWN:
            ViewInspector::noteInput(ViewInspector::Input::KeyPress);
            break;
        case SDL_MOUSEWHEEL:
            ViewInspector::noteInput(ViewInspector::Input::WheelStep);
            break;
        default:
            break;
    }
}
}  // namespace

void WindowHost::Impl::pumpAll() {
    // The window system is read once; its events are then taken from SDL's queue.
    SDL_PumpEvents();
    SDL_Event e;
    const double now = foundation::Clock::current().monotonic();
    while (nextEvent(e)) {
        WindowHost* host = hostFor(e);
        if (!host) continue;
        WindowHost& h = *host;
        Window& w = *h.window_;
        noteTaken(e);
        switch (e.type) {
            case SDL_QUIT:
                // The last window went; its own close event may have said so already.
                if (h.impl_->closed) break;
                h.impl_->closed = true;
                post(h, AppLifecycleEvent::WillTerminate);
                if (h.close_) h.close_();
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button != SDL_BUTTON_LEFT) break;
                h.mouseDown_ = true;
                h.mouse_ = {double(e.button.x), double(e.button.y)};
                w.sendTouch(1, TouchPhase::Began, h.mouse_, now);
                break;
            case SDL_MOUSEMOTION:
                h.mouse_ = {double(e.motion.x), double(e.motion.y)};
                if (h.mouseDown_) w.sendTouch(1, TouchPhase::Moved, h.mouse_, now);
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button != SDL_BUTTON_LEFT || !h.mouseDown_) break;
                h.mouseDown_ = false;
                h.mouse_ = {double(e.button.x), double(e.button.y)};
                w.sendTouch(1, TouchPhase::Ended, h.mouse_, now);
                break;
            case SDL_MOUSEWHEEL: {
                // Wheel down shows what is further down: content moves up.
                double flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
                w.sendScroll(h.mouse_, -e.wheel.x * h.options_.wheelStep * flip,
                             -e.wheel.y * h.options_.wheelStep * flip);
                break;
            }
            case SDL_TEXTINPUT:
                w.sendText(e.text.text);
                break;
            case SDL_KEYDOWN:
                if (auto key = keyOf(e.key.keysym.sym))
                    w.sendKey({*key, modifiersOf(e.key.keysym.mod)});
                break;
            case SDL_WINDOWEVENT:
                h.impl_->windowEvent(h, e.window);
                break;
            default:
                break;
        }
    }
    if (auto* main = mainHost()) flushResign(*main);
}

void WindowHost::Impl::windowEvent(WindowHost& h, const SDL_WindowEvent& e) {
    const bool isMain = !h.options_.secondary;
    switch (e.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: {
            const bool wasActive = anyFocused() || openHosts().resignPending;
            openHosts().resignPending = false;
            focused = true;
            if (!wasActive) post(h, AppLifecycleEvent::DidBecomeActive);
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_LOST:
            focused = false;
            // Decided once this batch of events is handled: focus may be moving to another
            // of the application's windows.
            if (!anyFocused()) openHosts().resignPending = true;
            break;
        case SDL_WINDOWEVENT_HIDDEN:
            dropFrames();
            h.window_->setOutOfSight(true);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            dropFrames();
            h.window_->setOutOfSight(true);
            if (!isMain) break;
            flushResign(h);
            post(h, AppLifecycleEvent::DidEnterBackground);
            break;
        case SDL_WINDOWEVENT_RESTORED:
            redraw = true;
            outOfSight = false;
            h.window_->setOutOfSight(false);
            if (!isMain) break;
            flushResign(h);
            post(h, AppLifecycleEvent::WillEnterForeground);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_MAXIMIZED:
            if (e.event == SDL_WINDOWEVENT_SHOWN) foundation::trace::mark("window.shown");
            redraw = true;
            outOfSight = false;
            h.window_->setOutOfSight(false);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            Size size{double(e.data1), double(e.data2)};
            redraw = true;
            if (size.width < 1 || size.height < 1 || size == h.window_->frame().size) break;
            h.window_->transitionToSize(size);
            if (!h.options_.sizeFile.empty() && !(size == savedSize)) {
                std::ofstream(h.options_.sizeFile, std::ios::trunc)
                    << int(size.width) << " " << int(size.height) << "\n";
                savedSize = size;
            }
            break;
        }
        case SDL_WINDOWEVENT_CLOSE:
            if (closed) break;
            closed = true;
            flushResign(h);
            if (isMain) post(h, AppLifecycleEvent::WillTerminate);
            if (h.close_) h.close_();  // may end this host: nothing of it is used after
            break;
        default:
            break;
    }
}

WindowHost::WindowHost(std::shared_ptr<Window> window, WindowHostOptions options)
    : impl_(std::make_unique<Impl>()), window_(std::move(window)), options_(std::move(options)) {}

WindowHost::~WindowHost() {
    detachFromRunLoop();
    auto& all = openHosts().all;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    if (all.empty()) openHosts().resignPending = false;
}

void WindowHost::setWindowClass(const std::string& desktopId) {
    if (desktopId.empty()) return;
    setenv("SDL_VIDEO_X11_WMCLASS", desktopId.c_str(), 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", desktopId.c_str(), 0);
}

foundation::Status WindowHost::open() {
    if (impl_->window) return foundation::okStatus();
    // Frames are drawn in software and copied whole: the window system's own framebuffer
    // (X11: shared memory) keeps up with resizes, where a GL texture in between lags.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A click that brings the window forward also reaches what it lands on.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The screen blanks and locks as the desktop decides: SDL's default kept it awake while
    // the window was open, and told the screen saver so every 30 s even with nothing to do.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return foundation::Error{"ui.WindowHost", 1, std::string("SDL: ") + SDL_GetError()};
    impl_->sdlStarted = true;
    // Copies go to the desktop's clipboard through SDL while a window is open (the selection
    // is served by this process, as any X or Wayland program serves its own).
    Pasteboard::general().setDesktopWriter([](const std::string& text) {
        return !openHosts().all.empty() && SDL_SetClipboardText(text.c_str()) == 0;
    });

    // The remembered size, else the asked-for one; either scaled down to fit the screen's
    // usable area (panels excluded) with room for a title bar, and placed inside it.
    Size want{double(options_.width), double(options_.height)};
    if (auto saved = readSize(options_.sizeFile)) want = *saved;
    impl_->savedSize = want;
    SDL_Rect usable{0, 0, 0, 0};
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        const double room = std::max(1, usable.h - kDecorationAllowance);
        const double f = std::min({1.0, usable.w / want.width, room / want.height});
        want = {std::floor(want.width * f), std::floor(want.height * f)};
        x = usable.x + int(usable.w - want.width) / 2;
        y = usable.y + kDecorationAllowance + int(room - want.height) / 2;
    }
    // Shown once its icon and limits are set, so the desktop never sees it without them.
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (options_.resizable) flags |= SDL_WINDOW_RESIZABLE;
    impl_->window =
        SDL_CreateWindow(options_.title.c_str(), x, y, int(want.width), int(want.height), flags);
    if (!impl_->window)
        return foundation::Error{"ui.WindowHost", 2, std::string("SDL: ") + SDL_GetError()};
    if (options_.resizable)
        SDL_SetWindowMinimumSize(impl_->window,
                                 int(std::min(options_.minimumSize.width, want.width)),
                                 int(std::min(options_.minimumSize.height, want.height)));
    if (!options_.iconPath.empty()) {
        if (auto icon = Image::fromFile(options_.iconPath); icon.ok()) {
            Image& img = *icon.value();
            if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
                    img.pixels(), img.pixelWidth(), img.pixelHeight(), 32, img.stride(),
                    SDL_PIXELFORMAT_ARGB8888)) {
                SDL_SetWindowIcon(impl_->window, s);
                SDL_FreeSurface(s);
            }
        }
    }
    SDL_ShowWindow(impl_->window);
    foundation::trace::mark("window.show");
    openHosts().all.push_back(this);
    SDL_StartTextInput();
    int w = 0, h = 0;
    SDL_GetWindowSize(impl_->window, &w, &h);
    // Laid out, with its size classes, at the size it really got.
    if (!(window_->frame().size == Size{double(w), double(h)}))
        window_->transitionToSize({double(w), double(h)});
    window_->setFrame({0, 0, double(w), double(h)});
    window_->setSafeAreaInsets(options_.safeAreaInsets);
    return foundation::okStatus();
}

std::function<void(AppLifecycleEvent)> WindowHost::defaultLifecycleHandler() {
    return [](AppLifecycleEvent e) { Application::shared().handleLifecycleEvent(e); };
}

bool WindowHost::isOpen() const { return impl_->window != nullptr; }

void WindowHost::raise() {
    if (!impl_->window) return;
    // Restore brings a minimised window back; Show maps one that was only unmapped.
    SDL_RestoreWindow(impl_->window);
    SDL_ShowWindow(impl_->window);
    SDL_RaiseWindow(impl_->window);
}

bool WindowHost::isAnimating() const { return impl_->animating; }

unsigned WindowHost::windowID() const { return impl_->window ? SDL_GetWindowID(impl_->window) : 0; }

Size WindowHost::size() const {
    if (!impl_->window) return {};
    int w = 0, h = 0;
    SDL_GetWindowSize(impl_->window, &w, &h);
    return {double(w), double(h)};
}

bool WindowHost::pumpEvents() {
    if (!impl_->window) return false;
    Impl::pumpAll();
    return !impl_->closed;
}

bool WindowHost::present() {
    if (!impl_->window || impl_->outOfSight) return false;
    // A size the window got without an event yet (a window manager placing it).
    Size points = size();
    if (points.width >= 1 && points.height >= 1 && !(points == window_->frame().size))
        window_->transitionToSize(points);
    LayoutEngine::layoutWindowIfNeeded(*window_);
    // Whatever moved may have taken a view into sight or out of it (a scroll, a page shown).
    if (Layer::changeCount() != impl_->watchedChanges) {
        impl_->watchedChanges = Layer::changeCount();
        OnScreenWatch::checkAll();
    }
    if (impl_->renderer && !impl_->redraw && !impl_->animating &&
        Layer::changeCount() == impl_->drawnChanges)
        return false;
    SDL_Surface* surface = SDL_GetWindowSurface(impl_->window);
    if (!surface) return false;
    // Draw at the window's own pixel density (2 on a HiDPI screen, 1 otherwise).
    double scale = double(surface->w) / std::max(1.0, points.width);
    if (!impl_->renderer || impl_->renderer->scale() != scale)
        impl_->renderer = std::make_unique<Renderer>(scale);
    Image::Ptr frame = impl_->renderer->render(*window_);
    ++renders_;
    impl_->drawnChanges = Layer::changeCount();
    impl_->animating = impl_->renderer->lastHadAnimations();
    // Holding no frame between presents lets the renderer draw in place; an exposed
    // window shows the renderer's last frame again without drawing anything.
    const Rect damage = impl_->renderer->lastDamage();
    if (damage.isEmpty() && !impl_->redraw) return false;
    const bool whole =
        impl_->redraw || frame->pixelWidth() != surface->w || frame->pixelHeight() != surface->h;
    impl_->redraw = false;
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(frame->pixels(), frame->pixelWidth(),
                                                          frame->pixelHeight(), 32, frame->stride(),
                                                          SDL_PIXELFORMAT_ARGB8888);
    if (!src) return false;
    // The window shows white under transparent areas.
    const Uint32 white = SDL_MapRGB(surface->format, 255, 255, 255);
    if (whole) {
        SDL_FillRect(surface, nullptr, white);
        SDL_Rect dst{0, 0, surface->w, surface->h};
        SDL_BlitScaled(src, nullptr, surface, &dst);
        SDL_UpdateWindowSurface(impl_->window);
    } else {
        // Only what changed is copied and sent to the window system (a progress tick or a
        // marquee step is a few pixels, not the window).
        const int x0 = std::max(0, int(std::floor(damage.minX() * scale)));
        const int y0 = std::max(0, int(std::floor(damage.minY() * scale)));
        const int x1 = std::min(surface->w, int(std::ceil(damage.maxX() * scale)));
        const int y1 = std::min(surface->h, int(std::ceil(damage.maxY() * scale)));
        SDL_Rect area{x0, y0, x1 - x0, y1 - y0};
        if (area.w > 0 && area.h > 0) {
            SDL_FillRect(surface, &area, white);
            SDL_Rect dst = area;
            SDL_BlitSurface(src, &area, surface, &dst);
            SDL_UpdateWindowSurfaceRects(impl_->window, &area, 1);
        }
    }
    SDL_FreeSurface(src);
    if (++frames_ <= 3 && foundation::trace::enabled())
        foundation::trace::mark("window.frame-" + std::to_string(frames_));
    return true;
}

void WindowHost::attachToRunLoop() {
    if (!impl_->window) return;
    HostWaiter::shared().attach(this, impl_->window);
}

void WindowHost::detachFromRunLoop() { HostWaiter::shared().detach(this); }

namespace {

void HostWaiter::beforeWaiting() {
    bool animating = false;
    auto live = [this](WindowHost* h) {
        return std::find(attached.begin(), attached.end(), h) != attached.end();
    };
    // A close handler may end hosts: each is looked up again before it is used.
    for (WindowHost* h : std::vector<WindowHost*>(attached)) {
        if (!live(h)) continue;
        if (!h->pumpEvents()) {
            if (live(h)) detach(h);
            continue;
        }
        if (!live(h)) continue;
        h->present();
        animating = animating || h->isAnimating();
    }
    setFrameTimer(animating);
}

}  // namespace

}  // namespace ui
