// The window host on a real X server (a private Xvfb): what the server shows after the
// window was hidden or covered, where the window lands, resizing by the server, and
// several windows with real input (XTest).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <thread>

#include "foundation/RunLoop.h"
#include "testsupport/XvfbDisplay.h"
#include "ui/Image.h"
#include "ui/Renderer.h"
#include "ui/TabBar.h"
#include "ui/TabBarController.h"
#include "ui/TabBarItem.h"
#include "ui/Touch.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"

// X11's headers last: their macros (Status, None, Always) clash with names above.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using ui::AppLifecycleEvent;
using ui::Color;
using ui::Image;
using ui::Key;
using ui::Rect;
using ui::Renderer;
using ui::Size;
using ui::TabBarController;
using ui::TabBarItem;
using ui::Touch;
using ui::UserInterfaceSizeClass;
using ui::View;
using ui::ViewController;
using ui::WindowHost;
using ui::WindowHostOptions;
using UiWindow = ui::Window;

namespace {

// Starts a private X server for each test and opens a connection of its own to it, besides SDL's.
// Through that connection the tests see the window as another program would: they read its pixels,
// move or unmap it and send it real input. The helpers take X window IDs and points relative to
// the window.
class X11Host : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::XvfbDisplay::Options options;
        // The screen is lower than the phone's 844 points, so a window opened at the default size
        // has to be scaled down.
        options.width = 1366;
        options.height = 768;
        // start returns the reason it failed, or an empty string. The skip leaves SetUp at once,
        // so x is still null.
        if (auto why = display.start(options); !why.empty()) GTEST_SKIP() << why;
        x = XOpenDisplay(display.name().c_str());
        ASSERT_TRUE(x) << "cannot open " << display.name();
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, hence the check. It comes before the members
        // are destroyed, so the connection closes while display still exists.
        if (x) XCloseDisplay(x);
    }

    // SDL may make the window anew when it first draws (to draw through OpenGL): asked
    // after the first frame.
    ::Window xWindowOf(WindowHost& host) {
        if (host.framesPresented() == 0) {
            host.pumpEvents();
            host.present();
        }
        SDL_SysWMinfo info;
        // SDL fills in the structure according to the version given here and fails without a valid
        // one.
        SDL_VERSION(&info.version);
        SDL_Window* w = SDL_GetWindowFromID(host.windowID());
        // 0 is not a valid window ID, so a caller can test the result for failure.
        if (!w || !SDL_GetWindowWMInfo(w, &info)) return 0;
        // Kept for runUntil, which has to sync SDL's connection as well as the fixture's.
        sdlDisplay = info.info.x11.display;
        XSync(sdlDisplay, False);  // the window exists on the server before we ask about it
        return info.info.x11.window;
    }

    // Pumps and presents the hosts until `done`, at most `seconds` (real events come from
    // the X server, so this waits on them with a deadline).
    bool runUntil(std::vector<WindowHost*> hosts, const std::function<bool()>& done,
                  double seconds = 10) {
        // Real time on a steady clock: the server is another process and does not follow a virtual
        // clock.
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            for (auto* h : hosts) {
                h->pumpEvents();
                h->present();
            }
            foundation::RunLoop::main().runUntilIdle();
            // The server keeps no order between two connections. Without this, done could read the
            // window through x before the server has handled the drawing that SDL sent.
            if (sdlDisplay) XSync(sdlDisplay, False);
            XSync(x, False);
            if (done()) return true;
            // Gives the server time to act without spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The place of the window's top left corner on the screen, and the window's size, in pixels.
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Geometry geometry(::Window w) {
        XWindowAttributes a{};
        XGetWindowAttributes(x, w, &a);
        int rx = 0, ry = 0;
        ::Window child;
        // The attributes give a position relative to the parent, which may be a window manager's
        // frame. Translating (0, 0) to the root window gives the place on the screen, which click
        // needs.
        XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &rx, &ry, &child);
        return {rx, ry, a.width, a.height};
    }

    // How far the server's pixels are from the window's own render (mean per channel).
    double differenceFromRender(::Window w, UiWindow& window) {
        // The window has to be mapped and wholly on the screen, as XGetImage raises an X error
        // otherwise. The result goes from 0, the same picture, to 255.
        Geometry g = geometry(w);
        XImage* img =
            XGetImage(x, w, 0, 0, unsigned(g.width), unsigned(g.height), AllPlanes, ZPixmap);
        // The greatest difference, so a failed read cannot pass for a match.
        if (!img) return 255;
        // At scale 1 a pixel of the snapshot is a pixel of the window.
        auto frame = Renderer::snapshot(window, 1);
        double sum = 0;
        long n = 0;
        // Every second pixel in both directions, a quarter of them all, is enough for a mean. The
        // smaller of the two sizes keeps reads in range while a resize has reached the server but
        // not yet the views.
        for (int py = 0; py < std::min(g.height, frame->pixelHeight()); py += 2)
            for (int px = 0; px < std::min(g.width, frame->pixelWidth()); px += 2) {
                // Read as 0xRRGGBB, the layout of a usual 24-bit visual.
                unsigned long server = XGetPixel(img, px, py);
                Color c = frame->pixelColor(px, py);
                // The window shows white under what is transparent.
                c = Color(c.r * c.a + 1 - c.a, c.g * c.a + 1 - c.a, c.b * c.a + 1 - c.a);
                // Half-transparent black, for example, has become 0 * 0.5 + 1 - 0.5 = 0.5, which
                // rounds to 128 here.
                sum += std::abs(int((server >> 16) & 255) - int(std::lround(c.r * 255))) +
                       std::abs(int((server >> 8) & 255) - int(std::lround(c.g * 255))) +
                       std::abs(int(server & 255) - int(std::lround(c.b * 255)));
                n += 3;
            }
        XDestroyImage(img);
        // n is 0 when one of the pictures has no width or height; that counts as a difference too.
        return n ? sum / double(n) : 255;
    }

    // Leaves a picture of the window in the test's build directory for a person to look at;
    // nothing is compared with it. A failed assertion ends this helper and marks the test as
    // failed, but the test itself goes on.
    void savePNG(::Window w, const std::string& name) {
        Geometry g = geometry(w);
        XImage* img =
            XGetImage(x, w, 0, 0, unsigned(g.width), unsigned(g.height), AllPlanes, ZPixmap);
        ASSERT_TRUE(img);
        Image out(g.width, g.height, 1);
        // The stride is in bytes and a pixel takes four, so stride / 4 is the step from row to
        // row. The server's pixels carry no alpha, so the top byte is set to opaque.
        for (int py = 0; py < g.height; ++py)
            for (int px = 0; px < g.width; ++px)
                out.pixels()[std::size_t(py) * (out.stride() / 4) + std::size_t(px)] =
                    0xff000000u | std::uint32_t(XGetPixel(img, px, py) & 0xffffff);
        // Freed before the assertion below, which may return early.
        XDestroyImage(img);
        auto png = out.pngData();
        ASSERT_TRUE(png.ok());
        std::ofstream(std::string(TEST_BINARY_DIR) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.value().data()), long(png.value().size()));
    }

    // XTest moves the pointer of the whole screen, so the window's position is added. It is asked
    // for anew at each click, as windows move during the tests. The press goes to whatever window
    // is on top at that point.
    void click(::Window w, int px, int py) {
        Geometry g = geometry(w);
        XTestFakeMotionEvent(x, -1, g.x + px, g.y + py, 0);
        XTestFakeButtonEvent(x, 1, True, 0);
        XTestFakeButtonEvent(x, 1, False, 0);
        XSync(x, False);
    }
    // Takes an X keysym name such as "Return". Unlike a click, the key goes to the window that has
    // the keyboard focus, wherever the pointer is.
    void key(const char* name) {
        KeyCode code = XKeysymToKeycode(x, XStringToKeysym(name));
        XTestFakeKeyEvent(x, code, True, 0);
        XTestFakeKeyEvent(x, code, False, 0);
        XSync(x, False);
    }

    // A window with coloured blocks, opaque everywhere.
    static std::shared_ptr<UiWindow> colourfulWindow() {
        auto window = UiWindow::create({0, 0, 10, 10});
        window->setBackgroundColor(Color::white());
        auto a = std::make_shared<View>(Rect{20, 60, 150, 120});
        a->setBackgroundColor(Color(0.9, 0.1, 0.2));
        auto b = std::make_shared<View>(Rect{100, 300, 180, 200});
        b->setBackgroundColor(Color(0.1, 0.5, 0.9));
        window->addSubview(a);
        window->addSubview(b);
        return window;
    }

    testsupport::XvfbDisplay display;
    Display* x = nullptr;
    Display* sdlDisplay = nullptr;  // SDL's own connection
};

