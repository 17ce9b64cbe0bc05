// Whether any of a view can be seen, as the timers of off-screen modules ask it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/OnScreen.h"
#include "ui/View.h"
#include "ui/Window.h"

using namespace ui;

TEST(OnScreen, OnlyWhatTheWindowAndEveryClippingAncestorLetThrough) {
    struct Case {
        const char* name;
        std::function<void(Window&, View& page, View& module)> arrange;
        bool shown;
    };
    const Case cases[] = {
        {"in the window", [](Window&, View&, View&) {}, true},
        {"partly scrolled out",
         [](Window&, View& page, View&) {
             page.setBounds({0, 150, 390, 400});
         },
         true},
        {"scrolled out of its page",
         [](Window&, View& page, View&) {
             page.setBounds({0, 300, 390, 400});
         },
         false},
        {"below the window",
         [](Window&, View&, View& module) {
             module.setFrame({0, 900, 390, 100});
         },
         false},
        {"hidden ancestor", [](Window&, View& page, View&) { page.setHidden(true); }, false},
        {"transparent", [](Window&, View&, View& module) { module.setAlpha(0); }, false},
        {"removed", [](Window&, View&, View& module) { module.removeFromSuperview(); }, false},
        {"window minimised", [](Window& window, View&, View&) { window.setOutOfSight(true); },
         false},
    };
    for (const auto& c : cases) {
        auto window = Window::create({0, 0, 390, 844});
        auto page = View::create({0, 100, 390, 400});  // a scroll view's viewport
        page->setClipsToBounds(true);
        window->addSubview(page);
        auto module = View::create({0, 200, 390, 100});
        page->addSubview(module);
        c.arrange(*window, *page, *module);
        EXPECT_EQ(isOnScreen(*module), c.shown) << c.name;
    }
}

// A watch hears each change of whether its view can be seen once, when a window's update
// pass or frame looks (or the window is minimised or restored), and never while it is made.
TEST(OnScreen, AWatchHearsEachChangeOnceWhenTheWindowLooks) {
    auto window = Window::create({0, 0, 390, 844});
    auto page = View::create({0, 100, 390, 400});
    page->setClipsToBounds(true);
    window->addSubview(page);
    auto module = View::create({0, 200, 390, 100});
    page->addSubview(module);
    std::vector<bool> heard;
    auto watch = std::make_unique<OnScreenWatch>(*module, [&](bool shown) { heard.push_back(shown); });
    EXPECT_TRUE(watch->onScreen());
    EXPECT_TRUE(heard.empty());

    page->setBounds({0, 300, 390, 400});  // scrolled past it
    EXPECT_TRUE(heard.empty()) << "nobody looked yet";
    OnScreenWatch::checkAll();
    OnScreenWatch::checkAll();
    EXPECT_EQ(heard, (std::vector<bool>{false}));
    page->setBounds({0, 0, 390, 400});
    window->updateIfNeeded();
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));
    window->setOutOfSight(true);
    window->setOutOfSight(false);
    EXPECT_EQ(heard, (std::vector<bool>{false, true, false, true}));
    module.reset();
    page->removeFromSuperview();
    page.reset();
    OnScreenWatch::checkAll();
    EXPECT_EQ(heard.back(), false) << "a view gone is out of sight";
    watch.reset();
    OnScreenWatch::checkAll();  // an ended watch is not looked at
    EXPECT_EQ(heard.size(), 5u);
}

// An image animation (a level meter in a row) ticks only while it can be seen, and shows
// the frame the clock has reached once it is back.
TEST(OnScreen, AnImageAnimationTicksOnlyWhileItCanBeSeen) {
    foundation::ScopedVirtualClock clock;
    auto& loop = foundation::RunLoop::main();
    auto window = Window::create({0, 0, 390, 844});
    auto page = View::create({0, 100, 390, 400});
    page->setClipsToBounds(true);
    window->addSubview(page);
    auto meter = std::make_shared<ImageView>(Rect{0, 200, 40, 40});
    page->addSubview(meter);
    std::vector<Image::Ptr> frames;
    for (int i = 0; i < 8; ++i) frames.push_back(std::make_shared<Image>(4, 4, 1));
    meter->setAnimationImages(frames);
    meter->setAnimationDuration(1.0);
    const auto timers = loop.timerCount();
    meter->startAnimating();
    EXPECT_EQ(loop.timerCount(), timers + 1);
    loop.advance(0.3);
    EXPECT_EQ(meter->currentImage(), frames[2]);

    page->setBounds({0, 300, 390, 400});
    OnScreenWatch::checkAll();
    EXPECT_EQ(loop.timerCount(), timers);
    EXPECT_TRUE(meter->isAnimating());
    loop.advance(0.4);
    page->setBounds({0, 0, 390, 400});
    OnScreenWatch::checkAll();
    EXPECT_EQ(loop.timerCount(), timers + 1);
    loop.advance(0.13);  // 0.83 s after the start
    EXPECT_EQ(meter->currentImage(), frames[6]);
    meter->stopAnimating();
    EXPECT_EQ(loop.timerCount(), timers);
}
