/*
 * Checks one switch in a window: a touch that begins and ends on it flips it and tells its
 * value-changed target, while setting it in code flips it without a call. Touches go through the
 * window, so the switch has to be added to it before they are sent.
 */
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Control.h"
#include "ui/Switch.h"
#include "ui/Window.h"

using namespace ui;
using foundation::RunLoop;

namespace {
struct SwitchScene {
    foundation::ScopedVirtualClock clock;
    Window::Ptr window = Window::create({0, 0, 390, 844});
};
}  // namespace

TEST(Switch, TapTogglesAndSendsValueChangedButCodeDoesNot) {
    SwitchScene s;
    auto sw = Switch::create();
    // The size asked for is not kept; the touches at {20, 20} land 10 points inside the origin.
    sw->setFrame({10, 10, 200, 200});
    EXPECT_EQ(sw->frame().size, Switch::kSize);
    s.window->addSubview(sw);
    std::vector<bool> values;
    sw->addTarget(nullptr, ControlEventValueChanged,
                  [&](Control& c, unsigned) { values.push_back(static_cast<Switch&>(c).isOn()); });
    sw->setOn(true);
    EXPECT_TRUE(sw->isOn());
    EXPECT_TRUE(values.empty());
    s.window->sendTouch(1, TouchPhase::Began, {20, 20});
    s.window->sendTouch(1, TouchPhase::Ended, {20, 20});
    // The switch was on from code, so the tap reports false.
    EXPECT_EQ(values, std::vector<bool>{false});
    EXPECT_FALSE(sw->isOn());
    // A drag that ends outside does not toggle.
    s.window->sendTouch(1, TouchPhase::Began, {20, 20});
    s.window->sendTouch(1, TouchPhase::Moved, {300, 400});
    s.window->sendTouch(1, TouchPhase::Ended, {300, 400});
    EXPECT_EQ(values.size(), 1u);
    RunLoop::main().advance(1);
}
