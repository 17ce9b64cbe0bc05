/*
 * Computes item offsets as a running sum: lengths 30 and 50 from start 10 with spacing 8 give 10
 * and 48.
 */
#include "ui/LeftAlignedChipLayout.h"

namespace ui {

std::vector<double> LeftAlignedChipLayout::arrangeLine(const std::vector<double>& lengths,
                                                       double start, double, double spacing,
                                                       bool) const {
    std::vector<double> out;
    double x = start;
    for (double l : lengths) {
        out.push_back(x);
        x += l + spacing;
    }
    return out;
}

}  // namespace ui
