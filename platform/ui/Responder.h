#pragma once
// The responder chain: touches, scrolling, text input and the first responder.
#include <memory>
#include <string_view>
#include <vector>

namespace ui {

struct Touch;
struct Event;
struct KeyPress;

enum class EventSubtype { None, MotionShake };

class Responder : public std::enable_shared_from_this<Responder> {
public:
    virtual ~Responder();

    virtual Responder* nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;

    // Unhandled calls go up the chain.
    virtual void touchesBegan(const std::vector<Touch*>& touches, const Event& event);
    virtual void touchesMoved(const std::vector<Touch*>& touches, const Event& event);
    virtual void touchesEnded(const std::vector<Touch*>& touches, const Event& event);
    virtual void touchesCancelled(const std::vector<Touch*>& touches, const Event& event);
    // Wheel or trackpad scrolling, in points (positive dy scrolls the content up).
    virtual void scrollWheel(double dx, double dy);
    // Keyboard text for the first responder.
    virtual void insertText(std::string_view text);
    virtual void deleteBackward();
    // A key press (arrows, Return, Escape, Tab...) for this responder alone: true when it
    // used it (the window then offers it to the next responder, then its key handler).
    virtual bool keyPressed(const KeyPress&) { return false; }
    // Motion (a shake of the device, the window's shake on the desktop).
    virtual void motionBegan(EventSubtype subtype);
    virtual void motionEnded(EventSubtype subtype);
    // The accessibility magic tap (a two-finger double tap): true when handled. Goes up
    // the chain until someone handles it.
    virtual bool accessibilityPerformMagicTap();

    // The current first responder, if any.
    static Responder* firstResponder();

protected:
    static void setFirstResponder(Responder* responder);
};

}  // namespace ui
