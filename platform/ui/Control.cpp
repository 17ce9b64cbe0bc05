/*
 * Turns a touch sequence into control events and runs the actions registered for them. The touch
 * methods use the first touch of the list, update the tracking, inside and highlight state, and
 * only then send events, so actions see the new state. State setters call stateDidChange only on a
 * real change. Actions may alter the target list or drop the control's last owner, so sending
 * works on a copy and holds a reference.
 */
#include "ui/Control.h"

#include <algorithm>

#include "foundation/Clock.h"
#include "ui/Touch.h"

namespace ui {

namespace {
// A touch-down this soon after the last touch-up is a repeat (double tap).
constexpr double kRepeatInterval = 0.35;
}  // namespace

Control::Control(const Rect& frame) : View(frame) {}
Control::~Control() = default;

void Control::addTarget(const void* target, unsigned events, Action action) {
    if (!action || events == 0) return;
    entries_.push_back({target, events, std::move(action)});
}

void Control::removeTarget(const void* target, unsigned events) {
    // Clears bits rather than whole entries: a target registered for 0x41 and removed for 0x40
    // keeps 0x01. An entry goes once no bit is left.
    for (auto& e : entries_)
        if (!target || e.target == target) e.events &= ~events;
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](const Entry& e) { return e.events == 0; }),
                   entries_.end());
}

void Control::sendActionsForControlEvents(unsigned events) {
    // A copy: an action may add or remove targets, or release the control.
    auto self = shared_from_this();
    auto entries = entries_;
    // Goes bit by bit from the lowest, so event order comes before registration order. An action
    // registered for two of the sent events runs twice, each time with a single bit. Since the
    // copy is walked, a target removed by an earlier action still gets its call in this round. The
    // loop ends when the shift pushes the bit out and leaves 0.
    for (unsigned bit = 1; bit != 0; bit <<= 1) {
        if (!(events & bit)) continue;
        for (auto& e : entries)
            if (e.events & bit) e.action(*this, bit);
    }
}

unsigned Control::allControlEvents() const {
    unsigned all = 0;
    for (auto& e : entries_) all |= e.events;
    return all;
}

std::vector<const void*> Control::allTargets() const {
    std::vector<const void*> out;
    // Each target appears once, in order of first registration; a null target is listed too.
    for (auto& e : entries_)
        if (std::find(out.begin(), out.end(), e.target) == out.end()) out.push_back(e.target);
    return out;
}

void Control::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // Written directly instead of through setHighlighted, so that stateDidChange runs once for
    // both changes.
    if (!enabled) highlighted_ = false;
    stateDidChange();
}

void Control::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    stateDidChange();
}

unsigned Control::state() const {
    unsigned s = ControlStateNormal;
    if (highlighted_) s |= ControlStateHighlighted;
    if (!enabled_) s |= ControlStateDisabled;
    if (selected_) s |= ControlStateSelected;
    return s;
}

bool Control::pointInside(Point p, const Event*) const {
    Rect b = bounds();
    Rect area(b.origin.x - hitOutsets_.left, b.origin.y - hitOutsets_.top,
              b.size.width + hitOutsets_.left + hitOutsets_.right,
              b.size.height + hitOutsets_.top + hitOutsets_.bottom);
    return area.contains(p);
}

View* Control::hitTest(Point point, const Event* event) {
    // A disabled control swallows nothing: touches go to what is behind it.
    if (!enabled_) return nullptr;
    return View::hitTest(point, event);
}

bool Control::insideForTracking(Point p) const {
    // A negative inset grows the rectangle: bounds of 100 by 40 accept points from -70 to 170
    // across and -70 to 110 down.
    return bounds().insetBy(-kDragSlop, -kDragSlop).contains(p);
}

bool Control::beginTracking(const Touch&, const Event&) { return true; }
bool Control::continueTracking(const Touch&, const Event&) { return true; }
void Control::endTracking(const Touch*, const Event*) {}
void Control::cancelTracking(const Event*) {}

void Control::touchesBegan(const std::vector<Touch*>& touches, const Event& event) {
    if (!enabled_ || touches.empty()) return;
    const Touch& t = *touches.front();
    touchInside_ = true;
    tracking_ = beginTracking(t, event);
    setHighlighted(true);
    double now = foundation::Clock::current().monotonic();
    unsigned events = ControlEventTouchDown;
    // lastTouchUp_ is -1 until a first touch has ended, so the first touch-down never counts as a
    // repeat. A repeat is sent along with the plain touch-down, which goes first as the lower bit.
    if (lastTouchUp_ >= 0 && now - lastTouchUp_ < kRepeatInterval)
        events |= ControlEventTouchDownRepeat;
    sendActionsForControlEvents(events);
}

void Control::touchesMoved(const std::vector<Touch*>& touches, const Event& event) {
    if (!enabled_ || touches.empty()) return;
    const Touch& t = *touches.front();
    bool wasInside = touchInside_;
    touchInside_ = insideForTracking(t.locationInView(this));
    setHighlighted(touchInside_);
    // Once continueTracking returns false it isn't called again for this touch, but highlighting
    // and drag events go on.
    if (tracking_) tracking_ = continueTracking(t, event);
    unsigned events = touchInside_ ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
    // Crossing the edge adds to the drag event: coming back in sends drag-inside, then drag-enter.
    if (touchInside_ != wasInside)
        events |= touchInside_ ? ControlEventTouchDragEnter : ControlEventTouchDragExit;
    sendActionsForControlEvents(events);
}

void Control::touchesEnded(const std::vector<Touch*>& touches, const Event& event) {
    if (!enabled_ || touches.empty()) return;
    // An action may release the control's last owner (a button that closes its screen).
    const auto keepAlive = weak_from_this().lock();
    const Touch& t = *touches.front();
    touchInside_ = insideForTracking(t.locationInView(this));
    if (tracking_) endTracking(&t, &event);
    tracking_ = false;
    setHighlighted(false);
    lastTouchUp_ = foundation::Clock::current().monotonic();
    // Kept in a local because touchInside_ is reset before the actions run; the choice of event
    // and the hook below still need it.
    bool inside = touchInside_;
    touchInside_ = false;
    sendActionsForControlEvents(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
    if (inside) didTouchUpInside();
}

void Control::touchesCancelled(const std::vector<Touch*>&, const Event& event) {
    // There is no enabled check here, so a control disabled in mid-touch still has its tracking
    // cancelled and its state reset.
    if (tracking_) cancelTracking(&event);
    tracking_ = false;
    touchInside_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEventTouchCancel);
}

}  // namespace ui
