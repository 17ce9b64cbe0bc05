/*
 * Picks a swipe button's colour: one set explicitly wins, otherwise the style chooses between two
 * defaults.
 */
#include "ui/ContextualAction.h"

namespace ui {

Color ContextualAction::backgroundColor() const {
    if (background_) return *background_;
    return style_ == ContextualActionStyle::Destructive ? Color::rgb255(255, 59, 48)
                                                        : Color::rgb255(199, 199, 204);
}

}  // namespace ui
