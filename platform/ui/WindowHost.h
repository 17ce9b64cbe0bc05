#pragma once
// Shows a Window on screen with SDL2: mouse buttons become touches, the wheel scrolls, typed
// text and key presses go to the first responder (keys then to the window's key handler),
// and focus, minimising and closing become the application's lifecycle events (by default
// they drive Application::shared(); setLifecycleHandler replaces that). Works with
// SDL_VIDEODRIVER=dummy or offscreen; headless runs simply never create a host.
//
// The window is resizable: it opens at the remembered size or at the phone's size scaled
// down to fit the screen's usable area, and a new size lays the views out again in points
// (Window::transitionToSize); window coordinates are points at any size.
//
// Several hosts share one event pump: each SDL event goes to the host of its window. The
// application is active while any of its windows has focus (focus moving between them is
// no resign); minimising the main window sends it to the background; a secondary window's
// close runs its own close handler, the main window's close ends the application.
#include <functional>
#include <memory>
#include <string>

#include "foundation/Result.h"
#include "ui/Geometry.h"

namespace ui {

class Window;
class Renderer;

enum class AppLifecycleEvent {
    DidBecomeActive,
    WillResignActive,
    DidEnterBackground,
    WillEnterForeground,
    WillTerminate  // the window was closed (the user quit)
};

struct WindowHostOptions {
    // The size asked for, in points; scaled down (keeping its proportions) when it does not
    // fit the screen's usable area.
    int width = 390;
    int height = 844;
    std::string title = "Tunora Vantra";
    // The desktop id: the window's class (WM_CLASS, the Wayland app id), which the desktop
    // entry's StartupWMClass names.
    std::string desktopId = "tunora-vantra";
    // A PNG shown as the window's icon (none when empty or unreadable).
    std::string iconPath;
    EdgeInsets safeAreaInsets{47, 0, 34, 0};
    // Points a wheel notch scrolls.
    double wheelStep = 40;
    bool resizable = true;
    Size minimumSize{320, 480};
    // Where the window's size is kept across starts (none when empty).
    std::string sizeFile;
    // A secondary window (a second screen): its close runs only its close handler, and it
    // neither quits nor sends the application to the background.
    bool secondary = false;
};

class WindowHost {
public:
    // Names the windows' class for the process (SDL reads it from the environment). Call it
    // before any thread starts: setting the environment while another thread reads it (a
    // network, media or font thread's getenv) can crash that thread. A host never sets it
    // itself; without it the class is the program's name.
    static void setWindowClass(const std::string& desktopId = WindowHostOptions().desktopId);
    explicit WindowHost(std::shared_ptr<Window> window, WindowHostOptions options = {});
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Starts SDL's video and opens the window; an error when there is no display.
    foundation::Status open();
    bool isOpen() const;
    // Shows the window again when it was minimised or hidden and raises it (the desktop's
    // window manager decides whether it also takes the focus).
    void raise();
    // Handles the queued SDL events of every host; false once the user closed this window.
    bool pumpEvents();
    // Lays out, draws what changed and shows it; also shows the last frame again after the
    // window was exposed, restored or shown. False when nothing was shown. Draws nothing at
    // all while no layer changed and no animation runs since the last frame.
    bool present();
    // Lets the main run loop sleep on the window system's events: it pumps and presents each
    // time it runs out of work, and wakes for frames only while an animation runs in a window.
    void attachToRunLoop();
    void detachFromRunLoop();

    void setLifecycleHandler(std::function<void(AppLifecycleEvent)> handler) {
        lifecycle_ = std::move(handler);
    }
    void setCloseHandler(std::function<void()> handler) { close_ = std::move(handler); }
    int framesPresented() const { return frames_; }
    // Whether the last frame showed a running animation (the next one will differ).
    bool isAnimating() const;
    // Times the view tree was rendered (a frame, or the finding that nothing changed).
    int framesRendered() const { return renders_; }
    const std::shared_ptr<Window>& window() const { return window_; }
    // SDL's id of the window (0 before open); events carry it.
    unsigned windowID() const;
    // The window's size in points now.
    Size size() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<Window> window_;
    WindowHostOptions options_;
    std::function<void(AppLifecycleEvent)> lifecycle_ = defaultLifecycleHandler();
    static std::function<void(AppLifecycleEvent)> defaultLifecycleHandler();
    std::function<void()> close_;
    int frames_ = 0;
    int renders_ = 0;
    bool mouseDown_ = false;
    Point mouse_;
};

}  // namespace ui
