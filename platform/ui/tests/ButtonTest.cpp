/*
 * Exercises a button through its public calls: the values kept per control state, the look and
 * size of a system button, and the events a tap sends. Many checks read the title label, where the
 * chosen values end up, so setters and state changes are tested together. The tap test also puts
 * the button into the window, because its touches are sent there.
 */
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/Label.h"
#include "ui/Window.h"

using namespace ui;
using foundation::RunLoop;

namespace {
// Members are built top to bottom, so virtual time is in place before the window exists and is
// taken away after it.
struct ButtonScene {
    foundation::ScopedVirtualClock clock;
    Window::Ptr window = Window::create({0, 0, 390, 844});
};
}  // namespace

TEST(Button, PerStateValuesFallBackToNormal) {
    ButtonScene s;
    auto button = Button::create(ButtonType::Custom);
    button->setTitle("Play");
    button->setTitle("Pause", ControlStateSelected);
    button->setTitleColor(Color::black());
    button->setTitleColor(Color::white(0.5), ControlStateHighlighted);
    EXPECT_EQ(button->currentTitle(), "Play");
    EXPECT_EQ(button->titleLabel()->text(), "Play");
    button->setSelected(true);
    EXPECT_EQ(button->titleLabel()->text(), "Pause");
    // Highlighted while selected falls back to the selected title.
    EXPECT_EQ(button->titleForState(ControlStateSelected | ControlStateHighlighted), "Pause");
    EXPECT_EQ(button->titleForState(ControlStateDisabled), "Play");
    EXPECT_EQ(button->titleColorForState(ControlStateHighlighted), Color::white(0.5));
    EXPECT_EQ(button->titleColorForState(ControlStateDisabled), Color::black());
    // Clearing a state's title with nullopt brings the fallback back: the button is still
    // selected, yet the label shows the normal title again.
    button->setTitle(std::nullopt, ControlStateSelected);
    EXPECT_EQ(button->titleLabel()->text(), "Play");
}

TEST(Button, SystemButtonTakesTheTintAndSizesWithInsets) {
    ButtonScene s;
    auto button = Button::create(ButtonType::System);
    button->setTitle("Done");
    button->setTintColor(Color::rgb255(255, 0, 0));
    EXPECT_EQ(button->titleLabel()->textColor(), Color::rgb255(255, 0, 0));
    button->setHighlighted(true);
    EXPECT_DOUBLE_EQ(button->titleLabel()->textColor().a, 0.2);
    button->setHighlighted(false);

    Size plain = button->intrinsicContentSize();
    EXPECT_GT(plain.width, 0);
    button->setContentEdgeInsets({5, 10, 5, 10});
    Size padded = button->intrinsicContentSize();
    // Left and right insets of 10 add 20 to the width; top and bottom insets of 5 add 10 to the
    // height.
    EXPECT_DOUBLE_EQ(padded.width, plain.width + 20);
    EXPECT_DOUBLE_EQ(padded.height, plain.height + 10);

    button->setFrame({0, 0, 200, 60});
    button->layoutIfNeeded();
    Rect title = button->titleLabel()->frame();
    EXPECT_NEAR(title.midX(), 100, 0.5);
    EXPECT_NEAR(title.midY(), 30, 0.5);
}

TEST(Button, TapSendsPrimaryActionAfterTouchUpInside) {
    ButtonScene s;
    auto button = Button::create();
    button->setTitle("Go");
    button->setFrame({0, 0, 100, 44});
    s.window->addSubview(button);
    std::vector<unsigned> got;
    // One handler covers two event bits. It is called once per event with that event's own bit, so
    // the order can be compared.
    button->addTarget(nullptr, ControlEventTouchUpInside | ControlEventPrimaryActionTriggered,
                      [&](Control&, unsigned e) { got.push_back(e); });
    s.window->sendTouch(1, TouchPhase::Began, {50, 20});
    s.window->sendTouch(1, TouchPhase::Ended, {50, 20});
    EXPECT_EQ(got, (std::vector<unsigned>{ControlEventTouchUpInside,
                                          ControlEventPrimaryActionTriggered}));
}
