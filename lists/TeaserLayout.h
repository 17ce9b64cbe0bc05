#pragma once
// The flow layout of teaser carousels: a flick comes to rest with an item's left edge at
// the left edge of the visible area.
#include "ui/CollectionViewFlowLayout.h"

namespace tunora {

class TeaserLayout : public ui::CollectionViewFlowLayout {
public:
    ui::Point targetContentOffsetForProposedContentOffset(ui::Point proposed,
                                                          ui::Point velocity) const override;
};

}  // namespace tunora
