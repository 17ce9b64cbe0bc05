#pragma once
// The flow layout of carousels: a flick comes to rest with an item one spacing from the
// left edge, unless the end of the content is already in view or the owner accepts the
// proposed offset (centred carousels).
#include "ui/CollectionViewFlowLayout.h"

namespace tunora {

class HighlightLayout : public ui::CollectionViewFlowLayout {
public:
    bool acceptProposedContentOffset() const { return acceptProposedContentOffset_; }
    void setAcceptProposedContentOffset(bool accept) { acceptProposedContentOffset_ = accept; }
    ui::Point targetContentOffsetForProposedContentOffset(ui::Point proposed,
                                                          ui::Point velocity) const override;

private:
    bool acceptProposedContentOffset_ = false;
};

}  // namespace tunora
