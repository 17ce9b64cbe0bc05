#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "ui/Touch.h"
#include "ui/View.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"

using namespace ui;

namespace {

class Recorder : public View {
public:
    using View::View;
    std::vector<std::pair<TouchPhase, Point>> touches;
    double scrolled = 0;
    std::string typed;
    void touchesBegan(const std::vector<Touch*>& t, const Event&) override {
        touches.emplace_back(TouchPhase::Began, t[0]->locationInView(this));
    }
    void touchesMoved(const std::vector<Touch*>& t, const Event&) override {
        touches.emplace_back(TouchPhase::Moved, t[0]->locationInView(this));
    }
    void touchesEnded(const std::vector<Touch*>& t, const Event&) override {
        touches.emplace_back(TouchPhase::Ended, t[0]->locationInView(this));
    }
    void scrollWheel(double, double dy) override { scrolled += dy; }
    bool canBecomeFirstResponder() const override { return true; }
    void insertText(std::string_view text) override { typed += text; }
    void deleteBackward() override {
        if (!typed.empty()) typed.pop_back();
    }
};

}  // namespace

TEST(WindowHost, TurnsMouseWheelAndKeysIntoEventsAndDraws) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    auto window = Window::create({0, 0, 10, 10});
    auto target = std::make_shared<Recorder>(Rect{100, 200, 100, 100});
    target->setBackgroundColor(Color(1, 0, 0));
    window->addSubview(target);
    WindowHost host(window);
    auto opened = host.open();
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_EQ(window->frame(), Rect(0, 0, 390, 844));
    EXPECT_EQ(window->safeAreaInsets().top, 47);
    std::vector<AppLifecycleEvent> lifecycle;
    host.setLifecycleHandler([&](AppLifecycleEvent e) { lifecycle.push_back(e); });

    auto push = [](SDL_Event e) { SDL_PushEvent(&e); };
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.x = 110, down.button.y = 210;
    push(down);
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 130, move.motion.y = 215;
    push(move);
    SDL_Event up = down;
    up.type = SDL_MOUSEBUTTONUP;
    up.button.x = 140, up.button.y = 220;
    push(up);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -2;
    push(wheel);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof text.text.text, "hi");
    push(text);
    SDL_Event back{};
    back.type = SDL_KEYDOWN;
    back.key.keysym.sym = SDLK_BACKSPACE;
    push(back);
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    push(focus);
    focus.window.event = SDL_WINDOWEVENT_MINIMIZED;
    push(focus);

    ASSERT_TRUE(target->becomeFirstResponder());
    EXPECT_TRUE(host.pumpEvents());
    ASSERT_EQ(target->touches.size(), 3u);
    EXPECT_EQ(target->touches[0], std::make_pair(TouchPhase::Began, Point{10, 10}));
    EXPECT_EQ(target->touches[1], std::make_pair(TouchPhase::Moved, Point{30, 15}));
    EXPECT_EQ(target->touches[2], std::make_pair(TouchPhase::Ended, Point{40, 20}));
    EXPECT_EQ(target->scrolled, 80);
    EXPECT_EQ(target->typed, "h");
    EXPECT_EQ(lifecycle, (std::vector<AppLifecycleEvent>{AppLifecycleEvent::WillResignActive,
                                                         AppLifecycleEvent::DidEnterBackground}));

    EXPECT_TRUE(host.present());
    EXPECT_FALSE(host.present());  // nothing changed
    target->setBackgroundColor(Color(0, 1, 0));
    EXPECT_TRUE(host.present());
    EXPECT_EQ(host.framesPresented(), 2);

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    bool closed = false;
    host.setCloseHandler([&] { closed = true; });
    push(quit);
    EXPECT_FALSE(host.pumpEvents());
    EXPECT_TRUE(closed);
    target->resignFirstResponder();
}
