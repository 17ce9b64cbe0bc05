/*
 * Reports a moved selection by handing "selection" and 0 to record().
 */
#include "ui/SelectionFeedbackGenerator.h"

namespace ui {

void SelectionFeedbackGenerator::selectionChanged() { record("selection", 0); }

}  // namespace ui
