#pragma once
// Where one cell or supplementary view of a collection goes.
#include <string>

#include "ui/Geometry.h"
#include "ui/IndexPath.h"

namespace ui {

enum class CollectionElementCategory { Cell, SupplementaryView };

inline const std::string CollectionElementKindSectionHeader = "header";
inline const std::string CollectionElementKindSectionFooter = "footer";

struct CollectionViewLayoutAttributes {
    IndexPath indexPath;
    Rect frame;
    CollectionElementCategory category = CollectionElementCategory::Cell;
    std::string elementKind;  // supplementary views only
    double alpha = 1;
    long zIndex = 0;
    bool hidden = false;
};

}  // namespace ui
