/*
 * Copies frame, alpha and hidden flag from layout attributes onto the view.
 */
#include "ui/CollectionReusableView.h"

namespace ui {

void CollectionReusableView::applyLayoutAttributes(const CollectionViewLayoutAttributes& a) {
    setFrame(a.frame);
    setAlpha(a.alpha);
    setHidden(a.hidden);
}

}  // namespace ui
