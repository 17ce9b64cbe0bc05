/*
 * Fills a table row with a sideways scrolling collection view and registers the three kinds of
 * cell it can show. The row supplies no items itself; its owner reaches the collection view
 * through the accessor. After updateOnPlayChanges the row also listens for station and play state
 * notifications, and each one reloads the whole collection until the destructor removes the
 * observers.
 */
#include "lists/CarouselRow.h"

#include "lists/HighlightLayout.h"
#include "lists/LoadingCarousselCell.h"
#include "lists/LocationCVC.h"
#include "lists/StationCarouselCell.h"
#include "toolkit/IndexedCollectionView.h"
#include "toolkit/UIColorRadio.h"

namespace tunora {

namespace {
constexpr const char* kStationChanged = "StationChanged";
constexpr const char* kPlayStatusChanged = "PlayStatusChanged";
}  // namespace

CarouselRow::CarouselRow(ui::TableViewCellStyle style, const std::string& identifier)
    : ui::TableViewCell(style, identifier) {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    layout_ = std::make_shared<HighlightLayout>();
    layout_->setScrollDirection(ui::CollectionViewScrollDirection::Horizontal);
    // The size is only a starting value; layoutSubviews replaces it with the content view's
    // bounds.
    collectionView_ = std::make_shared<IndexedCollectionView>(ui::Rect{0, 0, 390, 157}, layout_);
    collectionView_->setShowsHorizontalScrollIndicator(false);
    // Scrolls sideways only: a bar above or below the row must not shift its cards down or up
    // (the inset would follow the row's place on the screen as the page scrolls).
    collectionView_->setContentInsetAdjustmentBehavior(
        ui::ScrollViewContentInsetAdjustmentBehavior::ScrollableAxes);
    collectionView_->setBackgroundColor(UIColorRadio::grey0Color());
    collectionView_->registerCell(StationCarouselCell::kIdentifier, [](const std::string& id) {
        return std::make_shared<StationCarouselCell>(id);
    });
    collectionView_->registerCell(LoadingCarousselCell::kIdentifier, [](const std::string& id) {
        return std::make_shared<LoadingCarousselCell>(id);
    });
    collectionView_->registerCell(LocationCVC::kIdentifier, [](const std::string& id) {
        return std::make_shared<LocationCVC>(id);
    });
    contentView()->addSubview(collectionView_);
}

CarouselRow::~CarouselRow() {
    // Either token may be empty, as a row that never called updateOnPlayChanges has no observers.
    auto& center = foundation::NotificationCenter::defaultCenter();
    if (stationChangedObserver_) center.removeObserver(stationChangedObserver_);
    if (stationPlayObserver_) center.removeObserver(stationPlayObserver_);
}

void CarouselRow::updateOnPlayChanges() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    // A reload queued for the main queue may still run after the row is gone, so it checks this
    // before touching any member. The pointer must be weak: a shared copy held by the closure
    // would keep lifetime_ alive, and the check would never fire.
    std::weak_ptr<const char> alive = lifetime_;
    auto reload = [this, alive](const foundation::Notification&) {
        if (alive.expired()) return;
        collectionView_->reloadData();
    };
    // Each token guards its own registration, so a repeated call adds no second observer.
    if (!stationChangedObserver_)
        stationChangedObserver_ = center.addObserver(
            kStationChanged, nullptr, foundation::NotificationCenter::Delivery::MainQueue, reload);
    if (!stationPlayObserver_)
        stationPlayObserver_ =
            center.addObserver(kPlayStatusChanged, nullptr,
                               foundation::NotificationCenter::Delivery::MainQueue, reload);
}

void CarouselRow::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    collectionView_->setFrame(contentView()->bounds());
}

}  // namespace tunora
