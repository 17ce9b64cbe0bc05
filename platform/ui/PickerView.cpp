/*
 * Shows one snapping wheel per component and keeps each component's row count and selected row in
 * vectors parallel to the wheels. Counts flow in from the data source through the reload methods,
 * which end in layoutWheel() placing the wheel at its selected row. Movement flows the other way:
 * a tap, drag or wheel step brings a row to the band, and once the scroll rests wheelDidSettle()
 * turns the offset back into a row and tells the delegate. rowAt() and offsetForRow() are the two
 * directions of that conversion and have to stay in step with the inset set in layoutWheel().
 */
#include "ui/PickerView.h"

#include <algorithm>
#include <cmath>

#include "ui/ScrollView.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/internal/CairoUtil.h"
#include "ui/internal/TextLayout.h"

namespace ui {

namespace {
const Color kSelectionBand = Color::rgb255(118, 118, 128, 0.12);
const Color kRowColor = Color::withDark(Color::black(), Color::white());
}  // namespace

// One component's wheel: a vertical scroll view whose rows pass a band in the middle;
// flicks come to rest on a row.
class PickerView::WheelView : public ScrollView, public ScrollViewDelegate {
public:
    WheelView(PickerView& picker, long component) : picker_(&picker), component_(component) {
        setShowsVerticalScrollIndicator(false);
        setContentInsetAdjustmentBehavior(ScrollViewContentInsetAdjustmentBehavior::Never);
        setAlwaysBounceVertical(true);
        setDelegate(this);
        // A tap on a row brings it to the band; the selection follows when it arrives.
        auto tap = TapGestureRecognizer::create([this](GestureRecognizer& g) {
            long rows = picker_->numberOfRowsInComponent(component_);
            double y = g.locationInView(this).y;
            if (rows <= 0 || y < 0) return;
            // With 32-point rows a tap at y = 70 gives floor(2.19), row 2. Negative y, the blank
            // inset above the first row, has already been turned away.
            long row = static_cast<long>(std::floor(y / rowHeight()));
            if (row >= rows) return;
            Point target{contentOffset().x, offsetForRow(row)};
            // A tap on the row already at the band starts no scroll whose end could report it, so
            // it settles directly.
            if (target == contentOffset())
                picker_->wheelDidSettle(component_);
            else
                setContentOffset(target, true);
        });
        addGestureRecognizer(tap);
    }
    const char* className() const override { return "PickerWheel"; }
    bool hasContent() const override { return true; }

    double rowHeight() const { return picker_->rowHeightForComponent(component_); }
    long rowAt(Point offset) const {
        long rows = picker_->numberOfRowsInComponent(component_);
        if (rows <= 0) return -1;
        // The top inset puts row 0 at a negative offset, so it is added back before dividing. With
        // 32-point rows and an inset of 92, offset -92 is row 0 and offset -40 gives 52 / 32 =
        // 1.6, row 2. The clamp keeps a bounce past either end on a real row.
        long r = std::lround((offset.y + contentInset().top) / rowHeight());
        return std::clamp(r, 0L, rows - 1);
    }
    // Inverse of rowAt(): with the same numbers row 3 rests at 96 - 92 = 4.
    double offsetForRow(long row) const { return row * rowHeight() - contentInset().top; }

    void draw(void* cairo, const Rect& b) const override {
        ScrollView::draw(cairo, b);
        auto* cr = static_cast<cairo_t*>(cairo);
        bool dark = traitCollection().isDark();
        double h = rowHeight();
        // The selection band stays in the middle of the visible area.
        setSource(cr, kSelectionBand.resolved(dark));
        // The rectangle is measured from the visible bounds, whose origin moves with the
        // scrolling, while the rows below sit at fixed content positions.
        cairo_rectangle(cr, b.origin.x, b.midY() - h / 2, b.size.width, h);
        cairo_fill(cr);
        long rows = picker_->numberOfRowsInComponent(component_);
        long first = std::max(0L, static_cast<long>(std::floor(b.minY() / h)));
        // Without rows this is -1 and the loop does not run. Rounding up may include one row just
        // past the edge: a bottom of 124 with 32-point rows gives row 4, which starts at 128.
        long last = std::min(rows - 1, static_cast<long>(std::ceil(b.maxY() / h)));
        for (long r = first; r <= last; ++r) {
            auto title = picker_->titleForRow(r, component_);
            if (!title) continue;
            Rect rowRect{b.origin.x, r * h, b.size.width, h};
            // Rows fade with their distance from the band.
            double distance = std::fabs(rowRect.midY() - b.midY()) / (b.size.height / 2);
            TextLayoutSpec spec;
            spec.text = AttributedString(*title);
            spec.font = Font::systemFontOfSize(21);
            // In a 216-point wheel a row centred 32 points from the band has distance 0.3 and
            // alpha 0.7; three rows away the result would be 0.11, so the 0.15 floor applies.
            spec.color = kRowColor.resolved(dark).withAlpha(std::max(0.15, 1 - distance));
            spec.alignment = TextAlignment::Center;
            spec.width = rowRect.size.width;
            drawText(cr, spec, rowRect, true);
        }
    }

