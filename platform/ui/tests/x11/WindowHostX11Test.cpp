// The window host on a private X display with SDL's x11 driver, driven through XTEST as a
// person would: real X events reach views, controls, tables and the lifecycle, and what the
// X server shows is what the renderer drew.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "foundation/RunLoop.h"
#include "testsupport/XInput.h"
#include "testsupport/XvfbDisplay.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/Renderer.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/Touch.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"

using namespace ui;
using foundation::RunLoop;
using testsupport::XInput;

namespace {

// Notes what reaches it so that a test can wait for a result and compare it: touch phases in order
// of arrival, scroll deltas added up, and text edited as a text field would edit it.
class Recorder : public View {
public:
    using View::View;
    std::vector<TouchPhase> touches;
    // In the view's own coordinates, taken from the first touch of the latest event.
    Point lastTouch;
    double scrolled = 0;
    std::string typed;
    void touchesBegan(const std::vector<Touch*>& t, const Event&) override {
        record(t, TouchPhase::Began);
    }
    void touchesMoved(const std::vector<Touch*>& t, const Event&) override {
        record(t, TouchPhase::Moved);
    }
    void touchesEnded(const std::vector<Touch*>& t, const Event&) override {
        record(t, TouchPhase::Ended);
    }
    void scrollWheel(double, double dy) override { scrolled += dy; }
    bool canBecomeFirstResponder() const override { return true; }
    void insertText(std::string_view text) override { typed += text; }
    // Drops one byte, which is a whole character for ASCII only. The test erases the "i" before it
    // types "ö", which takes two bytes in UTF-8.
    void deleteBackward() override {
        if (!typed.empty()) typed.pop_back();
    }

private:
    void record(const std::vector<Touch*>& t, TouchPhase phase) {
        touches.push_back(phase);
        lastTouch = t[0]->locationInView(this);
    }
};

// Tests add their views to the window first and then call open(), so that the first frame already
// holds them. The display is declared first and so destroyed last, after the members that depend
// on it.
class WindowHostX11 : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a failed assertion in here keeps the test body from running, but TearDown()
        // still runs.
        if (auto why = display.start(); !why.empty()) GTEST_SKIP() << why;
        input = std::make_unique<XInput>(display.name());
        ASSERT_TRUE(input->isOpen()) << input->error();
        window = Window::create({0, 0, 10, 10});
        window->setBackgroundColor(Color::white());
    }
    void TearDown() override {
        // There is no host when SetUp() skipped. The order is the reverse of the setup: the server
        // stops last, after the host and the input connection are gone.
        if (host) host->detachFromRunLoop();
        host.reset();
        window.reset();
        input.reset();
        display.stop();
    }
    // Opens the host on the display and finds its X window.
    void open() {
        // A failed assertion in here returns from this helper alone, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to end the test as well.
        host = std::make_unique<WindowHost>(window);
        auto opened = host->open();
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        host->attachToRunLoop();
        // The X window may not be there at once, so the loop runs while the predicate searches by
        // process id and stores what it finds.
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return (xwindow = input->findWindowOfProcess(::getpid())).has_value(); }, 10));
        // Read once: screenX() and screenY() would miss if the window moved later.
        origin = *input->geometry(*xwindow);
        ASSERT_EQ(origin.width, 390);  // one pixel per point without a HiDPI screen
        // Drawn once, so the server holds the first frame.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return host->framesPresented() > 0; }, 10));
    }
    // Turns a window point into a screen pixel. It holds while one point is one pixel, which
    // open() checks through the width.
    int screenX(double x) const { return origin.x + int(std::lround(x)); }
    int screenY(double y) const { return origin.y + int(std::lround(y)); }

    testsupport::XvfbDisplay display;
    std::unique_ptr<XInput> input;
    Window::Ptr window;
    std::unique_ptr<WindowHost> host;
    std::optional<XInput::WindowId> xwindow;
    XInput::Geometry origin;
};

