#pragma once
// A horizontal carousel of item views around a centred ("current") item, in a rotary
// (items on a turning ring, smaller and further back at the sides) or a linear
// arrangement. The data source gives the views (with a view to reuse); a drag moves the
// items and settles on the nearest one; a tap selects an item and brings it to the
// centre. Motion runs on the run loop's clock.
#include <map>
#include <memory>
#include <vector>

#include "ui/DelegateRef.h"
#include "ui/View.h"

namespace foundation {
class Timer;
}

namespace ui {

class CarouselView;
class PanGestureRecognizer;
class TapGestureRecognizer;

enum class CarouselType { Linear, Rotary };

enum class CarouselOption {
    Wrap,          // 1: the ends meet (default: rotary yes, linear no)
    VisibleItems,  // how many item views exist at once
    Radius,        // the rotary ring's radius in points
    Spacing,       // item distance as a multiple of the item width (default 1)
    FadeMin,       // offsets from the centre (in items) between which items are opaque
    FadeMax,
    FadeRange,     // items fade over this many items beyond FadeMin/FadeMax (default 1)
    FadeMinAlpha,  // the alpha faded items reach (default 0)
};

class CarouselViewDataSource : public DelegateBase {
public:
    virtual ~CarouselViewDataSource() = default;
    virtual long numberOfItemsInCarousel(CarouselView&) = 0;
    // `reusing` is a view that left the carousel (null when none): return it updated or
    // a new one.
    virtual View::Ptr viewForItemAtIndex(CarouselView&, long index, View::Ptr reusing) = 0;
};

class CarouselViewDelegate : public DelegateBase {
public:
    virtual ~CarouselViewDelegate() = default;
    virtual double valueForOption(CarouselView&, CarouselOption, double value) { return value; }
    virtual void carouselCurrentItemIndexDidChange(CarouselView&) {}
    virtual void carouselWillBeginDragging(CarouselView&) {}
    virtual void carouselDidEndDragging(CarouselView&, bool /*willDecelerate*/) {}
    virtual void carouselDidSelectItemAtIndex(CarouselView&, long /*index*/) {}
    // After every settling motion: a scroll by items, the settle after a drag, a tap's
    // move to the centre.
    virtual void carouselDidEndScrollingAnimation(CarouselView&) {}
};

class CarouselView : public View {
public:
    using Ptr = std::shared_ptr<CarouselView>;
    explicit CarouselView(const Rect& frame = {});
    ~CarouselView() override;
    const char* className() const override { return "CarouselView"; }

    CarouselViewDataSource* dataSource() const { return dataSource_.get(); }
    void setDataSource(CarouselViewDataSource* dataSource);
    CarouselViewDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(CarouselViewDelegate* delegate);

    CarouselType type() const { return type_; }
    void setType(CarouselType type);
    long numberOfItems() const { return count_; }
    // -1 while empty.
    long currentItemIndex() const;
    void setCurrentItemIndex(long index);
    // The position in items (fractional while moving).
    double scrollOffset() const { return offset_; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    // How far a drag moves the items, relative to the finger (default 1).
    double scrollSpeed() const { return scrollSpeed_; }
    void setScrollSpeed(double speed) { scrollSpeed_ = speed; }
    bool isDragging() const { return dragging_; }
    bool isScrolling() const { return animating_; }

    void scrollByNumberOfItems(long items, double duration);
    void scrollToItemAtIndex(long index, double duration);
    void scrollToItemAtIndex(long index, bool animated);
    // Asks the data source again; item views go to the reuse pool first.
    void reloadData();
    void reloadItemAtIndex(long index);

    View* itemViewAtIndex(long index) const;
    std::vector<long> indexesForVisibleItems() const;
    std::vector<View*> visibleItemViews() const;
    // The index shown by a view (or a subview of one), -1 for none.
    long indexOfItemViewOrSubview(const View* view) const;
    // The option as the delegate answers it.
    double valueForOption(CarouselOption option) const;
    // The width one item takes (its view's width times the spacing).
    double itemWidth() const;

    void layoutSubviews() override;
    void didMoveToWindow() override;
    void windowVisibilityDidChange() override;

    static constexpr double kSettleDuration = 0.3;

private:
    double defaultValue(CarouselOption option) const;
    bool wraps() const;
    long clampIndex(long index) const;
    double clampOffset(double offset) const;
    // The offset from the centre of item `index`, shortest way round when wrapping.
    double relativeOffset(long index) const;
    void loadVisibleItems();
    void place(View& item, double relative) const;
    void setOffset(double offset);
    void animateTo(double target, double duration);
    void tick();
    void stopMotion();
    void panned();
    void tapped();

    DelegateRef<CarouselViewDataSource> dataSource_;
    DelegateRef<CarouselViewDelegate> delegate_;
    CarouselType type_ = CarouselType::Linear;
    long count_ = 0;
    double offset_ = 0;
    long reportedIndex_ = -1;
    bool scrollEnabled_ = true;
    double scrollSpeed_ = 1;
    std::map<long, View::Ptr> items_;
    std::vector<View::Ptr> pool_;
    View::Ptr contentView_;
    Size itemSize_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<TapGestureRecognizer> tap_;
    bool dragging_ = false;
    double dragStartOffset_ = 0;
    bool animating_ = false;
    double from_ = 0, to_ = 0, startTime_ = 0, duration_ = 0;
    double hiddenAt_ = -1;  // when the window went out of sight; -1 while it is shown
    void startTimer();
    std::shared_ptr<foundation::Timer> timer_;
};

}  // namespace ui
