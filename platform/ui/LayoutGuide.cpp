#include "ui/LayoutGuide.h"

#include "ui/View.h"
#include "ui/internal/LayoutEngine.h"

namespace ui {

Rect LayoutGuide::layoutFrame() const {
    if (!owningView_) return {};
    LayoutEngine* engine = owningView_->layoutEngine();
    if (engine->isDirty()) engine->update();
    if (!engine->participates(this)) {
        // A guide nothing refers to: the safe area still has a meaningful frame.
        if (owningView_->safeAreaLayoutGuide() == this)
            return owningView_->bounds().inset(owningView_->safeAreaInsets());
        return {};
    }
    Rect r = engine->rootFrame(this);
    Rect o = engine->rootFrame(owningView_);
    return r.offsetBy(-o.origin.x, -o.origin.y);
}

}  // namespace ui
