/*
 * Flattens the live view tree into JSON and tells whether the view layer has settled. The
 * description walks the windows that are not hidden, recursing from parent to subviews into one
 * flat array per window, and adds an idle answer taken after that walk. Idleness combines running
 * animations, scroll motion and a separate walk for pending layout. The input counters stand apart
 * from both: they are plain shared state with no lock, so noting and reading them must stay on the
 * main run loop.
 */
#include "ui/ViewInspector.h"

#include "foundation/JSON.h"
#include "foundation/Value.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Window.h"
#include "ui/internal/AnimationEngine.h"
#include "ui/internal/ScrollMotion.h"

namespace ui {

namespace {

using foundation::Value;

Value rectValue(const Rect& r) {
    return Value::dictionary({{"x", Value(r.minX())},
                              {"y", Value(r.minY())},
                              {"width", Value(r.width())},
                              {"height", Value(r.height())}});
}

// The label assistive technology reads: the view's own, else a label's text or a button's
// title, as the platform derives them.
std::string spokenLabel(const View& view) {
    if (!view.accessibilityLabel().empty()) return view.accessibilityLabel();
    if (auto* label = dynamic_cast<const Label*>(&view)) return label->text();
    if (auto* button = dynamic_cast<const Button*>(&view))
        return button->currentTitle().value_or("");
    return {};
}

// The comparisons are strict, so rectangles that only share an edge do not meet: a view spanning x
// 320 to 400 is left out of a window 320 wide. A view of zero size strictly inside the window
// still counts.
bool intersects(const Rect& a, const Rect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// Appends to `out`, which must be an array, and recurses with the same array; the nesting survives
// only in `depth`, 0 for a window's direct subviews.
void describe(const View& view, const Window& window, int depth, Value& out) {
    // A hidden or transparent view shows none of its subviews.
    if (view.isHidden() || view.alpha() <= 0.01) return;
    const Rect frame = view.convertRectToView(view.bounds(), &window);
    // This drops the whole subtree, so a subview that reaches into the window from a parent lying
    // outside it is not listed either.
    if (!intersects(frame, window.bounds())) return;
    Value entry = Value::dictionary({{"class", Value(view.className())},
                                     {"label", Value(spokenLabel(view))},
                                     {"identifier", Value(view.accessibilityIdentifier())},
                                     {"traits", Value(view.accessibilityTraits())},
                                     {"value", Value(view.accessibilityValue())},
                                     {"frame", rectValue(frame)},
                                     {"hidden", Value(view.isHidden())},
                                     {"alpha", Value(view.alpha())},
                                     {"firstResponder", Value(view.isFirstResponder())},
                                     {"depth", Value(depth)}});
    out.append(std::move(entry));
    for (const auto& sub : view.subviews()) describe(*sub, window, depth + 1, out);
}

// Skips hidden subtrees, so layout waiting there does not hold up idleness. Transparent views do
// count here, although the description omits them.
bool layoutPending(const View& view) {
    if (view.isHidden()) return false;
    if (view.needsLayout()) return true;
    for (const auto& sub : view.subviews())
        if (layoutPending(*sub)) return true;
    return false;
}

}  // namespace

std::string ViewInspector::describeWindows() {
    Value windows = Value::array();
    for (Window* window : Window::allWindows()) {
        if (window->isHidden()) continue;
        Value views = Value::array();
        for (const auto& sub : window->subviews()) describe(*sub, *window, 0, views);
        windows.append(Value::dictionary({{"key", Value(window->isKeyWindow())},
                                          {"frame", rectValue(window->frame())},
                                          {"views", std::move(views)}}));
    }
    return foundation::json::write(
        Value::dictionary({{"idle", Value(isIdle())}, {"windows", std::move(windows)}}));
}

namespace {
struct InputTaken {
    double buttonReleases = 0, keyPresses = 0, wheelSteps = 0;
};
// The counts run from program start and are not reset by reading, so a caller compares two
// readings: 3 releases before and 4 after means one more was taken.
InputTaken& inputTakenCounts() {
    static InputTaken counts;  // main run loop only
    return counts;
}
}  // namespace

void ViewInspector::noteInput(Input kind) {
    auto& c = inputTakenCounts();
    switch (kind) {
        case Input::ButtonRelease:
            ++c.buttonReleases;
            break;
        case Input::KeyPress:
            ++c.keyPresses;
            break;
        case Input::WheelStep:
            ++c.wheelSteps;
            break;
    }
}

std::string ViewInspector::inputTaken() {
    const auto& c = inputTakenCounts();
    return foundation::json::write(Value::dictionary({{"buttonReleases", Value(c.buttonReleases)},
                                                      {"keyPresses", Value(c.keyPresses)},
                                                      {"wheelSteps", Value(c.wheelSteps)}}));
}

bool ViewInspector::isIdle() {
    // The two global checks come first and spare the walk over the view trees while something is
    // moving.
    if (hasRunningAnimations() || scrollViewsInMotion()) return false;
    for (Window* window : Window::allWindows())
        if (layoutPending(*window)) return false;
    return true;
}

}  // namespace ui
