/*
 * Feeds window hosts with SDL events on the dummy video driver and checks what reaches the views,
 * windows and handlers: touches, scrolling, text, key presses, lifecycle events, closing, sizes
 * and frames. Pushed events wait in SDL's queue until pumpEvents hands them on; it returns false
 * once its host's window is closed, while present tells whether a frame was drawn. Hosts share
 * that queue, so pumping one of them also serves the others, and the window ID in an event decides
 * where it goes. Recorder views and controllers keep what arrived, in order, for comparison. The
 * test of size classes resizes a window directly, without a host.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "ui/Touch.h"
#include "ui/View.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"

// The process's environment as a null-terminated array of strings; POSIX leaves its declaration to
// the program.
extern char** environ;

using namespace ui;

namespace {

// Keeps the input that the host delivers to it. Touches are stored in order of arrival and in the
// view's own coordinates, so a press at (110, 210) on a view placed at (100, 200) is kept as (10,
// 10). Of several touches in one call the first is kept.
class WindowHostRecorder : public View {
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
    // Lets the view become first responder, which is how text and the backspace key get to it in
    // the tests.
    bool canBecomeFirstResponder() const override { return true; }
    void insertText(std::string_view text) override { typed += text; }
    void deleteBackward() override {
        // pop_back on an empty string is undefined, hence the check. It removes one byte, which is
        // a whole character for ASCII text such as the test's.
        if (!typed.empty()) typed.pop_back();
    }
};

}  // namespace

TEST(WindowHost, TurnsMouseWheelAndKeysIntoEventsAndDraws) {
    // Has to come before the window is opened, as SDL chooses its driver when video starts. The
    // override priority beats a driver named in the environment, so no display is needed.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    // The 10 x 10 frame is a mere start: opening the host gives the window the host's size, as
    // checked below.
    auto window = Window::create({0, 0, 10, 10});
    auto target = std::make_shared<WindowHostRecorder>(Rect{100, 200, 100, 100});
    target->setBackgroundColor(Color(1, 0, 0));
    window->addSubview(target);
    WindowHost host(window);
    auto opened = host.open();
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    // The dummy display is 1024 x 768: the phone's size, scaled down to fit with room for a
    // title bar, proportions kept.
    EXPECT_EQ(window->frame().size, host.size());
    // At the greatest height allowed, 728, the width is 728 * 390 / 844, about 336. The tolerance
    // on the ratio below leaves room for rounding to whole points.
    EXPECT_LE(window->frame().height(), 768 - 40);
    EXPECT_NEAR(window->frame().width() / window->frame().height(), 390.0 / 844, 0.01);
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
    // The copy keeps the left button; just the type and the position change.
    SDL_Event up = down;
    up.type = SDL_MOUSEBUTTONUP;
    up.button.x = 140, up.button.y = 220;
    push(up);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    // Two steps of -1 reach the recorder as +80 in all: 40 a step, with the sign turned.
    wheel.wheel.y = -2;
    push(wheel);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof text.text.text, "hi");
    push(text);
    SDL_Event back{};
    back.type = SDL_KEYDOWN;
    back.key.keysym.sym = SDLK_BACKSPACE;
    // Queued behind the text "hi", so it takes away the "i" and leaves "h".
    push(back);
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    push(focus);
    // SDL_PushEvent copies the event into the queue, so the same variable can be changed and
    // pushed again.
    focus.window.event = SDL_WINDOWEVENT_MINIMIZED;
    push(focus);

    // Early enough although the events are already queued: none is delivered before the pump
    // below.
    ASSERT_TRUE(target->becomeFirstResponder());
    EXPECT_TRUE(host.pumpEvents());
    ASSERT_EQ(target->touches.size(), 3u);
    // The view's origin (100, 200) is taken off each point: (110, 210) gives (10, 10), (130, 215)
    // gives (30, 15) and (140, 220) gives (40, 20).
    EXPECT_EQ(target->touches[0], std::make_pair(TouchPhase::Began, Point{10, 10}));
    EXPECT_EQ(target->touches[1], std::make_pair(TouchPhase::Moved, Point{30, 15}));
    EXPECT_EQ(target->touches[2], std::make_pair(TouchPhase::Ended, Point{40, 20}));
    EXPECT_EQ(target->scrolled, 80);
    EXPECT_EQ(target->typed, "h");
    EXPECT_EQ(lifecycle, (std::vector<AppLifecycleEvent>{AppLifecycleEvent::WillResignActive,
                                                         AppLifecycleEvent::DidEnterBackground}));

    // Minimised, it draws nothing; shown again, it draws.
    EXPECT_FALSE(host.present());
    focus.window.event = SDL_WINDOWEVENT_RESTORED;
    push(focus);
    EXPECT_TRUE(host.pumpEvents());
    EXPECT_TRUE(host.present());
    EXPECT_FALSE(host.present());  // nothing changed
    target->setBackgroundColor(Color(0, 1, 0));
    EXPECT_TRUE(host.present());
    // One frame after the restore and one after the colour change; calls to present that return
    // false do not count.
    EXPECT_EQ(host.framesPresented(), 2);

    SDL_Event quit{};
    // Unlike a window's close event, this one names no window.
    quit.type = SDL_QUIT;
    bool closed = false;
    host.setCloseHandler([&] { closed = true; });
    push(quit);
    EXPECT_FALSE(host.pumpEvents());
    EXPECT_TRUE(closed);
    target->resignFirstResponder();
}

#include <filesystem>
#include <fstream>

#include "foundation/Clock.h"
#include "ui/ViewController.h"

namespace {

// Logs size and trait changes in one list, so tests can check their order against each other as
// well as their number. The base class runs first in both overrides.
class SizeRecorder : public ViewController {
public:
    std::vector<std::string> log;
    void viewWillTransitionToSize(Size size, TransitionCoordinator& c) override {
        ViewController::viewWillTransitionToSize(size, c);
        // Logged as a whole number of points, the width alone, so a change of height by itself
        // repeats the same text.
        log.push_back("size " + std::to_string(int(size.width)));
    }
    void traitCollectionDidChange(const TraitCollection& previous) override {
        ViewController::traitCollectionDidChange(previous);
        auto now = traitCollection().horizontalSizeClass;
        // Each class is logged just when it differs from the previous one. If both change in one
        // call there are two entries, the horizontal one first.
        if (now != previous.horizontalSizeClass)
            log.push_back(now == UserInterfaceSizeClass::Regular ? "regular" : "compact");
        if (traitCollection().verticalSizeClass != previous.verticalSizeClass)
            log.push_back(traitCollection().verticalSizeClass == UserInterfaceSizeClass::Compact
                              ? "short"
                              : "tall");
    }
};

// Builds a window event for the window with the given ID. For SDL_WINDOWEVENT_SIZE_CHANGED, a and
// b are the new width and height; other events here leave them at 0.
SDL_Event windowEvent(Uint32 id, Uint8 event, int a = 0, int b = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = event;
    e.window.data1 = a;
    e.window.data2 = b;
    return e;
}

}  // namespace

// An open window leaves the screen saver to the desktop (SDL's own default would hold it off).
TEST(WindowHost, LeavesTheScreenSaverToTheDesktop) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    auto window = Window::create({0, 0, 10, 10});
    WindowHost host(window);
    auto opened = host.open();
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
}

// Making and opening a window writes nothing into the environment: by then other threads
// (the font map's, workers') may be reading it, and glibc's setenv can move it under them.
TEST(WindowHost, MakingAndOpeningAWindowLeaveTheEnvironmentAlone) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    // Joins the entries in their present order, so an added, removed, changed or moved one gives a
    // different string. The loop also copes with a null environ.
    auto snapshot = [] {
        std::string all;
        for (char** e = environ; e && *e; ++e) all.append(*e).push_back('\n');
        return all;
    };
    // Taken after the hint is set, so that making and opening the window is all that lies between
    // the two snapshots.
    const std::string before = snapshot();
    auto window = Window::create({0, 0, 10, 10});
    WindowHost host(window);
    auto opened = host.open();
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_EQ(snapshot(), before);
}

TEST(WindowSize, SizeClassesFollowTheSizeWithOneTraitChangeEach) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    auto root = std::make_shared<SizeRecorder>();
    window->setRootViewController(root);
    window->layoutIfNeeded();
    window->transitionToSize({1024, 844});
    // The log was not cleared after the first layout, so this also shows that setting the root
    // controller and laying it out logged nothing.
    EXPECT_EQ(root->log, (std::vector<std::string>{"size 1024", "regular"}));
    EXPECT_EQ(root->traitCollection().horizontalSizeClass, UserInterfaceSizeClass::Regular);
    EXPECT_EQ(root->view()->frame().size, (Size{1024, 844}));
    root->log.clear();
    window->transitionToSize({1000, 800});  // no class changes: no trait callback
    window->transitionToSize({390, 844});
    // At 1000 x 800 the window is still regular and tall, so the one class entry comes from going
    // back to 390.
    EXPECT_EQ(root->log, (std::vector<std::string>{"size 1000", "size 390", "compact"}));
    root->log.clear();
    // The width stays 390 and thus compact; the drop in height from 844 to 400 changes the
    // vertical class alone.
    window->transitionToSize({390, 400});
    EXPECT_EQ(root->log, (std::vector<std::string>{"size 390", "short"}));
}

TEST(WindowHost, ResizesInPointsRemembersTheSizeAndMapsTouchesToPoints) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    // The process ID in the name keeps test runs at the same time from sharing a file.
    const auto sizeFile =
        std::filesystem::temp_directory_path() / ("tnr-window-size-" + std::to_string(getpid()));
    // A file left by an earlier process with the same ID would change the size the first host
    // opens at. Removing a file that does not exist is no error.
    std::filesystem::remove(sizeFile);
    auto root = std::make_shared<SizeRecorder>();
    // Lives outside the block, so the second host's size can be compared with it after the first
    // host is gone.
    Size opened;
    {
        auto window = Window::create({0, 0, 10, 10});
        window->setRootViewController(root);
        WindowHostOptions o;
        o.sizeFile = sizeFile.string();
        WindowHost host(window, o);
        ASSERT_TRUE(host.open().ok());
        opened = host.size();
        // This place lies outside the phone-shaped window that open makes. The resize is queued
        // ahead of the click, so by the time the click is delivered the window is 700 x 600 and
        // reaches the view.
        auto target = std::make_shared<WindowHostRecorder>(Rect{600, 500, 50, 50});
        window->addSubview(target);
        auto e = windowEvent(host.windowID(), SDL_WINDOWEVENT_SIZE_CHANGED, 700, 600);
        SDL_PushEvent(&e);
        SDL_Event down{};
        down.type = SDL_MOUSEBUTTONDOWN;
        down.button.windowID = host.windowID();
        down.button.button = SDL_BUTTON_LEFT;
        down.button.x = 610, down.button.y = 520;
        SDL_PushEvent(&down);
        EXPECT_TRUE(host.pumpEvents());
        EXPECT_EQ(window->frame().size, (Size{700, 600}));
        EXPECT_EQ(root->view()->frame().size, (Size{700, 600}));
        EXPECT_EQ(root->traitCollection().horizontalSizeClass, UserInterfaceSizeClass::Regular);
        ASSERT_EQ(target->touches.size(), 1u);
        // 610 - 600 and 520 - 500: after the resize one window pixel is still one point, with no
        // scaling of the content.
        EXPECT_EQ(target->touches[0].second, (Point{10, 20}));
        EXPECT_TRUE(host.present());
    }
    // Read after the block has destroyed the host, so the size may be written at the resize or as
    // late as the host's end. The file holds the width and then the height as text.
    std::ifstream in(sizeFile);
    int w = 0, h = 0;
    in >> w >> h;
    EXPECT_EQ(w, 700);
    EXPECT_EQ(h, 600);
    {
        // The next start opens at the remembered size.
        WindowHostOptions o;
        o.sizeFile = sizeFile.string();
        WindowHost host(Window::create({0, 0, 10, 10}), o);
        ASSERT_TRUE(host.open().ok());
        EXPECT_EQ(host.size(), (Size{700, 600}));
        // Without this the check above would prove nothing if the first host had opened at 700 x
        // 600 by default.
        EXPECT_NE(opened, (Size{700, 600}));
    }
    std::filesystem::remove(sizeFile);
}

TEST(WindowHost, KeysReachTheFirstResponderThenTheWindowsKeyHandler) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    auto window = Window::create({0, 0, 10, 10});
    WindowHost host(window);
    ASSERT_TRUE(host.open().ok());
    std::vector<KeyPress> handled;
    window->setKeyHandler([&](const KeyPress& k) {
        handled.push_back(k);
        // Tab is recorded but reported as not taken; the pump carries on with the keys after it.
        return k.key != Key::Tab;
    });
    auto key = [&](SDL_Keycode sym, Uint16 mod = 0) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = host.windowID();
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    };
    key(SDLK_DOWN);
    key(SDLK_RETURN);
    key(SDLK_ESCAPE);
    // The left-hand modifiers arrive as plain Shift and Control: KeyPress does not show which side
    // was held.
    key(SDLK_TAB, KMOD_LSHIFT);
    key(SDLK_LEFT, KMOD_LCTRL);
    key(SDLK_a);  // text, not a key press
    EXPECT_TRUE(host.pumpEvents());
    EXPECT_EQ(handled, (std::vector<KeyPress>{{Key::Down},
                                              {Key::Return},
                                              {Key::Escape},
                                              {Key::Tab, KeyModifierShift},
                                              {Key::Left, KeyModifierControl}}));
    // A first responder that takes a key keeps it from the handler.
    struct Knob : View {
        int downs = 0;
        bool canBecomeFirstResponder() const override { return true; }
        // For Down, ++downs is at least 1 and so true, which takes the key. For another key the
        // increment is skipped and false lets the key go on to the window's handler.
        bool keyPressed(const KeyPress& k) override { return k.key == Key::Down && ++downs; }
    };
    auto knob = std::make_shared<Knob>();
    window->addSubview(knob);
    ASSERT_TRUE(knob->becomeFirstResponder());
    handled.clear();
    key(SDLK_DOWN);
    key(SDLK_UP);
    EXPECT_TRUE(host.pumpEvents());
    EXPECT_EQ(knob->downs, 1);
    EXPECT_EQ(handled, (std::vector<KeyPress>{{Key::Up}}));
    knob->resignFirstResponder();
}

TEST(WindowHost, SeveralWindowsShareOnePumpAndTheApplicationsFocus) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    auto mainWindow = Window::create({0, 0, 10, 10});
    auto carWindow = Window::create({0, 0, 10, 10});
    // Both views sit at their window's origin, so window points and view points are the same and a
    // click at (5, 6) is recorded as (5, 6).
    auto inMain = std::make_shared<WindowHostRecorder>(Rect{0, 0, 300, 300});
    auto inCar = std::make_shared<WindowHostRecorder>(Rect{0, 0, 300, 300});
    mainWindow->addSubview(inMain);
    carWindow->addSubview(inCar);
    WindowHost main(mainWindow);
    WindowHostOptions o;
    // secondary sets the car's window apart from the application's own: closing or minimising it
    // does not touch the application's state, as the checks below show.
    o.width = 800, o.height = 480, o.secondary = true, o.title = "Car";
    WindowHost car(carWindow, o);
    ASSERT_TRUE(main.open().ok());
    ASSERT_TRUE(car.open().ok());
    ASSERT_NE(main.windowID(), car.windowID());
    // Two lists, to show which host's handler is called. The car's stays empty through the clicks
    // and focus changes.
    std::vector<AppLifecycleEvent> app, carOwn;
    main.setLifecycleHandler([&](AppLifecycleEvent e) { app.push_back(e); });
    car.setLifecycleHandler([&](AppLifecycleEvent e) { carOwn.push_back(e); });
    bool carClosed = false, mainClosed = false;
    car.setCloseHandler([&] { carClosed = true; });
    main.setCloseHandler([&] { mainClosed = true; });
    auto push = [](SDL_Event e) { SDL_PushEvent(&e); };
    auto click = [&](Uint32 id, int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.windowID = id;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x, e.button.y = y;
        push(e);
        // Press and release use the same button structure, so changing the type is enough. One
        // click thus gives two touches, began and ended.
        e.type = SDL_MOUSEBUTTONUP;
        push(e);
    };

    push(windowEvent(main.windowID(), SDL_WINDOWEVENT_FOCUS_GAINED));
    click(car.windowID(), 5, 6);
    // Focus passes from the main window to the car's: no resign.
    push(windowEvent(main.windowID(), SDL_WINDOWEVENT_FOCUS_LOST));
    // Queued together with the loss before it, so both are handled in the same pump and the
    // application does not look inactive in between.
    push(windowEvent(car.windowID(), SDL_WINDOWEVENT_FOCUS_GAINED));
    // Only pumping the car's host hands the main window its events too.
    EXPECT_TRUE(car.pumpEvents());
    EXPECT_TRUE(inMain->touches.empty());
    ASSERT_EQ(inCar->touches.size(), 2u);
    EXPECT_EQ(inCar->touches[0].second, (Point{5, 6}));
    EXPECT_EQ(app, (std::vector<AppLifecycleEvent>{AppLifecycleEvent::DidBecomeActive}));
    EXPECT_TRUE(carOwn.empty());

    // Minimising the car's window is nothing to the application; the main one's is.
    push(windowEvent(car.windowID(), SDL_WINDOWEVENT_FOCUS_LOST));
    push(windowEvent(car.windowID(), SDL_WINDOWEVENT_MINIMIZED));
    push(windowEvent(main.windowID(), SDL_WINDOWEVENT_MINIMIZED));
    EXPECT_TRUE(main.pumpEvents());
    // The first entry is still the one from the start of the test; the other two are what losing
    // the focus and minimising the main window add.
    EXPECT_EQ(app, (std::vector<AppLifecycleEvent>{AppLifecycleEvent::DidBecomeActive,
                                                   AppLifecycleEvent::WillResignActive,
                                                   AppLifecycleEvent::DidEnterBackground}));

    // The car's close is its own; the application goes on.
    app.clear();
    push(windowEvent(car.windowID(), SDL_WINDOWEVENT_CLOSE));
    EXPECT_TRUE(main.pumpEvents());
    EXPECT_TRUE(carClosed);
    EXPECT_FALSE(mainClosed);
    // A host whose window was closed returns false from its pump, although the main host, pumped
    // just before, returned true.
    EXPECT_FALSE(car.pumpEvents());
    EXPECT_TRUE(app.empty());
    push(windowEvent(main.windowID(), SDL_WINDOWEVENT_CLOSE));
    EXPECT_FALSE(main.pumpEvents());
    EXPECT_TRUE(mainClosed);
    EXPECT_EQ(app, (std::vector<AppLifecycleEvent>{AppLifecycleEvent::WillTerminate}));
}