// Counts presses; a whole click, press and release, adds one.
class Clicks : public View {
public:
    using View::View;
    int began = 0;
    void touchesBegan(const std::vector<Touch*>&, const ui::Event&) override { ++began; }
};

}  // namespace

TEST_F(X11Host, AWindowShownAgainOrUncoveredShowsItsLastFrame) {
    auto window = colourfulWindow();
    WindowHost host(window);
    ASSERT_TRUE(host.open().ok());
    window->makeKeyAndVisible();
    ::Window w = xWindowOf(host);
    ASSERT_NE(w, 0u);
    // A mean below 1 of 255 accepts small rounding differences, but not a blank or stale picture.
    ASSERT_TRUE(runUntil({&host}, [&] { return differenceFromRender(w, *window) < 1; }))
        << "first frame not on the server";
    const int framesBefore = host.framesPresented();

    // Unmapped and mapped again (minimise and restore, a workspace switch): the server
    // keeps no pixels of a hidden window.
    XUnmapWindow(x, w);
    XSync(x, False);
    // Waits for the state and not for pixels, since an unmapped window cannot be read.
    ASSERT_TRUE(runUntil({&host}, [&] {
        XWindowAttributes a{};
        XGetWindowAttributes(x, w, &a);
        return a.map_state == IsUnmapped;
    }));
    XMapWindow(x, w);
    XSync(x, False);
    EXPECT_TRUE(runUntil({&host}, [&] { return differenceFromRender(w, *window) < 1; }))
        << "the window stays blank after it was mapped again";
    // The picture came back because the host presented again.
    EXPECT_GT(host.framesPresented(), framesBefore);

    // Another window over it and away: no trace of it is left.
    Geometry g = geometry(w);
    ::Window cover =
        XCreateSimpleWindow(x, DefaultRootWindow(x), g.x + 30, g.y + 40, 200, 300, 0, 0, 0x00ff00);
    XSetWindowAttributes noRedirect;
    // Keeps a window manager, if there is one, from framing or moving the cover, so it lands
    // exactly over the window. It must be set before the cover is mapped.
    noRedirect.override_redirect = True;
    // The mask names the one field that is read; the rest of the structure may stay unset.
    XChangeWindowAttributes(x, cover, CWOverrideRedirect, &noRedirect);
    XMapRaised(x, cover);
    XSync(x, False);
    // Pure green over white is off by 255 in red and blue, a mean of 170 for each pixel covered,
    // so the cover lifts the whole mean well above 5.
    ASSERT_TRUE(runUntil({&host}, [&] { return differenceFromRender(w, *window) > 5; }))
        << "the covering window did not show";
    XDestroyWindow(x, cover);
    XSync(x, False);
    EXPECT_TRUE(runUntil({&host}, [&] { return differenceFromRender(w, *window) < 1; }))
        << "a ghost of the covering window is left";
    savePNG(w, "x11-window-after-cover.png");
}

