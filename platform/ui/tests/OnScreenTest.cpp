// Whether any of a view can be seen, as the timers of off-screen modules ask it.
#include <gtest/gtest.h>

#include <functional>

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
