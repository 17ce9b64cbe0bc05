#pragma once
// A vertical flow whose lines start at the leading inset with exactly the minimum
// spacing between items: chips of different widths read left to right.
#include "ui/CollectionViewFlowLayout.h"

namespace ui {

class LeftAlignedChipLayout : public CollectionViewFlowLayout {
protected:
    std::vector<double> arrangeLine(const std::vector<double>& lengths, double start, double length,
                                    double spacing, bool lastLine) const override;
};

}  // namespace ui