TEST_F(X11Host, TheWindowFitsTheScreenAndIsLaidOutAgainAtEachNewSize) {
    auto tabs = std::make_shared<TabBarController>();
    std::vector<ViewController::Ptr> pages;
    for (const char* title : {"Radio", "Podcasts", "Search", "Library"}) {
        auto page = std::make_shared<ViewController>();
        page->setTitle(title);
        // pages.size() is read before the page is added, so the tags run from 0 to 3.
        page->tabBarItem() = TabBarItem(title, nullptr, long(pages.size()));
        pages.push_back(page);
    }
    tabs->setViewControllers(pages);
    auto window = UiWindow::create({0, 0, 10, 10});
    window->setRootViewController(tabs);
    WindowHost host(window);
    ASSERT_TRUE(host.open().ok());
    window->makeKeyAndVisible();
    ::Window w = xWindowOf(host);

    // On a 1366 x 768 screen the phone's 390 x 844 is scaled down and lies wholly on it.
    Geometry g = geometry(w);
    EXPECT_GE(g.x, 0);
    EXPECT_GE(g.y, 0);
    EXPECT_LE(g.x + g.width, 1366);
    EXPECT_LE(g.y + g.height, 768);
    EXPECT_NEAR(double(g.width) / g.height, 390.0 / 844, 0.01);
    savePNG(w, "x11-window-fitted.png");

    // One width on each side of 600, so the tabs change from compact to regular and back.
    for (auto [width, height] : {std::pair{700, 600}, std::pair{320, 568}}) {
        SCOPED_TRACE(width);
        // Resized by the server (a person dragging the border, a window manager's rule).
        XResizeWindow(x, w, unsigned(width), unsigned(height));
        XSync(x, False);
        // The resize reaches the host as an event, so both the layout and the pixels need time to
        // catch up; either alone could match too early.
        ASSERT_TRUE(runUntil({&host},
                             [&] {
                                 return window->frame().size ==
                                            Size{double(width), double(height)} &&
                                        differenceFromRender(w, *window) < 1;
                             }))
            << window->frame().width() << "x" << window->frame().height() << " diff "
            << differenceFromRender(w, *window);
        EXPECT_EQ(tabs->view()->frame().size, (Size{double(width), double(height)}));
        EXPECT_EQ(tabs->tabBar().frame().width(), width);
        EXPECT_EQ(pages[0]->traitCollection().horizontalSizeClass,
                  width >= 600 ? UserInterfaceSizeClass::Regular : UserInterfaceSizeClass::Compact);
        savePNG(w, "x11-window-" + std::to_string(width) + "x" + std::to_string(height) + ".png");

        // A click on the third tab selects it: window points are where the tab is drawn.
        const std::size_t before = tabs->selectedIndex();
        // Picks a tab that is not selected yet, so the wait below cannot succeed on an old
        // selection: once the first size has chosen 2, the second aims at 3.
        const std::size_t target = before == 2 ? 3 : 2;
        Rect bar = tabs->tabBar().convertRectToView(tabs->tabBar().bounds(), window.get());
        // Half a tab is added to hit its middle. At a width of 700 a tab is 175 wide, so tab 2 is
        // clicked at 2.5 * 175 = 437.5, cut to 437.
        const double tabWidth = bar.width() / 4;
        click(w, int(bar.minX() + tabWidth * (double(target) + 0.5)), int(bar.minY() + 20));
        EXPECT_TRUE(runUntil({&host}, [&] { return tabs->selectedIndex() == target; }))
            << "the click did not reach tab " << target;
    }
}