TEST_F(WindowHostX11, RealPointerKeysFocusAndCloseReachTheWindow) {
    auto target = std::make_shared<Recorder>(Rect{100, 200, 100, 100});
    target->setBackgroundColor(Color(1, 0, 0));
    window->addSubview(target);
    std::vector<AppLifecycleEvent> lifecycle;
    bool closed = false;
    ASSERT_NO_FATAL_FAILURE(open());
    // Set after open(), so events sent while opening are not in the list. The first wait therefore
    // checks for an empty list before it reads back(); the second can rely on that one.
    host->setLifecycleHandler([&](AppLifecycleEvent e) { lifecycle.push_back(e); });
    host->setCloseHandler([&] { closed = true; });
    auto& loop = RunLoop::main();

    // Focus leaves the window and comes back.
    input->focusRoot();
    ASSERT_TRUE(loop.runUntil(
        [&] {
            return !lifecycle.empty() && lifecycle.back() == AppLifecycleEvent::WillResignActive;
        },
        10));
    input->focus(*xwindow);
    ASSERT_TRUE(
        loop.runUntil([&] { return lifecycle.back() == AppLifecycleEvent::DidBecomeActive; }, 10));

    input->drag(screenX(110), screenY(210), screenX(140), screenY(220), 0.1, 3);
    ASSERT_TRUE(loop.runUntil(
        [&] { return !target->touches.empty() && target->touches.back() == TouchPhase::Ended; },
        10));
    EXPECT_EQ(target->touches.front(), TouchPhase::Began);
    // The drag ends at (140, 220) in the window; less the view's origin (100, 200) that is (40,
    // 20).
    EXPECT_EQ(target->lastTouch, (Point{40, 20}));

    // The wheel acts on what lies under the pointer, so the pointer goes to the middle of the view
    // first.
    input->moveTo(screenX(150), screenY(250));
    input->wheel(2);  // two notches down: the content moves up
    // Two notches must add up to 80, so 40 for one, with downward counted as positive.
    ASSERT_TRUE(loop.runUntil([&] { return target->scrolled == 80; }, 10)) << target->scrolled;

    // Typed text goes to the first responder, so this has to come before the keys.
    ASSERT_TRUE(target->becomeFirstResponder());
    ASSERT_TRUE(input->typeText("hi"));
    ASSERT_TRUE(input->key("BackSpace"));
    ASSERT_TRUE(input->typeText("ö"));  // not on the keyboard map: a lent key
    // "hi" loses its "i" to BackSpace and gains "ö".
    EXPECT_TRUE(loop.runUntil([&] { return target->typed == "hö"; }, 10)) << target->typed;

    input->requestClose(*xwindow);
    EXPECT_TRUE(loop.runUntil([&] { return closed; }, 10));
    EXPECT_EQ(lifecycle.back(), AppLifecycleEvent::WillTerminate);
    target->resignFirstResponder();
}

TEST_F(WindowHostX11, AClickAtAButtonsCentreFiresIt) {
    auto button = Button::create();
    button->setTitle("Go");
    button->setFrame({120, 400, 150, 44});
    window->addSubview(button);
    int fired = 0;
    button->addTarget(nullptr, ControlEventTouchUpInside, [&](Control&, unsigned) { ++fired; });
    ASSERT_NO_FATAL_FAILURE(open());

    // The centre is (195, 422): 120 + 150 / 2 and 400 + 44 / 2.
    input->click(screenX(button->frame().midX()), screenY(button->frame().midY()));
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return fired == 1; }, 10));
    // A click beside it does not.
    input->click(screenX(60), screenY(420));
    // The predicate is never true, so the loop runs for the whole 0.3 and a wrong click has time
    // to arrive. The point (60, 420) is level with the button but left of its edge at 120.
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(fired, 1);
}

// Enough rows to leave room for scrolling. Dequeuing relies on the test having registered a cell
// class as "row".
struct Rows : TableViewDataSource {
    long numberOfRowsInSection(TableView&, long) override { return 100; }
    TableViewCell::Ptr cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
        auto cell = tv.dequeueReusableCell("row", ip);
        cell->textLabel()->setText("Row " + std::to_string(ip.row));
        return cell;
    }
};

