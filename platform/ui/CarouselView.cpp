/*
 * Shows item views in a row or on a ring around offset_, a fractional position counted in items:
 * 2.5 is halfway between items 2 and 3. Drags, animation ticks and direct jumps go through
 * setOffset, which clamps the position, loads the views near it and reports a new current index;
 * layoutSubviews then places the loaded views by their distance from offset_. An animation is held
 * as from_, to_, startTime_ and duration_, and tick works out the position from the clock, so late
 * ticks don't change where it ends. Options are asked of the delegate at each use, so wrapping and
 * item width can change between calls.
 */
#include "ui/CarouselView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/PanGestureRecognizer.h"
#include "ui/TapGestureRecognizer.h"

namespace ui {

using S = GestureRecognizerState;

namespace {
constexpr double kCarouselViewFrameInterval = 1.0 / 60;
// Distance of the eye from the ring's front: how much smaller the sides get.
constexpr double kPerspective = 500;
double carouselClockNow() { return foundation::Clock::current().monotonic(); }
}  // namespace

CarouselView::CarouselView(const Rect& frame) : View(frame) {
    contentView_ = View::create(bounds());
    contentView_->setUserInteractionEnabled(false);
    addSubview(contentView_);
    std::weak_ptr<Responder> weak = weak_from_this();
    pan_ = PanGestureRecognizer::create([this](GestureRecognizer&) { panned(); });
    tap_ = TapGestureRecognizer::create([this](GestureRecognizer&) { tapped(); });
    addGestureRecognizer(pan_);
    addGestureRecognizer(tap_);
}

CarouselView::~CarouselView() { stopMotion(); }

void CarouselView::setDataSource(CarouselViewDataSource* dataSource) {
    dataSource_ = dataSource;
    reloadData();
}

void CarouselView::setDelegate(CarouselViewDelegate* delegate) {
    delegate_ = delegate;
    setNeedsLayout();
}

void CarouselView::setType(CarouselType type) {
    if (type_ == type) return;
    type_ = type;
    setNeedsLayout();
}

double CarouselView::defaultValue(CarouselOption option) const {
    switch (option) {
        // The defaults depend on the type, the item count and the item size, so they are worked
        // out at each call and not stored.
        case CarouselOption::Wrap:
            return type_ == CarouselType::Rotary ? 1 : 0;
        case CarouselOption::VisibleItems: {
            double w = itemWidth();
            if (type_ == CarouselType::Rotary) return std::min<double>(double(count_), 5);
            // Two more than fill the width, so that partly shown items at both edges have views:
            // 320 points with items of 100 give 4 + 2 = 6.
            return w > 0 ? std::ceil(bounds().width() / w) + 2 : 1;
        }
        case CarouselOption::Radius: {
            // The ring on which neighbouring items are one item width apart.
            double n = std::max<double>(double(count_), 3);
            // Neighbours are a chord of one item width: six items of 100 give 50 / sin(30°) = 100.
            // With n held at 3 or more, a single item doesn't divide by sin(pi), which is
            // practically zero.
            return itemWidth() / 2 / std::sin(std::numbers::pi / n);
        }
        case CarouselOption::Spacing:
            return 1;
        case CarouselOption::FadeMin:
            return -INFINITY;
        case CarouselOption::FadeMax:
            return INFINITY;
        case CarouselOption::FadeRange:
            return 1;
        case CarouselOption::FadeMinAlpha:
            return 0;
    }
    return 0;
}

// The delegate is handed the default and may return it unchanged, so it needs to answer just the
// options it cares about.
double CarouselView::valueForOption(CarouselOption option) const {
    double value = defaultValue(option);
    if (auto* d = delegate_.get())
        value = d->valueForOption(const_cast<CarouselView&>(*this), option, value);
    return value;
}

double CarouselView::itemWidth() const {
    double spacing = 1;
    if (auto* d = delegate_.get())
        spacing = d->valueForOption(const_cast<CarouselView&>(*this), CarouselOption::Spacing, 1);
    return itemSize_.width * spacing;
}

// A single item doesn't wrap, whatever the delegate answers, as it would be its own neighbour.
bool CarouselView::wraps() const { return count_ > 1 && valueForOption(CarouselOption::Wrap) != 0; }

long CarouselView::clampIndex(long index) const {
    if (count_ == 0) return -1;
    // C++ keeps the sign of the left operand in %, hence the second step: with 5 items, -1 gives
    // -1, then 4.
    if (wraps()) return ((index % count_) + count_) % count_;
    return std::clamp(index, 0L, count_ - 1);
}

double CarouselView::clampOffset(double offset) const {
    if (count_ == 0) return 0;
    // A wrapping offset may run past the ends, so that a move from the last item to the first goes
    // forward; tick folds it back once the motion is over.
    if (wraps()) return offset;
    return std::clamp(offset, 0.0, double(count_ - 1));
}

long CarouselView::currentItemIndex() const {
    // Rounds to the nearest item and then wraps: with 5 items that wrap, 4.6 rounds to 5 and gives
    // index 0.
    return count_ == 0 ? -1 : clampIndex(std::lround(offset_));
}

double CarouselView::relativeOffset(long index) const {
    double d = double(index) - offset_;
    // std::remainder gives the distance to the nearest multiple, at most half the count either
    // way: with 5 items and offset 4, item 0 is at -4, which becomes 1, one step ahead.
    if (wraps()) d = std::remainder(d, double(count_));
    return d;
}

void CarouselView::setOffset(double offset) {
    offset_ = clampOffset(offset);
    setNeedsLayout();
    loadVisibleItems();
    long index = currentItemIndex();
    if (index != reportedIndex_) {
        // Recorded before the delegate is called, so that a delegate that moves the carousel from
        // inside the call doesn't get the same index reported twice.
        reportedIndex_ = index;
        if (auto* d = delegate_.get()) d->carouselCurrentItemIndexDidChange(*this);
    }
}

void CarouselView::setCurrentItemIndex(long index) {
    // A jump ends a running animation without carouselDidEndScrollingAnimation being called; only
    // tick sends that.
    stopMotion();
    if (count_ == 0) return;
    setOffset(double(clampIndex(index)));
}

void CarouselView::reloadData() {
    stopMotion();
    for (auto& [i, v] : items_) v->removeFromSuperview();
    items_.clear();
    // A reload may come with another item size: views are built anew.
    pool_.clear();
    // An empty size makes loadVisibleItems measure again from the first view it gets.
    itemSize_ = {};
    auto* ds = dataSource_.get();
    count_ = ds ? std::max(0L, ds->numberOfItemsInCarousel(*this)) : 0;
    // The old position is kept as far as the new count allows. From offset 7 with 5 items left, a
    // linear carousel goes to 4 and a wrapping one to 2. The second fmod brings negative offsets
    // into range.
    if (count_ > 0 && !wraps())
        offset_ = std::clamp(offset_, 0.0, double(count_ - 1));
    else if (count_ > 0)
        offset_ = std::fmod(std::fmod(offset_, double(count_)) + count_, double(count_));
    else
        offset_ = 0;
    setOffset(std::round(offset_));
    layoutIfNeeded();
}

void CarouselView::reloadItemAtIndex(long index) {
    auto it = items_.find(index);
    auto* ds = dataSource_.get();
    // An item without a loaded view needs nothing here: its view is requested when it comes near
    // the centre.
    if (it == items_.end() || !ds) return;
    View::Ptr old = it->second;
    View::Ptr fresh = ds->viewForItemAtIndex(*this, index, old);
    // The data source may have updated the old view in place and returned it; then the view
    // hierarchy stays as it is.
    if (fresh != old) {
        old->removeFromSuperview();
        if (fresh) contentView_->addSubview(fresh);
    }
    if (fresh)
        it->second = fresh;
    else
        items_.erase(it);
    setNeedsLayout();
}

void CarouselView::loadVisibleItems() {
    auto* ds = dataSource_.get();
    if (!ds || count_ == 0) return;
    if (itemSize_.width <= 0) {
        // The first view gives the item size.
        long first = currentItemIndex();
        View::Ptr v = ds->viewForItemAtIndex(*this, first, nullptr);
        if (!v) return;
        itemSize_ = v->bounds().size;
        // A first view without a width makes items square, as wide as the carousel is high.
        if (itemSize_.width <= 0) itemSize_ = {bounds().height(), bounds().height()};
        items_[first] = v;
        contentView_->addSubview(v);
    }
    // At least one view and no more than there are items, whatever the delegate answers.
    long visible =
        std::clamp<long>(std::lround(valueForOption(CarouselOption::VisibleItems)), 1, count_);
    // The `visible` indexes nearest to the centre.
    std::vector<std::pair<double, long>> candidates;
    long centre = std::lround(offset_);
    // Going `visible` steps both ways covers enough candidates even at an end, where one side has
    // none. When wrapping, a small carousel meets the same index several times; the search in
    // `wanted` drops the repeats.
    for (long k = -visible; k <= visible; ++k) {
        long i = centre + k;
        if (wraps())
            i = clampIndex(i);
        else if (i < 0 || i >= count_)
            continue;
        candidates.push_back({std::abs(relativeOffset(i)), i});
    }
    // Sorted by distance, then by index: at offset 4 with three visible, the order is 4, 3, 5.
    std::sort(candidates.begin(), candidates.end());
    std::vector<long> wanted;
    for (auto& [d, i] : candidates)
        if (std::find(wanted.begin(), wanted.end(), i) == wanted.end() &&
            long(wanted.size()) < visible)
            wanted.push_back(i);
    // Views that are no longer wanted go to the pool before new ones are requested, so the loop
    // below can offer them for reuse in the same pass.
    for (auto it = items_.begin(); it != items_.end();) {
        if (std::find(wanted.begin(), wanted.end(), it->first) == wanted.end()) {
            it->second->removeFromSuperview();
            pool_.push_back(it->second);
            it = items_.erase(it);
        } else {
            ++it;
        }
    }
    for (long i : wanted) {
        if (items_.count(i)) continue;
        View::Ptr reuse;
        if (!pool_.empty()) {
            reuse = pool_.back();
            pool_.pop_back();
        }
        View::Ptr v = ds->viewForItemAtIndex(*this, i, reuse);
        // The item is left without a view and is asked for again on the next pass.
        if (!v) continue;
        items_[i] = v;
        contentView_->addSubview(v);
    }
}

void CarouselView::place(View& item, double rel) const {
    double w = itemWidth();
    AffineTransform t;
    double depthScale = 1;
    if (type_ == CarouselType::Rotary && w > 0) {
        // A radius under half an item width would put the asin argument above 1, so it is raised
        // to w / 2.
        double r = std::max(valueForOption(CarouselOption::Radius), w / 2);
        // The angle between neighbours is the one whose chord is one item width: w = 100 and r =
        // 100 give 2 * asin(0.5), which is 60 degrees.
        double step = 2 * std::asin(std::min(1.0, w / (2 * r)));
        // Half a turn is the back of the ring; items further off stay there and don't come round
        // to the front again.
        double angle = std::clamp(rel * step, -std::numbers::pi, std::numbers::pi);
        double depth = r * (1 - std::cos(angle));
        // In the same example the first neighbour lies 100 * (1 - cos 60°) = 50 behind the front
        // and is drawn at 500 / 550, about 0.91 of its size. The sideways shift shrinks by the
        // same factor.
        depthScale = kPerspective / (kPerspective + depth);
        t = AffineTransform::scale(depthScale, depthScale)
                .concat(AffineTransform::translation(r * std::sin(angle) * depthScale, 0));
    } else {
        t = AffineTransform::translation(rel * w, 0);
    }
    Rect b = bounds();
    // All items share one centre; the transform alone moves them apart.
    item.setCenter({b.width() / 2, b.height() / 2});
    item.setTransform(t);
    double fadeMin = valueForOption(CarouselOption::FadeMin);
    double fadeMax = valueForOption(CarouselOption::FadeMax);
    // Kept above zero because it is a divisor below.
    double range = std::max(valueForOption(CarouselOption::FadeRange), 1e-6);
    double minAlpha = valueForOption(CarouselOption::FadeMinAlpha);
    double factor = 1;
    // With the default infinite limits neither test holds and items stay opaque. With FadeMax 1, a
    // range of 1 and a minimum alpha of 0.2, an item at 1.5 gets factor 0.5 and alpha 0.2 + 0.8 *
    // 0.5 = 0.6.
    if (rel < fadeMin) factor = 1 - std::min(1.0, (fadeMin - rel) / range);
    if (rel > fadeMax) factor = 1 - std::min(1.0, (rel - fadeMax) / range);
    item.setAlpha(minAlpha + (1 - minAlpha) * factor);
}

void CarouselView::layoutSubviews() {
    View::layoutSubviews();
    contentView_->setFrame(bounds());
    loadVisibleItems();
    // Front items are drawn last (and hit first).
    std::vector<std::pair<double, View*>> order;
    for (auto& [i, v] : items_) {
        double rel = relativeOffset(i);
        place(*v, rel);
        order.push_back({-std::abs(rel), v.get()});
    }
    std::stable_sort(order.begin(), order.end(),
                     [](auto& a, auto& b) { return a.first < b.first; });
    // Goes from the farthest to the nearest, each raised above those before it, so the centre item
    // ends on top.
    for (auto& [d, v] : order) contentView_->bringSubviewToFront(v);
}

View* CarouselView::itemViewAtIndex(long index) const {
    auto it = items_.find(index);
    return it == items_.end() ? nullptr : it->second.get();
}

std::vector<long> CarouselView::indexesForVisibleItems() const {
    std::vector<long> out;
    for (auto& [i, v] : items_) out.push_back(i);
    return out;
}

std::vector<View*> CarouselView::visibleItemViews() const {
    std::vector<View*> out;
    for (auto& [i, v] : items_) out.push_back(v.get());
    return out;
}

long CarouselView::indexOfItemViewOrSubview(const View* view) const {
    // Climbs from the given view towards the root until it meets an item view.
    for (; view; view = view->superview())
        for (auto& [i, v] : items_)
            if (v.get() == view) return i;
    return -1;
}

// --- motion ---

void CarouselView::scrollByNumberOfItems(long items, double duration) {
    if (count_ == 0) return;
    // During an animation the step counts from its target, so quick calls add up: two steps of 1
    // from item 2 end at 4.
    double target = std::round(animating_ ? to_ : offset_) + double(items);
    animateTo(clampOffset(target), duration);
}

// With 5 wrapping items and offset 4, going to item 0 animates to 5, one step forward, and not
// back through all the others.
void CarouselView::scrollToItemAtIndex(long index, double duration) {
    if (count_ == 0) return;
    index = clampIndex(index);
    // The shortest way round when the ends meet.
    animateTo(clampOffset(offset_ + relativeOffset(index)), duration);
}

void CarouselView::scrollToItemAtIndex(long index, bool animated) {
    if (animated)
        scrollToItemAtIndex(index, kSettleDuration);
    else
        setCurrentItemIndex(index);
}

void CarouselView::animateTo(double target, double duration) {
    stopMotion();
    from_ = offset_;
    to_ = target;
    startTime_ = carouselClockNow();
    duration_ = std::max(duration, 0.0);
    animating_ = true;
    // Without a duration the move is finished inside this call, including the delegate's end
    // message, and no timer is needed.
    if (duration_ == 0) {
        tick();
        return;
    }
    startTimer();
}

void CarouselView::startTimer() {
    // While the window is out of sight the animation stays pending with animating_ set;
    // windowVisibilityDidChange starts the timer later.
    if (timer_ || !animating_ || isWindowOutOfSight()) return;
    // The timer holds the view weakly, so a running animation doesn't keep the carousel alive.
    std::weak_ptr<Responder> weak = weak_from_this();
    timer_ = foundation::Timer::scheduledTimer(kCarouselViewFrameInterval, true, [weak](auto&) {
        if (auto self = weak.lock()) static_cast<CarouselView*>(self.get())->tick();
    });
}

void CarouselView::didMoveToWindow() {
    View::didMoveToWindow();
    windowVisibilityDidChange();
}

// A scroll stops while nothing of it can be seen and goes on from where it was on show.
void CarouselView::windowVisibilityDidChange() {
    if (isWindowOutOfSight()) {
        if (timer_) timer_->invalidate();
        timer_.reset();
        // Keeps the first moment of a hidden spell, should the visibility change again before the
        // view is shown.
        if (hiddenAt_ < 0) hiddenAt_ = carouselClockNow();
        return;
    }
    // Hidden time is taken out of the animation: started at 8, hidden at 10 and shown at 15, it
    // gets start 13 and has still used 2 seconds. One started while hidden, at 12, gets 15 and
    // begins from scratch.
    if (hiddenAt_ >= 0) startTime_ += carouselClockNow() - std::max(hiddenAt_, startTime_);
    hiddenAt_ = -1;
    startTimer();
}

void CarouselView::tick() {
    double f = duration_ > 0 ? std::min(1.0, (carouselClockNow() - startTime_) / duration_) : 1;
    double eased = TimingFunction::easeInEaseOut().evaluate(f);
    setOffset(from_ + (to_ - from_) * eased);
    if (f < 1) return;
    // Stopped before the delegate hears of the end, so isScrolling is false by then and a new
    // scroll begun in that call is kept.
    stopMotion();
    if (wraps()) {
        // Brings the offset back into 0 to count: 5 of 5 becomes 0. The same item stays current,
        // so nothing is reported.
        offset_ = std::fmod(std::fmod(offset_, double(count_)) + count_, double(count_));
        setNeedsLayout();
    }
    if (auto* d = delegate_.get()) d->carouselDidEndScrollingAnimation(*this);
}

void CarouselView::stopMotion() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    animating_ = false;
}