TEST_F(X11Host, TwoWindowsGetTheirOwnClicksAndKeysAndTheirOwnClose) {
    auto mainWindow = UiWindow::create({0, 0, 10, 10});
    auto carWindow = UiWindow::create({0, 0, 10, 10});
    // Larger than the screen, so a click anywhere in a window lands on its view.
    auto inMain = std::make_shared<Clicks>(Rect{0, 0, 2000, 2000});
    auto inCar = std::make_shared<Clicks>(Rect{0, 0, 2000, 2000});
    mainWindow->addSubview(inMain);
    carWindow->addSubview(inCar);
    WindowHost main(mainWindow);
    WindowHostOptions o;
    o.width = 400, o.height = 240, o.secondary = true, o.title = "Car";
    WindowHost car(carWindow, o);
    ASSERT_TRUE(main.open().ok());
    ASSERT_TRUE(car.open().ok());
    std::vector<AppLifecycleEvent> app;
    main.setLifecycleHandler([&](AppLifecycleEvent e) { app.push_back(e); });
    // Both hosts write to the same list, so an event reported by the car's host as well would show
    // up as an extra entry.
    car.setLifecycleHandler([&](AppLifecycleEvent e) { app.push_back(e); });
    std::vector<Key> mainKeys, carKeys;
    mainWindow->setKeyHandler([&](const auto& k) {
        mainKeys.push_back(k.key);
        return true;
    });
    carWindow->setKeyHandler([&](const auto& k) {
        carKeys.push_back(k.key);
        return true;
    });
    bool carClosed = false, mainClosed = false;
    car.setCloseHandler([&] { carClosed = true; });
    main.setCloseHandler([&] { mainClosed = true; });
    // Both windows have drawn before their X IDs are asked for, as the first drawing may replace
    // the X window.
    main.present();
    car.present();
    ::Window wm = xWindowOf(main), wc = xWindowOf(car);
    // Side by side, as a window manager might place them.
    XMoveWindow(x, wc, 900, 100);
    XSync(x, False);
    // The clicks below need the windows apart, or a click meant for one could land on the other.
    ASSERT_TRUE(runUntil({&main, &car}, [&] { return geometry(wc).x == 900; }));

    // X does not move the focus on a click by itself, so the test sets it directly.
    XSetInputFocus(x, wm, RevertToParent, CurrentTime);
    ASSERT_TRUE(runUntil({&main, &car}, [&] { return !app.empty(); }));
    EXPECT_EQ(app, (std::vector<AppLifecycleEvent>{AppLifecycleEvent::DidBecomeActive}));
    click(wm, 50, 50);
    click(wc, 50, 50);
    click(wc, 60, 60);
    ASSERT_TRUE(runUntil({&main, &car}, [&] { return inMain->began == 1 && inCar->began == 2; }))
        << inMain->began << " " << inCar->began;
    // The last click went to the car's window, yet the keys must reach the main one, which still
    // has the focus.
    key("Down");
    key("Return");
    ASSERT_TRUE(runUntil({&main, &car}, [&] { return mainKeys.size() == 2; }));
    EXPECT_EQ(mainKeys, (std::vector<Key>{Key::Down, Key::Return}));

    // Focus moves to the car's window: the application stays active.
    XSetInputFocus(x, wc, RevertToParent, CurrentTime);
    // Sent on the same connection as the focus change, so the server handles the two in order and
    // the key goes to the car's window.
    key("Up");
    ASSERT_TRUE(runUntil({&main, &car}, [&] { return carKeys.size() == 1; }));
    EXPECT_EQ(carKeys, (std::vector<Key>{Key::Up}));
    EXPECT_EQ(app, (std::vector<AppLifecycleEvent>{AppLifecycleEvent::DidBecomeActive}));
    EXPECT_EQ(inMain->began, 1);

    // The car's window is closed (the window manager's close button): its handler runs and
    // the application goes on.
    XEvent close{};
    // A close button does not destroy the window: the window manager sends this message and leaves
    // the closing to the program. Format 32 makes the data an array of longs, with the protocol
    // first and the time second.
    close.xclient.type = ClientMessage;
    close.xclient.window = wc;
    close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window,
    // here SDL.
    XSendEvent(x, wc, False, NoEventMask, &close);
    XSync(x, False);
    // The car's host is left out on purpose: pumping the main host alone must deliver the car's
    // close event.
    ASSERT_TRUE(runUntil({&main}, [&] { return carClosed; }));
    EXPECT_FALSE(mainClosed);
    EXPECT_TRUE(main.pumpEvents());

    // The main window minimised (unmapped): the application goes to the background.
    app.clear();
    XUnmapWindow(x, wm);
    XSync(x, False);
    // Looks for the one event instead of comparing the list, since others, such as the loss of the
    // active state, may come with it.
    EXPECT_TRUE(runUntil({&main}, [&] {
        return std::find(app.begin(), app.end(), AppLifecycleEvent::DidEnterBackground) !=
               app.end();
    }));
}
