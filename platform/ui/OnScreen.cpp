#include "ui/OnScreen.h"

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
        if (const View* up = v->superview()) visible = v->convertRectToView(visible, up);
    }
    return true;
}

}  // namespace ui
