#include "ui/WindowHost.h"

#include <SDL.h>

#include <cmath>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Application.h"
#include "ui/Image.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/internal/AnimationEngine.h"

namespace ui {

struct WindowHost::Impl {
    SDL_Window* window = nullptr;
    bool sdlStarted = false;
    std::unique_ptr<Renderer> renderer;
    ~Impl() {
        if (window) SDL_DestroyWindow(window);
        if (sdlStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

WindowHost::WindowHost(std::shared_ptr<Window> window, WindowHostOptions options)
    : impl_(std::make_unique<Impl>()), window_(std::move(window)), options_(std::move(options)) {}

WindowHost::~WindowHost() { detachFromRunLoop(); }

foundation::Status WindowHost::open() {
    if (impl_->window) return foundation::okStatus();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return foundation::Error{"ui.WindowHost", 1, std::string("SDL: ") + SDL_GetError()};
    impl_->sdlStarted = true;
    impl_->window = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                     SDL_WINDOWPOS_CENTERED, options_.width, options_.height,
                                     SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN);
    if (!impl_->window)
        return foundation::Error{"ui.WindowHost", 2, std::string("SDL: ") + SDL_GetError()};
    SDL_StartTextInput();
    window_->setFrame({0, 0, double(options_.width), double(options_.height)});
    window_->setSafeAreaInsets(options_.safeAreaInsets);
    return foundation::okStatus();
}

std::function<void(AppLifecycleEvent)> WindowHost::defaultLifecycleHandler() {
    return [](AppLifecycleEvent e) { Application::shared().handleLifecycleEvent(e); };
}

bool WindowHost::isOpen() const { return impl_->window != nullptr; }

bool WindowHost::pumpEvents() {
    if (!impl_->window) return false;
    SDL_Event e;
    double now = foundation::Clock::current().monotonic();
    bool alive = true;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                alive = false;
                if (lifecycle_) lifecycle_(AppLifecycleEvent::WillTerminate);
                if (close_) close_();
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button != SDL_BUTTON_LEFT) break;
                mouseDown_ = true;
                mouse_ = {double(e.button.x), double(e.button.y)};
                window_->sendTouch(1, TouchPhase::Began, mouse_, now);
                break;
            case SDL_MOUSEMOTION:
                mouse_ = {double(e.motion.x), double(e.motion.y)};
                if (mouseDown_) window_->sendTouch(1, TouchPhase::Moved, mouse_, now);
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button != SDL_BUTTON_LEFT || !mouseDown_) break;
                mouseDown_ = false;
                mouse_ = {double(e.button.x), double(e.button.y)};
                window_->sendTouch(1, TouchPhase::Ended, mouse_, now);
                break;
            case SDL_MOUSEWHEEL: {
                // Wheel down shows what is further down: content moves up.
                double flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
                window_->sendScroll(mouse_, -e.wheel.x * options_.wheelStep * flip,
                                    -e.wheel.y * options_.wheelStep * flip);
                break;
            }
            case SDL_TEXTINPUT:
                window_->sendText(e.text.text);
                break;
            case SDL_KEYDOWN:
                if (e.key.keysym.sym == SDLK_BACKSPACE)
                    window_->sendDeleteBackward();
                else if (e.key.keysym.sym == SDLK_RETURN)
                    window_->sendText("\n");
                break;
            case SDL_WINDOWEVENT:
                if (!lifecycle_) break;
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                        lifecycle_(AppLifecycleEvent::DidBecomeActive);
                        break;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        lifecycle_(AppLifecycleEvent::WillResignActive);
                        break;
                    case SDL_WINDOWEVENT_MINIMIZED:
                        lifecycle_(AppLifecycleEvent::DidEnterBackground);
                        break;
                    case SDL_WINDOWEVENT_RESTORED:
                        lifecycle_(AppLifecycleEvent::WillEnterForeground);
                        break;
                    default:
                        break;
                }
                break;
            default:
                break;
        }
    }
    return alive;
}

bool WindowHost::present() {
    if (!impl_->window) return false;
    window_->layoutIfNeeded();
    SDL_Surface* surface = SDL_GetWindowSurface(impl_->window);
    if (!surface) return false;
    // Draw at the window's own pixel density (2 on a HiDPI screen, 1 otherwise).
    double scale = double(surface->w) / double(options_.width);
    if (!impl_->renderer || impl_->renderer->scale() != scale)
        impl_->renderer = std::make_unique<Renderer>(scale);
    Image::Ptr frame = impl_->renderer->render(*window_);
    // Holding no frame between presents lets the renderer draw in place.
    if (impl_->renderer->lastDamage().isEmpty()) return false;
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(frame->pixels(), frame->pixelWidth(),
                                                          frame->pixelHeight(), 32, frame->stride(),
                                                          SDL_PIXELFORMAT_ARGB8888);
    if (!src) return false;
    // The window shows white under transparent areas.
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 255, 255, 255));
    SDL_Rect dst{0, 0, surface->w, surface->h};
    SDL_BlitScaled(src, nullptr, surface, &dst);
    SDL_FreeSurface(src);
    SDL_UpdateWindowSurface(impl_->window);
    ++frames_;
    return true;
}

void WindowHost::attachToRunLoop() {
    detachFromRunLoop();
    timer_ = foundation::Timer::scheduledTimer(foundation::RunLoop::main(), 1.0 / 60, true,
                                               [this](foundation::Timer&) {
                                                   if (!pumpEvents()) {
                                                       detachFromRunLoop();
                                                       return;
                                                   }
                                                   present();
                                               });
}

void WindowHost::detachFromRunLoop() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

}  // namespace ui
