#pragma once
// A selection that moved (a picker wheel, a segment).
#include "ui/FeedbackGenerator.h"

namespace ui {

class SelectionFeedbackGenerator : public FeedbackGenerator {
public:
    void selectionChanged();
};

}  // namespace ui
