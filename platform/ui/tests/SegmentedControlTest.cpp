/*
 * Checks how a segmented control keeps its selection when it is tapped, set from code or given
 * other segments, and how its title attributes combine. The scene sends touches through a window
 * and collects the index seen at each value change, so a test can tell a user's choice, which
 * sends an event, from a change in code, which does not.
 */
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "ui/SegmentedControl.h"
#include "ui/Window.h"

using namespace ui;

namespace {
// The control is 300 points wide from x = 0 with three segments, so each takes 100 points: x = 20
// hits index 0, 150 hits 1 and 250 hits 2. The touches at y = 116 run through its middle.
struct SegmentedControlScene {
    foundation::ScopedVirtualClock clock;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    SegmentedControl::Ptr control = SegmentedControl::create({"Radio", "Podcasts", "Episodes"});
    std::vector<long> changes;
    SegmentedControlScene() {
        control->setFrame({0, 100, 300, 32});
        window->addSubview(control);
        control->addTarget(nullptr, ControlEventValueChanged, [this](Control& c, unsigned) {
            changes.push_back(static_cast<SegmentedControl&>(c).selectedSegmentIndex());
        });
    }
    void tap(double x) {
        window->sendTouch(1, TouchPhase::Began, {x, 116});
        window->sendTouch(1, TouchPhase::Ended, {x, 116});
    }
};
}  // namespace

TEST(SegmentedControl, TappingAnEnabledSegmentSelectsItAndSendsValueChanged) {
    SegmentedControlScene s;
    EXPECT_EQ(s.control->selectedSegmentIndex(), SegmentedControl::kNoSegment);
    s.tap(150);
    s.tap(150);  // already selected: no second event
    s.tap(250);
    EXPECT_EQ(s.changes, (std::vector<long>{1, 2}));
    // Disables only the first segment; the tap at x = 20 then leaves index 2 selected.
    s.control->setEnabled(false, 0);
    s.tap(20);
    EXPECT_EQ(s.control->selectedSegmentIndex(), 2);
    // From code: no event; out of range means none.
    s.control->setSelectedSegmentIndex(0);
    s.control->setSelectedSegmentIndex(7);
    EXPECT_EQ(s.control->selectedSegmentIndex(), SegmentedControl::kNoSegment);
    EXPECT_EQ(s.changes.size(), 2u);
}

TEST(SegmentedControl, InsertingAndRemovingKeepsTheSelectionOnItsSegment) {
    SegmentedControlScene s;
    s.control->setSelectedSegmentIndex(1);
    s.control->insertSegmentWithTitle("All", 0);
    EXPECT_EQ(s.control->selectedSegmentIndex(), 2);
    EXPECT_EQ(s.control->titleForSegmentAtIndex(2), "Podcasts");
    s.control->removeSegmentAtIndex(0);
    EXPECT_EQ(s.control->selectedSegmentIndex(), 1);
    // Removing the selected segment clears the selection instead of passing it to a neighbour.
    s.control->removeSegmentAtIndex(1);
    EXPECT_EQ(s.control->selectedSegmentIndex(), SegmentedControl::kNoSegment);
    EXPECT_EQ(s.control->numberOfSegments(), 2u);
    // An image replaces the title.
    s.control->setImage(std::make_shared<Image>(16, 16), 0);
    EXPECT_EQ(s.control->titleForSegmentAtIndex(0), std::nullopt);
    // Two segments now share 300 points, so x = 200 lies in the second one, which starts at 150.
    // The point is in the control's own coordinates.
    EXPECT_EQ(s.control->segmentAtPoint({200, 10}), 1);
}

TEST(SegmentedControl, TitleAttributesFallBackToTheNormalState) {
    SegmentedControl c({"A"});
    TextAttributes normal, selected;
    normal.foregroundColor = Color::rgb255(10, 20, 30);
    normal.font = Font::boldSystemFontOfSize(15);
    selected.foregroundColor = Color::white();
    c.setTitleTextAttributes(normal, ControlStateNormal);
    c.setTitleTextAttributes(selected, ControlStateSelected);
    // The selected state sets only a colour, so the font comes from the normal state; attributes
    // fall back one by one. The disabled state sets nothing and gets the normal colour too.
    TextAttributes a = c.titleTextAttributesForState(ControlStateSelected);
    EXPECT_EQ(a.foregroundColor, Color::white());
    EXPECT_EQ(a.font, Font::boldSystemFontOfSize(15));
    EXPECT_EQ(c.titleTextAttributesForState(ControlStateDisabled).foregroundColor,
              Color::rgb255(10, 20, 30));
}