    // A wheel notch (or a touchpad's strokes adding up to half a row) moves one row and comes
    // to rest on it; the plain scroll view would leave the wheel between rows.
    void scrollWheel(double, double dy) override {
        long rows = picker_->numberOfRowsInComponent(component_);
        if (rows <= 0 || dy == 0) return;
        // Strokes add up with their sign, so opposite ones cancel. With 32-point rows, strokes of
        // 6 step on the third, when the sum of 18 passes 16.
        wheelTravel_ += dy;
        if (std::fabs(wheelTravel_) < rowHeight() / 2) return;
        const long step = wheelTravel_ > 0 ? 1 : -1;
        // The rest is dropped, so even a large delta moves a single row.
        wheelTravel_ = 0;
        // While an earlier step is still animating, the next one counts from its target; the
        // offset at that moment lies between rows and would lose quick notches.
        const long from = wheelTarget_ >= 0 ? wheelTarget_ : rowAt(contentOffset());
        const long to = std::clamp(from + step, 0L, rows - 1);
        if (to == from) return;
        wheelTarget_ = to;
        setContentOffset({contentOffset().x, offsetForRow(to)}, true);
    }

    void scrollViewDidScroll(ScrollView&) override { setNeedsDisplay(); }
    // The finger takes over, so the next wheel step has to start from the real offset again.
    void scrollViewWillBeginDragging(ScrollView&) override { wheelTarget_ = -1; }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        // With deceleration the wheel is still moving, and scrollViewDidEndDecelerating() settles
        // it instead.
        if (!decelerate) picker_->wheelDidSettle(component_);
    }
    void scrollViewDidEndDecelerating(ScrollView&) override { picker_->wheelDidSettle(component_); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override {
        wheelTarget_ = -1;
        picker_->wheelDidSettle(component_);
    }

protected:
    // Replaces the proposed resting place with that of the nearest row, so the wheel comes to rest
    // exactly on the band. Without rows the proposal stands.
    Point targetContentOffsetForDragEnd(Point proposed, Point) override {
        long r = rowAt(proposed);
        return {proposed.x, r < 0 ? proposed.y : offsetForRow(r)};
    }

private:
    PickerView* picker_;
    long component_;
    double wheelTravel_ = 0;
    long wheelTarget_ = -1;  // the row a wheel step is moving to
};

PickerView::PickerView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

PickerView::~PickerView() {
    // The wheels are shared and may outlast the picker; without a delegate their scroll callbacks
    // no longer call into it.
    for (auto& w : wheels_) w->setDelegate(nullptr);
}

void PickerView::setDataSource(PickerViewDataSource* dataSource) {
    dataSource_ = dataSource;
    reloadAllComponents();
}

void PickerView::setDelegate(PickerViewDelegate* delegate) {
    delegate_ = delegate;
    reloadAllComponents();
}

long PickerView::numberOfRowsInComponent(long component) const {
    // An unknown component counts as having no rows, which callers treat as nothing to show or
    // select.
    return component >= 0 && component < numberOfComponents() ? rows_[component] : 0;
}

double PickerView::rowHeightForComponent(long component) const {
    auto* self = const_cast<PickerView*>(this);
    return delegate_ ? delegate_->pickerViewRowHeightForComponent(*self, component)
                     : PickerViewDelegate::PickerViewDefaultRowHeight;
}

std::optional<std::string> PickerView::titleForRow(long row, long component) const {
    if (!delegate_) return std::nullopt;
    return delegate_->pickerViewTitleForRow(*const_cast<PickerView*>(this), row, component);
}

ScrollView* PickerView::wheelForComponent(long component) const {
    return component >= 0 && component < numberOfComponents() ? wheels_[component].get() : nullptr;
}

// Adds or drops wheels at the end, so components that remain keep their selection. The three
// vectors grow and shrink together because they share one index. Without a data source the count
// is 0 and all wheels go.
void PickerView::reloadAllComponents() {
    long n = dataSource_ ? std::max(0L, dataSource_->numberOfComponentsInPickerView(*this)) : 0;
    while (numberOfComponents() > n) {
        wheels_.back()->setDelegate(nullptr);
        wheels_.back()->removeFromSuperview();
        wheels_.pop_back();
        rows_.pop_back();
        selected_.pop_back();
    }
    while (numberOfComponents() < n) {
        // The count before the push is the index of the new wheel.
        auto wheel = std::make_shared<WheelView>(*this, numberOfComponents());
        addSubview(wheel);
        wheels_.push_back(wheel);
        rows_.push_back(0);
        selected_.push_back(0);
    }
    for (long c = 0; c < n; ++c) reloadComponent(c);
    setNeedsLayout();
}

void PickerView::reloadComponent(long component) {
    if (component < 0 || component >= numberOfComponents() || !dataSource_) return;
    rows_[component] =
        std::max(0L, dataSource_->pickerViewNumberOfRowsInComponent(*this, component));
    // Keeps the selection when it still exists: row 9 becomes 4 when five rows are left. The inner
    // max gives the clamp a valid range when there are none.
    selected_[component] = std::clamp(selected_[component], 0L, std::max(0L, rows_[component] - 1));
    wheels_[component]->setAccessibilityValue(
        rows_[component] > 0 ? titleForRow(selected_[component], component).value_or("") : "");
    layoutWheel(component);
    wheels_[component]->setNeedsDisplay();
}

long PickerView::selectedRowInComponent(long component) const {
    if (component < 0 || component >= numberOfComponents() || rows_[component] == 0) return -1;
    return selected_[component];
}

void PickerView::selectRow(long row, long component, bool animated) {
    if (component < 0 || component >= numberOfComponents() || rows_[component] == 0) return;
    row = std::clamp(row, 0L, rows_[component] - 1);
    // Stored before scrolling, so that when an animated scroll ends on this row wheelDidSettle()
    // sees no change and the delegate stays untold.
    selected_[component] = row;
    auto& w = *wheels_[component];
    w.setAccessibilityValue(titleForRow(row, component).value_or(""));
    w.setContentOffset({0, w.offsetForRow(row)}, animated);
}

// The one place that tells the delegate about a selection. The new row is stored first, so a
// delegate that asks for the selected row gets this one.
void PickerView::wheelDidSettle(long component) {
    long row = wheels_[component]->rowAt(wheels_[component]->contentOffset());
    if (row < 0) return;
    // Resting on the same row again is no new selection.
    if (row == selected_[component]) return;
    selected_[component] = row;
    wheels_[component]->setAccessibilityValue(titleForRow(row, component).value_or(""));
    if (delegate_) delegate_->pickerViewDidSelectRow(*this, row, component);
}

void PickerView::layoutWheel(long component) {
    auto& w = *wheels_[component];
    Rect b = bounds();
    double width = b.size.width / static_cast<double>(numberOfComponents());
    w.setFrame({width * static_cast<double>(component), 0, width, b.size.height});
    double h = rowHeightForComponent(component);
    // Half the height left over lets the first and last rows reach the band: (216 - 32) / 2 = 92.
    // It has to be set before the offset below, which offsetForRow() derives from it.
    double inset = std::max(0.0, (b.size.height - h) / 2);
    w.setContentInset({inset, 0, inset, 0});
    w.setContentSize({width, h * static_cast<double>(rows_[component])});
    // A wheel under the finger or still coasting keeps its place; otherwise a new size or row
    // height would leave the selected row off the band.
    if (!w.isDragging() && !w.isDecelerating())
        w.setContentOffset({0, w.offsetForRow(selected_[component])});
}

Size PickerView::sizeThatFits(Size size) const {
    return {size.width > 0 ? size.width : bounds().size.width, kHeight};
}

Size PickerView::intrinsicContentSize() const { return {ViewNoIntrinsicMetric, kHeight}; }

void PickerView::layoutSubviews() {
    View::layoutSubviews();
    for (long c = 0; c < numberOfComponents(); ++c) layoutWheel(c);
}

}  // namespace ui
