#pragma once
// A view that turns touches into control events and sends them to its targets' actions;
// it has the platform's states (normal, highlighted, disabled, selected).
#include <functional>
#include <memory>
#include <vector>

#include "ui/View.h"

namespace ui {

enum ControlEvents : unsigned {
    ControlEventTouchDown = 1 << 0,
    ControlEventTouchDownRepeat = 1 << 1,
    ControlEventTouchDragInside = 1 << 2,
    ControlEventTouchDragOutside = 1 << 3,
    ControlEventTouchDragEnter = 1 << 4,
    ControlEventTouchDragExit = 1 << 5,
    ControlEventTouchUpInside = 1 << 6,
    ControlEventTouchUpOutside = 1 << 7,
    ControlEventTouchCancel = 1 << 8,
    ControlEventValueChanged = 1 << 12,
    ControlEventPrimaryActionTriggered = 1 << 13,
    ControlEventEditingDidBegin = 1 << 16,
    ControlEventEditingChanged = 1 << 17,
    ControlEventEditingDidEnd = 1 << 18,
    ControlEventEditingDidEndOnExit = 1 << 19,
    ControlEventAllTouchEvents = 0x00000FFF,
    ControlEventAllEditingEvents = 0x000F0000,
    ControlEventAllEvents = 0xFFFFFFFF,
};

// Bits; "normal" is no bit set.
enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1 << 0,
    ControlStateDisabled = 1 << 1,
    ControlStateSelected = 1 << 2,
    ControlStateFocused = 1 << 3,
};

class Control : public View {
public:
    using Ptr = std::shared_ptr<Control>;
    using Action = std::function<void(Control& sender, unsigned event)>;

    explicit Control(const Rect& frame = {});
    ~Control() override;
    const char* className() const override { return "Control"; }

    // `target` identifies the registration for removeTarget (it may be null).
    void addTarget(const void* target, unsigned events, Action action);
    // Removes the target's actions for `events` (null target: every target).
    void removeTarget(const void* target, unsigned events);
    // Runs the actions registered for any of `events`, in the order they were added.
    void sendActionsForControlEvents(unsigned events);
    unsigned allControlEvents() const;
    std::vector<const void*> allTargets() const;

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    unsigned state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    // Extra margin around the bounds that still takes touches (enlarged hit areas).
    EdgeInsets hitTestOutsets() const { return hitOutsets_; }
    void setHitTestOutsets(const EdgeInsets& outsets) { hitOutsets_ = outsets; }
    bool pointInside(Point point, const Event* event = nullptr) const override;
    View* hitTest(Point point, const Event* event = nullptr) override;

    // Tracking hooks (the platform's begin/continue/end/cancel tracking).
    virtual bool beginTracking(const Touch& touch, const Event& event);
    virtual bool continueTracking(const Touch& touch, const Event& event);
    virtual void endTracking(const Touch* touch, const Event* event);
    virtual void cancelTracking(const Event* event);

    void touchesBegan(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesMoved(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesEnded(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesCancelled(const std::vector<Touch*>& touches, const Event& event) override;

    // How far outside the bounds a dragging touch still counts as inside.
    static constexpr double kDragSlop = 70;

protected:
    // A state change the subclass should show.
    virtual void stateDidChange() { setNeedsDisplay(); }
    // After touch-up-inside: buttons send their primary action, switches toggle.
    virtual void didTouchUpInside() {}

private:
    struct Entry {
        const void* target;
        unsigned events;
        Action action;
    };
    bool insideForTracking(Point p) const;
    std::vector<Entry> entries_;
    EdgeInsets hitOutsets_;
    bool enabled_ = true, selected_ = false, highlighted_ = false;
    bool tracking_ = false, touchInside_ = false;
    double lastTouchUp_ = -1;
};

}  // namespace ui
