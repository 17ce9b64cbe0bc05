#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/PickerView.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"

using namespace ui;
using foundation::RunLoop;

namespace {
struct PickerViewSource : PickerViewDataSource, PickerViewDelegate {
    std::vector<long> rows{10, 5};
    std::vector<std::pair<long, long>> selections;  // (row, component)
    long numberOfComponentsInPickerView(PickerView&) override {
        return static_cast<long>(rows.size());
    }
    long pickerViewNumberOfRowsInComponent(PickerView&, long c) override { return rows[c]; }
    std::optional<std::string> pickerViewTitleForRow(PickerView&, long r, long c) override {
        return std::to_string(c) + ":" + std::to_string(r);
    }
    void pickerViewDidSelectRow(PickerView&, long r, long c) override {
        selections.emplace_back(r, c);
    }
};

struct PickerViewScene {
    foundation::ScopedVirtualClock clock;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    PickerView::Ptr picker = PickerView::create({0, 100, 300, PickerView::kHeight});
    PickerViewSource source;
    PickerViewScene() {
        window->addSubview(picker);
        picker->setDataSource(&source);
        picker->setDelegate(&source);
        window->layoutIfNeeded();
    }
    ~PickerViewScene() {
        picker->setDataSource(nullptr);
        picker->setDelegate(nullptr);
    }
    // A slow vertical drag by `dy` on a component's wheel, held before release.
    void drag(long component, double dy) {
        Point p{75.0 + 150 * static_cast<double>(component), 208};
        window->sendTouch(1, TouchPhase::Began, p);
        for (int i = 1; i <= 8; ++i) {
            RunLoop::main().advance(0.05);
            window->sendTouch(1, TouchPhase::Moved, {p.x, p.y + dy * i / 8});
        }
        RunLoop::main().advance(0.2);
        window->sendTouch(1, TouchPhase::Ended, {p.x, p.y + dy});
        RunLoop::main().advance(1);
    }
};
}  // namespace

TEST(PickerView, DraggingAWheelSnapsToARowAndTellsTheDelegate) {
    PickerViewScene s;
    EXPECT_EQ(s.picker->numberOfComponents(), 2);
    EXPECT_EQ(s.picker->selectedRowInComponent(0), 0);
    // 2.4 rows up: the wheel comes to rest on row 2, centred in the band.
    s.drag(0, -2.4 * 32);
    EXPECT_EQ(s.picker->selectedRowInComponent(0), 2);
    ScrollView* wheel = s.picker->wheelForComponent(0);
    EXPECT_EQ(wheel->contentOffset().y + wheel->contentInset().top, 2 * 32);
    // Far past the end: the last row.
    s.drag(1, -600);
    EXPECT_EQ(s.picker->selectedRowInComponent(1), 4);
    // A small nudge that settles back on the same row is no selection.
    s.drag(1, 10);
    EXPECT_EQ(s.source.selections, (std::vector<std::pair<long, long>>{{2, 0}, {4, 1}}));
}

TEST(PickerView, SelectRowFromCodeMovesTheWheelWithoutTellingTheDelegate) {
    PickerViewScene s;
    s.picker->selectRow(7, 0, true);
    EXPECT_EQ(s.picker->selectedRowInComponent(0), 7);
    RunLoop::main().advance(1);
    ScrollView* wheel = s.picker->wheelForComponent(0);
    EXPECT_EQ(wheel->contentOffset().y + wheel->contentInset().top, 7 * 32);
    s.picker->selectRow(99, 1, false);
    EXPECT_EQ(s.picker->selectedRowInComponent(1), 4);
    EXPECT_TRUE(s.source.selections.empty());

    // Fewer rows after a reload pull the selection in; no rows means no selection.
    s.source.rows = {3, 0};
    s.picker->reloadAllComponents();
    EXPECT_EQ(s.picker->selectedRowInComponent(0), 2);
    EXPECT_EQ(s.picker->selectedRowInComponent(1), -1);
    s.source.rows = {3};
    s.picker->reloadAllComponents();
    EXPECT_EQ(s.picker->numberOfComponents(), 1);
    EXPECT_EQ(s.picker->wheelForComponent(1), nullptr);
}

TEST(PickerView, TappingARowScrollsItToTheBandAndSelectsIt) {
    PickerViewScene s;
    ScrollView* wheel = s.picker->wheelForComponent(0);
    // The band is centred at y 108 in the picker (208 in the window); rows are 32 high,
    // so two rows below the band is row 2.
    auto tap = [&](Point p) {
        s.window->sendTouch(1, TouchPhase::Began, p);
        RunLoop::main().advance(0.05);
        s.window->sendTouch(1, TouchPhase::Ended, p);
    };
    tap({75, 208 + 2 * 32});
    EXPECT_TRUE(s.source.selections.empty());  // told when the row arrives, not before
    RunLoop::main().advance(1);
    EXPECT_EQ(wheel->contentOffset().y + wheel->contentInset().top, 2 * 32);
    EXPECT_EQ(s.picker->selectedRowInComponent(0), 2);
    EXPECT_EQ(s.source.selections, (std::vector<std::pair<long, long>>{{2, 0}}));

    // A row above the band in the other component.
    s.picker->selectRow(3, 1, false);
    tap({225, 208 - 32});
    RunLoop::main().advance(1);
    EXPECT_EQ(s.picker->selectedRowInComponent(1), 2);
    // The row already in the band, and the empty space above row 0, select nothing new.
    tap({75, 208});
    RunLoop::main().advance(1);
    s.picker->selectRow(0, 0, false);
    s.window->layoutIfNeeded();
    tap({75, 110});
    RunLoop::main().advance(1);
    EXPECT_EQ(s.picker->selectedRowInComponent(0), 0);
    EXPECT_EQ(s.source.selections, (std::vector<std::pair<long, long>>{{2, 0}, {2, 1}}));
}

// The mouse wheel: each notch moves one row and the wheel settles on it, selecting it; two
// quick notches move two rows; past the end nothing moves.
TEST(PickerView, AWheelNotchMovesOneRowAndSettles) {
    PickerViewScene s;
    ScrollView* wheel = s.picker->wheelForComponent(0);
    wheel->scrollWheel(0, 40);
    RunLoop::main().advance(1);
    EXPECT_EQ(s.picker->selectedRowInComponent(0), 1);
    EXPECT_EQ(wheel->contentOffset().y + wheel->contentInset().top, 32);
    EXPECT_EQ(wheel->accessibilityValue(), "0:1");
    wheel->scrollWheel(0, 40);
    wheel->scrollWheel(0, 40);
    RunLoop::main().advance(1);
    EXPECT_EQ(s.picker->selectedRowInComponent(0), 3);
    EXPECT_EQ(wheel->contentOffset().y + wheel->contentInset().top, 3 * 32);
    wheel->scrollWheel(0, -40);
    RunLoop::main().advance(1);
    EXPECT_EQ(s.picker->selectedRowInComponent(0), 2);
    // A touchpad's small strokes add up to a row.
    for (int i = 0; i < 4; ++i) wheel->scrollWheel(0, 5);
    RunLoop::main().advance(1);
    EXPECT_EQ(s.picker->selectedRowInComponent(0), 3);
    // Up from the first row of the other wheel: nothing.
    s.picker->wheelForComponent(1)->scrollWheel(0, -40);
    RunLoop::main().advance(1);
    EXPECT_EQ(s.picker->selectedRowInComponent(1), 0);
    EXPECT_EQ(s.source.selections,
              (std::vector<std::pair<long, long>>{{1, 0}, {3, 0}, {2, 0}, {3, 0}}));
}
