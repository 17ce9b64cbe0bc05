/*
 * Works out whether part of a view can be seen by walking up its ancestors, and keeps a shared
 * list of watches that report when the answer changes. A watch joins the list on construction and
 * leaves it on destruction. checkAll goes through the list, and check calls back only when the new
 * answer differs from the stored one.
 */
#include "ui/OnScreen.h"

#include <algorithm>
#include <vector>

#include "ui/View.h"
#include "ui/Window.h"

namespace ui {

bool isOnScreen(const View& view) {
    if (!view.window() || view.isWindowOutOfSight()) return false;
    Rect visible = view.bounds();
    for (const View* v = &view; v; v = v->superview()) {
        if (v->isHidden() || v->alpha() <= 0.01) return false;
        // The window clips what lies outside it.
        if (v->clipsToBounds() || !v->superview()) visible = visible.intersection(v->bounds());
        if (visible.isEmpty()) return false;
        // The visible part moves into the parent's coordinates before the parent's own bounds cut
        // it.
        if (const View* up = v->superview()) visible = v->convertRectToView(visible, up);
    }
    return true;
}

namespace {
// Main thread only, as views are.
std::vector<OnScreenWatch*>& watches() {
    static std::vector<OnScreenWatch*> all;
    return all;
}
}  // namespace

OnScreenWatch::OnScreenWatch(const View& view, std::function<void(bool)> changed)
    : view_(const_cast<View&>(view).weak_from_this()),
      changed_(std::move(changed)),
      shown_(isOnScreen(view)) {
    watches().push_back(this);
}

OnScreenWatch::~OnScreenWatch() { std::erase(watches(), this); }

bool OnScreenWatch::lookNow() {
    const auto view = view_.lock();
    shown_ = view && isOnScreen(static_cast<const View&>(*view));
    return shown_;
}

void OnScreenWatch::check() {
    const auto view = view_.lock();
    const bool shown = view && isOnScreen(static_cast<const View&>(*view));
    if (shown == shown_) return;
    // Stored before the callback, so a check made from inside it does not report the same change
    // again.
    shown_ = shown;
    if (changed_) changed_(shown);
}

void OnScreenWatch::checkAll() {
    // A copy: a callback may end watches or start new ones.
    const std::vector<OnScreenWatch*> all = watches();
    for (OnScreenWatch* w : all)
        if (std::find(watches().begin(), watches().end(), w) != watches().end()) w->check();
}

}  // namespace ui