void CarouselView::panned() {
    double w = itemWidth();
    switch (pan_->state()) {
        case S::Began:
            // Returning here leaves dragging_ false, and the later states of this gesture are then
            // ignored.
            if (!scrollEnabled_ || count_ < 2 || w <= 0) return;
            stopMotion();
            dragging_ = true;
            dragStartOffset_ = offset_;
            if (auto* d = delegate_.get()) d->carouselWillBeginDragging(*this);
            break;
        case S::Changed:
            if (!dragging_) return;
            // Measured from the start of the drag and not added up step by step. A finger moving
            // 50 points left over items of 100 adds 0.5; in a carousel without wrapping, setOffset
            // stops it at the ends.
            setOffset(dragStartOffset_ - pan_->translationInView(this).x / w * scrollSpeed_);
            break;
        case S::Ended:
        case S::Cancelled: {
            if (!dragging_) return;
            dragging_ = false;
            if (auto* d = delegate_.get()) d->carouselDidEndDragging(*this, true);
            // A flick carries on for a tenth of a second's worth of its speed.
            double v = pan_->state() == S::Ended ? pan_->velocityInView(this).x : 0;
            // At offset 2.3, a flick of -800 points per second over items of 100 adds 0.8; 3.1
            // settles on item 3.
            double projected = offset_ - v / w * scrollSpeed_ / 10;
            double target = clampOffset(std::round(projected));
            double distance = std::abs(target - offset_);
            // Longer ways take longer, within limits: 0.7 items take 0.21 seconds, and two or more
            // take 0.6.
            animateTo(target, std::clamp(kSettleDuration * distance, 0.15, 0.6));
            break;
        }
        default:
            break;
    }
}

void CarouselView::tapped() {
    // The hit test reads the views' frames, so a pending layout has to be done first.
    layoutIfNeeded();
    Point p = tap_->locationInView(this);
    // Front items first.
    std::vector<std::pair<double, long>> order;
    for (auto& [i, v] : items_) order.push_back({std::abs(relativeOffset(i)), i});
    std::sort(order.begin(), order.end());
    for (auto& [d, i] : order) {
        View* v = items_[i].get();
        if (v->isHidden() || v->alpha() < 0.01) continue;
        if (!v->frame().contains(p)) continue;
        if (auto* del = delegate_.get()) del->carouselDidSelectItemAtIndex(*this, i);
        // The delegate may have reloaded the carousel or moved it, so the index is checked again
        // before scrolling to it.
        if (i != currentItemIndex() && scrollEnabled_ && items_.count(i))
            scrollToItemAtIndex(i, kSettleDuration);
        // One tap selects one item: those behind the first hit are not tried.
        return;
    }
}

}  // namespace ui
