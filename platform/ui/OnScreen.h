#pragma once
// Whether any of a view can be seen now: in a window that is not minimised, neither it nor
// an ancestor hidden or transparent, and some of it inside every clipping ancestor (a page
// scrolled out of its scroll view cannot be seen). Timers that only move what is seen ask
// this before they do work nobody would see.
#include <functional>
#include <memory>

namespace ui {

class Responder;
class View;

bool isOnScreen(const View& view);

// Tells when whether a view can be seen changes, so that work which only moves what is
// seen (a progress filling, a carousel stepping by itself) stops while nobody can see it
// instead of waking the program. Looked at after each update pass and each drawn frame of
// a window and when a window is minimised or restored; `changed` runs on the main thread,
// never inside the constructor. A view that goes away counts as out of sight.
class OnScreenWatch {
public:
    OnScreenWatch(const View& view, std::function<void(bool onScreen)> changed);
    ~OnScreenWatch();
    OnScreenWatch(const OnScreenWatch&) = delete;
    OnScreenWatch& operator=(const OnScreenWatch&) = delete;

    // As last looked at.
    bool onScreen() const { return shown_; }
    // Looks now without calling back: work started or held by this answer hears the next
    // change from it.
    bool lookNow();
    // Looks at every watch now (a window's update pass and frame do it).
    static void checkAll();

private:
    void check();
    std::weak_ptr<Responder> view_;
    std::function<void(bool)> changed_;
    bool shown_;
};

}  // namespace ui
