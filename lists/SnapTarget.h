#pragma once
// The item nearest to a wanted left edge among those of a layout in a rectangle; shared by
// the carousel layouts.
#include <optional>

#include "ui/CollectionViewFlowLayout.h"

namespace tunora::snap {

// The difference (item left edge − `edge`) of smallest magnitude among the items in the
// rectangle (x, 0, bounds width, bounds height); the first one wins a tie. None without items.
std::optional<double> nearestDifference(const ui::CollectionViewFlowLayout& layout, double x,
                                        double edge);

}  // namespace tunora::snap
