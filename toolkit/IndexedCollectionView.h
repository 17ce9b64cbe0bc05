#pragma once
// The collection view of a carousel row: it knows which row and section it shows.
#include <memory>
#include <string>

#include "ui/CollectionView.h"
#include "ui/IndexPath.h"

namespace tunora {

class IndexedCollectionView : public ui::CollectionView {
public:
    using ui::CollectionView::CollectionView;
    const char* className() const override { return "IndexedCollectionView"; }

    std::shared_ptr<ui::IndexPath> indexPath;
    long section = 0;
    std::string rowType;
    bool isLocalSection = false;
    bool isRecentSection = false;
    bool isSponsoredSection = false;
};

}  // namespace tunora
