#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Slider.h"
#include "ui/Window.h"

using namespace ui;
using foundation::RunLoop;

namespace {
struct SliderScene {
    foundation::ScopedVirtualClock clock;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    // 228 points of thumb travel: from x=34 to x=262 in the window.
    Slider::Ptr slider = Slider::create({20, 100, 256, 31});
    std::vector<float> values;
    SliderScene() {
        window->addSubview(slider);
        slider->addTarget(nullptr, ControlEventValueChanged, [this](Control& c, unsigned) {
            values.push_back(static_cast<Slider&>(c).value());
        });
    }
    void drag(Point from, Point to) {
        window->sendTouch(1, TouchPhase::Began, from);
        window->sendTouch(1, TouchPhase::Moved, {(from.x + to.x) / 2, (from.y + to.y) / 2});
        window->sendTouch(1, TouchPhase::Moved, to);
        window->sendTouch(1, TouchPhase::Ended, to);
    }
};
}  // namespace

TEST(Slider, ValueIsClampedToTheRangeAndCodeSendsNothing) {
    SliderScene s;
    s.slider->setMinimumValue(10);
    s.slider->setMaximumValue(20);
    EXPECT_EQ(s.slider->value(), 10);
    s.slider->setValue(25);
    EXPECT_EQ(s.slider->value(), 20);
    s.slider->setValue(-3, true);
    EXPECT_EQ(s.slider->value(), 10);
    s.slider->setMaximumValue(5);  // below the minimum: the range collapses
    EXPECT_EQ(s.slider->minimumValue(), 5);
    EXPECT_EQ(s.slider->value(), 5);
    EXPECT_TRUE(s.values.empty());
}

TEST(Slider, DraggingTheThumbMovesTheValueContinuously) {
    SliderScene s;
    // Thumb centre at value 0 is x = 20 + 14 = 34.
    s.drag({34, 115}, {34 + 114, 115});
    EXPECT_NEAR(s.slider->value(), 0.5, 1e-4);
    ASSERT_EQ(s.values.size(), 2u);
    EXPECT_NEAR(s.values[0], 0.25, 1e-4);
    // Dragging past the end stops at the maximum; grabbing off-centre does not jump.
    s.values.clear();
    s.drag({148 + 6, 115}, {600, 115});
    EXPECT_EQ(s.slider->value(), 1);
    // A touch on the track away from the thumb does nothing.
    s.values.clear();
    s.drag({60, 115}, {30, 115});
    EXPECT_EQ(s.slider->value(), 1);
    EXPECT_TRUE(s.values.empty());
}

TEST(Slider, NonContinuousSendsOnceWhenTheDragEnds) {
    SliderScene s;
    s.slider->setContinuous(false);
    s.drag({34, 115}, {34 + 228, 115});
    EXPECT_EQ(s.values, std::vector<float>{1});
    // A drag that returns to where it started changes nothing and sends nothing.
    s.drag({262, 115}, {262, 115});
    EXPECT_EQ(s.values.size(), 1u);
}

TEST(Slider, HitTestOutsetsEnlargeWhereATouchGrabsTheThumb) {
    SliderScene s;
    // 20 points above the slider: outside its bounds.
    s.drag({34, 80}, {148, 80});
    EXPECT_EQ(s.slider->value(), 0);
    s.slider->setHitTestOutsets({25, 0, 25, 0});
    s.drag({34, 80}, {148, 80});
    EXPECT_NEAR(s.slider->value(), 0.5, 1e-4);
}
