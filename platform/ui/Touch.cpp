/*
 * Converts a touch's current and previous window positions into a view's coordinates; a null view
 * gets them unchanged.
 */
#include "ui/Touch.h"

#include "ui/View.h"

namespace ui {

Point Touch::locationInView(const View* v) const {
    return v ? v->convertPointFromView(locationInWindow, nullptr) : locationInWindow;
}

Point Touch::previousLocationInView(const View* v) const {
    return v ? v->convertPointFromView(previousLocationInWindow, nullptr)
             : previousLocationInWindow;
}

}  // namespace ui
