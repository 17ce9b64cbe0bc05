/*
 * Passes an impact to record() with its style number and clamped intensity.
 */
#include "ui/ImpactFeedbackGenerator.h"

#include <algorithm>

namespace ui {

void ImpactFeedbackGenerator::impactOccurred(double intensity) {
    record("impact", static_cast<int>(style_), std::clamp(intensity, 0.0, 1.0));
}

}  // namespace ui
