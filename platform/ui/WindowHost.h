#pragma once
// Shows a Window on screen with SDL2 (a phone-sized window, 390 x 844 points by default):
// mouse buttons become touches, the wheel scrolls, typed text goes to the first responder,
// and focus, minimising and closing become the application's lifecycle events (by default
// they drive Application::shared(); setLifecycleHandler replaces that). Works with
// SDL_VIDEODRIVER=dummy or offscreen; headless runs simply never create a host.
#include <functional>
#include <memory>
#include <string>

#include "foundation/Result.h"
#include "ui/Geometry.h"

namespace foundation {
class Timer;
}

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
    int width = 390;
    int height = 844;
    std::string title = "Tunora Vantra";
    EdgeInsets safeAreaInsets{47, 0, 34, 0};
    // Points a wheel notch scrolls.
    double wheelStep = 40;
};

class WindowHost {
public:
    explicit WindowHost(std::shared_ptr<Window> window, WindowHostOptions options = {});
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Starts SDL's video and opens the window; an error when there is no display.
    foundation::Status open();
    bool isOpen() const;
    // Handles queued SDL events; false once the user closed the window.
    bool pumpEvents();
    // Lays out, draws what changed and shows it; false when nothing needed drawing.
    bool present();
    // Pumps and presents 60 times a second from the main run loop.
    void attachToRunLoop();
    void detachFromRunLoop();

    void setLifecycleHandler(std::function<void(AppLifecycleEvent)> handler) {
        lifecycle_ = std::move(handler);
    }
    void setCloseHandler(std::function<void()> handler) { close_ = std::move(handler); }
    int framesPresented() const { return frames_; }
    const std::shared_ptr<Window>& window() const { return window_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<Window> window_;
    WindowHostOptions options_;
    std::function<void(AppLifecycleEvent)> lifecycle_ = defaultLifecycleHandler();
    static std::function<void(AppLifecycleEvent)> defaultLifecycleHandler();
    std::function<void()> close_;
    std::shared_ptr<foundation::Timer> timer_;
    int frames_ = 0;
    bool mouseDown_ = false;
    Point mouse_;
};

}  // namespace ui
