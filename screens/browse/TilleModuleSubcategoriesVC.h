#pragma once
// The podcast categories as a grid of name tiles, at most three rows: a tile opens the
// category's page, the header the full list of the category's tags. Unlike the tile
// module it shows a partly filled grid.
#include <memory>

#include "lists/TileModuleViewController.h"

namespace tunora {

class TilleModuleSubcategoriesVC : public TileModuleViewController {
public:
    using Ptr = std::shared_ptr<TilleModuleSubcategoriesVC>;
    static constexpr const char* kStoryboard = "Modules";
    static constexpr const char* kScene = "TilleModuleSubcategoriesVC";
    const char* className() const override { return "TilleModuleSubcategoriesVC"; }

    long numberOfItemsInSection(ui::CollectionView&, long section) override;
    void didSelectItemAtIndexPath(ui::CollectionView&, const ui::IndexPath&) override;

protected:
    bool reloadsOnShortListsUpdate() const override { return false; }
};

}  // namespace tunora