TEST_F(WindowHostX11, ADragScrollsATableByItsDistance) {
    Rows rows;
    auto table = TableView::create({0, 0, 390, 844});
    table->registerCellClass<TableViewCell>("row");
    table->setDataSource(&rows);
    window->addSubview(table);
    ASSERT_NO_FATAL_FAILURE(open());
    // At rest below the window's top inset.
    const double top = table->contentOffset().y;

    // The finger moves 200 points up, slowly, and rests before lifting: no fling. The drag
    // runs beside the main loop, which takes its events as they come.
    std::atomic<bool> done = false;
    // The thread opens a connection of its own, so it shares none with the fixture's input.
    std::thread finger([&] {
        XInput hand(display.name());
        hand.moveTo(screenX(195), screenY(600));
        hand.press();
        // Twenty moves of 10 points, 25 ms apart: from y 600 to 400 in about half a second.
        for (int i = 1; i <= 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            hand.moveTo(screenX(195), screenY(600 - 10 * i));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        hand.release();
        // Set after the release, and atomic because the main thread reads it while this one runs.
        done = true;
    });
    // Before the drag begins the table is neither dragging nor decelerating, so without done the
    // wait would end at once.
    const bool settled = RunLoop::main().runUntil(
        [&] { return done && !table->isDragging() && !table->isDecelerating(); }, 20);
    // Joined before the assertion: a failed ASSERT returns, and destroying a thread that is still
    // joinable terminates the process.
    finger.join();
    ASSERT_TRUE(settled);
    EXPECT_NEAR(table->contentOffset().y - top, 200, 2);
}

TEST_F(WindowHostX11, TheServersPixelsAreTheRenderersFrame) {
    auto band = std::make_shared<View>(Rect{0, 100, 390, 120});
    // In hex this is 0x1e90ff, the value expected at (200, 150) at the end; that point lies inside
    // the band.
    band->setBackgroundColor(Color::rgb255(30, 144, 255));
    window->addSubview(band);
    auto label = std::make_shared<Label>();
    label->setText("Tunora on X");
    label->setFrame({20, 300, 350, 40});
    window->addSubview(label);
    auto corner = std::make_shared<View>(Rect{300, 700, 60, 60});
    corner->setBackgroundColor(Color(1, 0.5, 0));
    // Half of the 60 point side, which makes a circle, so the comparison covers a curved edge too.
    corner->layer()->setCornerRadius(30);
    window->addSubview(corner);
    ASSERT_NO_FATAL_FAILURE(open());
    // Presents until present() returns false. The outcome is not checked: after a timeout the test
    // goes on to the capture.
    RunLoop::main().runUntil([&] { return !host->present(); }, 5);

    auto shot = input->capture(*xwindow);
    ASSERT_TRUE(shot);
    // Written before the comparison, so the picture is there to look at when the pixels differ.
    ASSERT_TRUE(shot->writePNG(std::string(TEST_BINARY_DIR) + "/WindowHostX11-screenshot.png"));
    // Scale 1 matches the one pixel per point of the screen. The sizes must agree before the loops
    // may index both images with the same x and y.
    auto frame = Renderer::snapshot(*window, 1);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->pixelWidth(), shot->width);
    ASSERT_EQ(frame->pixelHeight(), shot->height);
    // Within a tolerance: the server's visual may round colours.
    long off = 0;
    for (int y = 0; y < shot->height; ++y)
        for (int x = 0; x < shot->width; ++x) {
            const std::uint32_t a = shot->at(x, y);
            // The stride is in bytes and a pixel takes four, so stride / 4 is the step from row to
            // row, even where rows are longer than the picture is wide.
            const std::uint32_t b =
                frame->pixels()[std::size_t(y) * std::size_t(frame->stride() / 4) + std::size_t(x)];
            // Shifts of 0, 8 and 16 cover the three colour channels; the top byte is ignored. The
            // break counts a pixel once, however many channels differ.
            for (int c = 0; c < 24; c += 8)
                if (std::abs(int((a >> c) & 0xff) - int((b >> c) & 0xff)) > 6) {
                    ++off;
                    break;
                }
        }
    // Fewer than one pixel in a thousand may differ: a shot of 390 by 844 has 329160 pixels, so
    // 328 pass and 329 fail.
    EXPECT_LT(off, shot->width * shot->height / 1000) << off << " pixels differ";
    // And it is not blank: the band's blue is there.
    EXPECT_EQ(shot->at(200, 150) & 0xffffff, 0x1e90ffu);
}

}  // namespace

namespace {

// The private display takes only clients holding its cookie, and goes with the object.
TEST(XvfbDisplay, ServesOnlyItsOwnClientsAndStopsWithTheObject) {
    const char* before = std::getenv("DISPLAY");
    // Copied, because the pointer from getenv may not survive a later change of the environment.
    const std::string previous = before ? before : "";
    // Outlives the block, so that the name can be tried again once the display is gone.
    std::string name;
    {
        testsupport::XvfbDisplay display;
        if (auto why = display.start(); !why.empty()) GTEST_SKIP() << why;
        name = display.name();
        EXPECT_EQ(std::string(std::getenv("DISPLAY")), name);
        EXPECT_TRUE(XInput(name).isOpen());

        // With the authority file swapped for an empty one, a client has no cookie to show and
        // must be turned away. The path is put back before the display is destroyed.
        const std::string cookie = std::getenv("XAUTHORITY");
        ::setenv("XAUTHORITY", "/dev/null", 1);
        EXPECT_FALSE(XInput(name).isOpen());
        ::setenv("XAUTHORITY", cookie.c_str(), 1);
    }
    EXPECT_FALSE(XInput(name).isOpen());
    const char* after = std::getenv("DISPLAY");
    // An unset DISPLAY and an empty one count as the same here.
    EXPECT_EQ(after ? std::string(after) : std::string(), previous);
}

}  // namespace
