#pragma once
// The root of a view tree on screen: safe-area insets, traits, the key window, touch,
// scroll and text delivery, and the once-per-turn layout pass.
#include <functional>
#include <map>
#include <vector>

#include "ui/Touch.h"
#include "ui/View.h"

namespace ui {

class GestureRecognizer;
class ViewController;

class Window : public View {
public:
    using Ptr = std::shared_ptr<Window>;
    static Ptr create(const Rect& frame) { return std::make_shared<Window>(frame); }
    explicit Window(const Rect& frame);
    ~Window() override;
    const char* className() const override { return "Window"; }

    void makeKeyAndVisible();
    // Who shows a window on the desktop when it is made key and visible (the program's window
    // host); empty for none.
    static void setMadeKeyAndVisibleHandler(std::function<void(Window&)> handler);
    // The controller whose view fills the window; it gets the appearance callbacks.
    const std::shared_ptr<ViewController>& rootViewController() const { return rootVC_; }
    void setRootViewController(std::shared_ptr<ViewController> controller);
    bool isKeyWindow() const;
    static Window* keyWindow();
    // Every window that exists, in the order they were made.
    static const std::vector<Window*>& allWindows();

    void setSafeAreaInsets(const EdgeInsets& insets);
    EdgeInsets windowSafeAreaInsets() const { return safeArea_; }
    const TraitCollection& windowTraitCollection() const { return traits_; }
    // Views, then the controllers from the root (children, presented) hear of a change.
    void setTraitCollection(const TraitCollection& traits);
    // Resizes the window (rotation, a resized desktop window): the controllers get
    // viewWillTransitionToSize first; then the size classes follow the new size (see
    // Screen's thresholds), traitCollectionDidChange once when they change; animations
    // the controllers add run along with the resize.
    void transitionToSize(Size size, double duration = 0);
    double scale() const { return traits_.displayScale; }

    // --- events (window coordinates) ---
    // A touch identified by `id`; Began hit-tests, the rest go to the same view.
    void sendTouch(int id, TouchPhase phase, Point location, double timestamp = 0);
    // Wheel scrolling at a point: goes to the hit view and up the responder chain.
    void sendScroll(Point location, double dx, double dy);
    // Keyboard text: to the first responder.
    void sendText(std::string_view text);
    void sendDeleteBackward();
    // A key press: the first responder and its chain first, then the window's key handler;
    // Backspace and Return nobody took edit the first responder's text. True when used.
    bool sendKey(const KeyPress& press);
    // Keys no responder took (a window driven by keys, such as a car's knob). Returns
    // whether it used the key.
    void setKeyHandler(std::function<bool(const KeyPress&)> handler) {
        keyHandler_ = std::move(handler);
    }
    // A shake: began and ended go to the first responder, else to the root controller's
    // view, and up the chain from there.
    void sendShake();
    // The accessibility magic tap, delivered the same way; true when someone handled it.
    bool sendMagicTap();

    // --- update pass ---
    // Runs layout for the tree; called once per run-loop turn when something changed.
    void updateIfNeeded();
    // Something in the tree changed visually (the host redraws).
    void setNeedsDisplayInWindow();
    bool needsDisplayInWindow() const { return needsDisplay_; }
    void clearNeedsDisplayInWindow() { needsDisplay_ = false; }
    // Called when the window wants a redraw (set by the window host).
    void setDisplayCallback(std::function<void()> cb) { displayCallback_ = std::move(cb); }
    void scheduleUpdatePass();
    // Minimised or hidden (set by the window host); each view hears of a change through
    // windowVisibilityDidChange().
    void setOutOfSight(bool outOfSight);
    bool isOutOfSight() const { return outOfSight_; }

protected:
    bool isWindow() const override { return true; }

private:
    EdgeInsets safeArea_;
    TraitCollection traits_;
    std::map<int, Touch> touches_;
    std::map<int, std::weak_ptr<int>> hitAlive_;
    std::map<int, std::weak_ptr<Responder>> hitRef_;
    // The recognizers each touch reaches, and whether its view's touches were cancelled.
    std::map<int, std::vector<std::shared_ptr<GestureRecognizer>>> gestures_;
    std::map<int, bool> viewTouchCancelled_;
    std::shared_ptr<ViewController> rootVC_;
    bool needsDisplay_ = true;
    bool updateScheduled_ = false;
    bool outOfSight_ = false;
    std::function<void()> displayCallback_;
    std::function<bool(const KeyPress&)> keyHandler_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
