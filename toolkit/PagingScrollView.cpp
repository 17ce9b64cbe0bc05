/*
 * Makes this view's gestures wait for recognizers attached to a table, which a runtime type check
 * finds.
 */
#include "toolkit/PagingScrollView.h"

#include "ui/GestureRecognizer.h"
#include "ui/TableView.h"

namespace tunora {

bool PagingScrollView::gestureRecognizerShouldRequireFailureOfGestureRecognizer(
    ui::GestureRecognizer&, ui::GestureRecognizer& other) {
    return dynamic_cast<ui::TableView*>(other.view()) != nullptr;
}

}  // namespace tunora
