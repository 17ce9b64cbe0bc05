#pragma once
// A table row holding one horizontally scrolling collection of items; it can follow the
// player and reload its items when the playing station or a play state changes.
#include <memory>

#include "foundation/NotificationCenter.h"
#include "ui/TableViewCell.h"

namespace tunora {

class IndexedCollectionView;
class HighlightLayout;

class CarouselRow : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "CarouselRow";
    CarouselRow(ui::TableViewCellStyle style, const std::string& identifier);
    ~CarouselRow() override;
    const char* className() const override { return "CarouselRow"; }

    IndexedCollectionView& collectionView() const { return *collectionView_; }
    HighlightLayout& layout() const { return *layout_; }
    // Registers the two player observers once per row, however often it is reused.
    void updateOnPlayChanges();
    const foundation::NotificationCenter::ObserverToken& stationChangedObserver() const {
        return stationChangedObserver_;
    }
    const foundation::NotificationCenter::ObserverToken& stationPlayObserver() const {
        return stationPlayObserver_;
    }
    void layoutSubviews() override;

private:
    std::shared_ptr<IndexedCollectionView> collectionView_;
    std::shared_ptr<HighlightLayout> layout_;
    foundation::NotificationCenter::ObserverToken stationChangedObserver_, stationPlayObserver_;
    std::shared_ptr<const char> lifetime_ = std::make_shared<const char>(0);
};

}  // namespace tunora
