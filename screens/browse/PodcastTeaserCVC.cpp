/*
 * Turns a list of teaser entries or football matches into a self-advancing, wrapping row of cards
 * and tells a header which one is current. updateTeaserData() reads the unpadded list, builds the
 * padded one that the collection view shows, and restarts the step timer. Timer, drag and
 * deceleration callbacks move the row, then map padded rows back to unpadded indexes by identity
 * and announce them. Visibility and app state decide whether a timer runs or only the remaining
 * time is kept. The variant flags must be set before the view loads, because the notification name
 * is chosen there once.
 */
#include "screens/browse/PodcastTeaserCVC.h"

#include <algorithm>

#include "football/BundesligaTeaserCell.h"
#include "football/Match.h"
#include "football/Strapi.h"
#include "foundation/Clock.h"
#include "foundation/NotificationQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "lists/TeaserLayout.h"
#include "screens/browse/BrowseLog.h"
#include "screens/browse/OnboardingCell.h"
#include "screens/browse/PodcastTeaserCards.h"
#include "ui/Application.h"
#include "ui/CollectionView.h"
#include "ui/OnScreen.h"
#include "ui/TransitionCoordinator.h"

namespace tunora {
namespace {

using foundation::Value;

constexpr double kSideInset = 24;
// Used both as the layout's gap and in itemWidth(); the two must agree or the cards no longer fill
// the width.
constexpr double kSpacing = 20;

}  // namespace

PodcastTeaserCVC::PodcastTeaserCVC()
    : ui::CollectionViewController(std::make_shared<TeaserLayout>()) {}

PodcastTeaserCVC::~PodcastTeaserCVC() {
    // Goes first: the callbacks hold a weak pointer to this token and return when it has expired,
    // so none of them touches the object while the rest is torn down.
    alive_.reset();
    controllerDidEnterBackground();
    stopDraggingTimer();
    if (debounceTimer_) debounceTimer_->invalidate();
    // These two are not in vcObserver_, so controllerDidEnterBackground() above has not removed
    // them.
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (const auto& t : {appDidBecomeActiveObserver_, appDidEnterBackgroundObserver_})
        if (t) center.removeObserver(t);
}

std::string PodcastTeaserCVC::teaserDefaultsKey() const {
    if (isBundesliga_) return {};
    return isAdfreeRadios_ ? "AdfreeRadios" : "PodcastTeaser";
}

std::string PodcastTeaserCVC::itemsKey() const { return isAdfreeRadios_ ? "playables" : "items"; }

std::string PodcastTeaserCVC::identityKey() const {
    if (isBundesliga_) return "apiID";
    return isAdfreeRadios_ ? "id" : "playableId";
}

// Gives nil for football and for a stored default that is no dictionary, so callers only have to
// deal with a dictionary or nil.
Value PodcastTeaserCVC::variantDictionary() const {
    if (isBundesliga_) return {};
    const Value v =
        foundation::UserDefaults::standardUserDefaults().objectForKey(teaserDefaultsKey());
    return v.isDictionary() ? v : Value();
}

// The padding copies carry the same identity as their originals; that is what lets a padded row be
// traced back to an unpadded index.
std::optional<std::string> PodcastTeaserCVC::identityOf(const TeaserItem& item) const {
    if (item.match) return item.match->apiID();
    const Value& id = item.value[identityKey()];
    if (!id.isString()) return std::nullopt;
    return std::string(id.string());
}

std::optional<long> PodcastTeaserCVC::indexOfIdentity(
    const std::optional<std::string>& identity) const {
    // Without this check a missing identity would compare equal to the first item that has none
    // either, and a wrong index would come back.
    if (!identity) return std::nullopt;
    // The first match wins, so items that share an identity all map to the lowest index among
    // them.
    for (std::size_t i = 0; i < originalTeaserItems_.size(); ++i)
        if (identityOf(originalTeaserItems_[i]) == identity) return static_cast<long>(i);
    return std::nullopt;
}

std::optional<std::string> PodcastTeaserCVC::identityAtRow(long row) const {
    if (row < 0 || row >= static_cast<long>(teaserItems_.size())) return std::nullopt;
    return identityOf(teaserItems_[static_cast<std::size_t>(row)]);
}

// Football steps every 5 seconds. The other variants take the stored number or numeric string, and
// anything below 1, a missing value included, becomes 3: a stored 0.5 gives 3, a stored 8 stays 8.
double PodcastTeaserCVC::pagingInterval() const {
    if (isBundesliga_) return 5.0;
    const Value& seconds = variantDictionary()["pagingIntervalSeconds"];
    const double interval = seconds.isNumber() || seconds.isString() ? seconds.doubleValue() : 0;
    return interval < 1 ? 3.0 : interval;
}

// Counts the whole card widths that fit, at least one: 800 / 360 gives 2, 390 gives 1, and 300 or
// a view not yet loaded gives 0 and is raised to 1. The same number sets how many copies pad the
// list at either end.
long PodcastTeaserCVC::visibleItemCount() {
    const double width = isViewLoaded() ? collectionView().bounds().width() : 0;
    const long k = static_cast<long>(width / kCardWidth);
    return k == 0 ? 1 : k;
}

// A single card takes the full width. Several share what is left after the inset and the gaps: at
// 800 wide with two cards, (800 - 24 - 20) / 2 = 378. A size from a transition takes precedence
// over the bounds once it is at least 10 wide.
double PodcastTeaserCVC::itemWidth() {
    const double w = transistionedSize_.width >= 10 ? transistionedSize_.width
                                                    : collectionView().bounds().width();
    const long k = visibleItemCount();
    if (k == 1) return w;
    return (w - kSideInset - kSpacing * static_cast<double>(k - 1)) / static_cast<double>(k);
}

// --- lifecycle ---

void PodcastTeaserCVC::viewDidLoad() {
    ui::CollectionViewController::viewDidLoad();
    // Read by announcePosition(), so it has to be set before anything below can announce.
    positionName_ = isBundesliga_ ? kBundesligaTeaserPosition : kTeaserPosition;
    transistionedSize_ = {};
    auto& cv = collectionView();
    cv.setCollectionDelegate(this);
    cv.setBackgroundColor(ui::Color::clear());
    cv.setPagingEnabled(false);
    cv.setShowsHorizontalScrollIndicator(false);
    cv.setShowsVerticalScrollIndicator(false);
    cv.setDecelerationRate(ui::ScrollViewDecelerationRateFast);
    cv.setContentInsetAdjustmentBehavior(ui::ScrollViewContentInsetAdjustmentBehavior::Never);
    cv.setAlwaysBounceHorizontal(true);
    if (auto flow =
            std::dynamic_pointer_cast<ui::CollectionViewFlowLayout>(collectionViewLayout())) {
        flow->setScrollDirection(ui::CollectionViewScrollDirection::Horizontal);
        // With no inset the first row starts at offset 0, which the jump in teaserTimerAction()
        // and the left-end test after a deceleration count on.
        flow->setSectionInset({0, 0, 0, 0});
        flow->setMinimumLineSpacing(kSpacing);
        flow->setMinimumInteritemSpacing(kSpacing);
    }
    cv.registerCell(OnboardingCell::kIdentifier,
                    [](const std::string&) { return std::make_shared<OnboardingCell>(); });
    cv.registerCell(BundesligaTeaserCell::kIdentifier,
                    [](const std::string&) { return std::make_shared<BundesligaTeaserCell>(); });
    std::weak_ptr<const char> watching = alive_;
    // Created before updateTeaserData(), whose timer restart asks this watch whether the carousel
    // can be seen.
    stepWatch_ = std::make_unique<ui::OnScreenWatch>(cv, [this, watching](bool shown) {
        if (watching.expired()) return;
        if (shown)
            resumeSteps();
        else
            pauseSteps();
    });
    updateTeaserData();
    registerNotifications();
    // For the carousel's whole life.
    if (!appDidBecomeActiveObserver_) {
        // Kept apart from vcObserver_, which is emptied on entering the background: in that list
        // the observer for becoming active would be gone by the time it is needed.
        auto& center = foundation::NotificationCenter::defaultCenter();
        std::weak_ptr<const char> alive = alive_;
        appDidBecomeActiveObserver_ =
            center.addObserver(ui::Application::DidBecomeActiveNotification, nullptr,
                               foundation::NotificationCenter::Delivery::MainQueue,
                               [this, alive](const foundation::Notification&) {
                                   if (!alive.expired()) enteringForeground();
                               });
        appDidEnterBackgroundObserver_ =
            center.addObserver(ui::Application::DidEnterBackgroundNotification, nullptr,
                               foundation::NotificationCenter::Delivery::MainQueue,
                               [this, alive](const foundation::Notification&) {
                                   if (!alive.expired()) controllerDidEnterBackground();
                               });
    }
}

void PodcastTeaserCVC::viewWillAppear(bool animated) {
    ui::CollectionViewController::viewWillAppear(animated);
    enteringForeground();
}

void PodcastTeaserCVC::viewDidAppear(bool animated) {
    ui::CollectionViewController::viewDidAppear(animated);
    scrollToFirstPosition();
    restartTeaserTimer();
}

void PodcastTeaserCVC::viewDidDisappear(bool animated) {
    ui::CollectionViewController::viewDidDisappear(animated);
    controllerDidEnterBackground();
}

// Acts only when the width has changed. A new card count needs new padding and so a full rebuild
// (390 to 800 goes from one card to two); the same count, as from 390 to 430, only needs new sizes
// and a scroll back to the first card.
void PodcastTeaserCVC::viewDidLayoutSubviews() {
    ui::CollectionViewController::viewDidLayoutSubviews();
    // The scene's size is known only once the page has placed the module: the padding and
    // the card width follow the width the carousel really has.
    const double width = collectionView().bounds().width();
    if (width == laidOutWidth_) return;
    // Stored before the work below, so a layout pass caused by that work with the same width ends
    // at the check above.
    laidOutWidth_ = width;
    if (visibleItemCount() != paddedFor_) {
        updateTeaserData();
        return;
    }
    if (auto layout = collectionViewLayout()) layout->invalidateLayout();
    scrollToFirstPosition();
}

void PodcastTeaserCVC::viewWillTransitionToSize(ui::Size size,
                                                ui::TransitionCoordinator& coordinator) {
    ui::CollectionViewController::viewWillTransitionToSize(size, coordinator);
    // Stored before the transition runs, so cards laid out during it already get the new width;
    // the list is rebuilt only in the completion block, when the bounds can give the new card
    // count.
    transistionedSize_ = size;
    std::weak_ptr<const char> alive = alive_;
    coordinator.animateAlongsideTransition(nullptr, [this, alive] {
        if (alive.expired()) return;
        updateTeaserData();
        restartTeaserTimer();
    });
}

// Called on load, on every appearance and on every activation. Dropping the old observers first
// keeps one notification from being handled several times.
void PodcastTeaserCVC::registerNotifications() {
    removeObservers();
    auto& center = foundation::NotificationCenter::defaultCenter();
    std::weak_ptr<const char> alive = alive_;
    const auto main = foundation::NotificationCenter::Delivery::MainQueue;
    const char* dataName = isBundesliga_     ? "BundesligaTeaserUpdated"
                           : isAdfreeRadios_ ? "AddfreeRadiosUpdated"
                                             : "PodcastTeaserUpdated";
    vcObserver_.push_back(
        center.addObserver(dataName, nullptr, main, [this, alive](const foundation::Notification&) {
            if (!alive.expired()) updateTeaserData();
        }));
    vcObserver_.push_back(center.addObserver(
        "InageSaved", nullptr, main, [this, alive](const foundation::Notification& n) {
            if (alive.expired()) return;
            const Value& subdomain = n.userInfo["subdomain"];
            // The subdomain is compared with the item identities, so a notification without a
            // string there can match no card.
            if (!subdomain.isString()) return;
            // New logos only redraw the cards: a full re-read would put the carousel back
            // on its first card and restart its timer with every logo that arrives.
            for (const auto& item : teaserItems_)
                if (identityOf(item) == std::string(subdomain.string())) {
                    if (isViewLoaded()) collectionView().reloadData();
                    // One match is enough, since the reload redraws all cards, copies included.
                    return;
                }
        }));
    vcObserver_.push_back(center.addObserver("BundesligaTeaserTimerReset", nullptr, main,
                                             [this, alive](const foundation::Notification&) {
                                                 if (!alive.expired()) restartTeaserTimer();
                                             }));
    // Only redraws: the list, the scroll position and the running timer stay as they are.
    vcObserver_.push_back(center.addObserver("BundesligaTimeModus", nullptr, main,
                                             [this, alive](const foundation::Notification&) {
                                                 if (!alive.expired() && isViewLoaded())
                                                     collectionView().reloadData();
                                             }));
}

void PodcastTeaserCVC::removeObservers() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (const auto& t : vcObserver_) center.removeObserver(t);
    vcObserver_.clear();
}

// Starts over at the first card, announces position 0 to match, and brings back the timer and
// observers that controllerDidEnterBackground() took away. It runs both before an appearance and
// when the app becomes active.
void PodcastTeaserCVC::enteringForeground() {
    scrollToFirstPosition();
    announcePosition(0, false);
    restartTeaserTimer();
    registerNotifications();
}

void PodcastTeaserCVC::controllerDidEnterBackground() {
    if (teaserTimer_) teaserTimer_->invalidate();
    teaserTimer_.reset();
    // Forgetting the saved time matters: otherwise resumeSteps() would start a timer again as soon
    // as the watch reported the carousel visible.
    pausedStepIn_.reset();
    removeObservers();
}

// --- data ---

void PodcastTeaserCVC::updateTeaserData() {
    originalTeaserItems_.clear();
    if (isBundesliga_) {
        for (auto& m : Strapi::shared().cachedBundesligaMatches())
            originalTeaserItems_.push_back({Value(), std::make_shared<const Match>(std::move(m))});
    } else {
        const Value dict = variantDictionary();
        const Value& items = dict[itemsKey()];
        // Only a value of the wrong type is logged; a missing dictionary or key just means an
        // empty list.
        if (!dict.isNil() && !items.isNil() && !items.isArray())
            browse_log::general().error("Teaser \"" + teaserDefaultsKey() + "\": \"" + itemsKey() +
                                        "\" is not an array");
        if (const auto* array = items.ifArray())
            for (const auto& item : *array) {
                // An entry that is no dictionary cannot make a card.
                if (!item.isDictionary()) {
                    browse_log::general().error("Teaser \"" + teaserDefaultsKey() +
                                                "\": an entry is not a dictionary");
                    continue;
                }
                originalTeaserItems_.push_back({item, nullptr});
            }
    }
    teaserItems_ = originalTeaserItems_;
    // Before the view loads there is no width to measure, so one copy per side is assumed;
    // viewDidLoad() runs this method again.
    const long k = isViewLoaded() ? visibleItemCount() : 1;
    paddedFor_ = k;
    const long n = static_cast<long>(originalTeaserItems_.size());
    // Puts the first k items behind and the last k in front, going backwards so that they keep
    // their order. A, B, C with k = 1 becomes C A B C A, with k = 2 it becomes B C A B C A B; the
    // first original is then at row k. The bound n keeps a short list from being read past its
    // end.
    for (long i = 0; i < k && i < n; ++i) {
        teaserItems_.push_back(originalTeaserItems_[static_cast<std::size_t>(i)]);
        teaserItems_.insert(teaserItems_.begin(),
                            originalTeaserItems_[static_cast<std::size_t>(n - 1 - i)]);
    }
    std::string ids;
    for (const auto& item : teaserItems_) {
        if (!ids.empty()) ids += ", ";
        ids += identityOf(item).value_or("(null)");
    }
    browse_log::general().debug("circlar teaserItems (" + ids + ")");
    if (!isViewLoaded()) return;
    collectionView().reloadData();
    scrollToFirstPosition();
    restartTeaserTimer();
}

// Every call cancels the pending one, so a burst of calls leads to a single re-read one second
// after the last.
void PodcastTeaserCVC::debouncedUpdateTeaserData() {
    if (debounceTimer_) debounceTimer_->invalidate();
    std::weak_ptr<const char> alive = alive_;
    debounceTimer_ =
        foundation::Timer::scheduledTimer(kDebounceDelay, false, [this, alive](foundation::Timer&) {
            if (!alive.expired()) updateTeaserData();
        });
}

void PodcastTeaserCVC::scrollToFirstPosition() {
    if (!isViewLoaded()) return;
    const long k = visibleItemCount();
    // Without cards there is none to reach, and the layout would run over the whole window
    // (the radio page's hidden ad-free teaser on every appearance).
    if (teaserItems_.empty()) return;
    auto& cv = collectionView();
    // The reloaded rows must be laid out before the scroll can aim at one of them.
    cv.layoutIfNeeded();
    // Row k holds the first original, after the k copies in front. The check covers very short
    // lists: one item with k = 3 makes three rows, so there is no row 3.
    if (k < cv.numberOfItemsInSection(0))
        cv.scrollToItemAtIndexPath({0, k}, ui::CollectionViewScrollPosition::Left, false);
}

// --- automatic steps ---

void PodcastTeaserCVC::restartTeaserTimer() {
    if (teaserTimer_) teaserTimer_->invalidate();
    teaserTimer_.reset();
    pausedStepIn_.reset();
    if (originalTeaserItems_.empty()) {
        // With the view loaded, the delayed re-read ends up here again while the list is still
        // empty, so the source is polled about once a second until it has items.
        debouncedUpdateTeaserData();
        return;
    }
    // Out of sight the carousel waits a whole interval once it shows again.
    if (!isViewLoaded() || (stepWatch_ ? !stepWatch_->lookNow() : !ui::isOnScreen(collectionView()))) {
        // Storing the full interval makes resumeSteps() take its branch for a normal restart.
        pausedStepIn_ = pagingInterval();
        return;
    }
    std::weak_ptr<const char> alive = alive_;
    teaserTimer_ = foundation::Timer::scheduledTimer(pagingInterval(), true,
                                                     [this, alive](foundation::Timer&) {
                                                         if (!alive.expired()) teaserTimerAction();
                                                     });
    teaserTimer_->setTolerance(2.0);
}

// Nobody sees a step out of sight: the carousel keeps the time left to its next step and
// goes on from there once it shows again, so nothing wakes for it meanwhile.
void PodcastTeaserCVC::pauseSteps() {
    // With no running timer there is nothing to measure, and a time saved earlier must stay as it
    // is.
    if (!teaserTimer_ || !teaserTimer_->isValid()) return;
    const double now = foundation::Clock::current().monotonic();
    // A timer due at 100 and paused at 98.8 leaves 1.2 seconds. One that is already overdue would
    // give a negative time and is held at 0.
    pausedStepIn_ = std::clamp(teaserTimer_->fireTime() - now, 0.0, pagingInterval());
    teaserTimer_->invalidate();
    teaserTimer_.reset();
}

void PodcastTeaserCVC::resumeSteps() {
    if (!pausedStepIn_) return;
    const double left = *pausedStepIn_;
    pausedStepIn_.reset();
    // A whole interval was saved, so no step was under way: the usual repeating timer will do, and
    // restartTeaserTimer() checks the visibility once more.
    if (left >= pagingInterval()) {
        restartTeaserTimer();
        return;
    }
    if (originalTeaserItems_.empty()) return;
    std::weak_ptr<const char> alive = alive_;
    // Fires once after the remaining time; a repeating timer here would keep that shortened time
    // as its interval.
    teaserTimer_ = foundation::Timer::scheduledTimer(left, false, [this, alive](foundation::Timer&) {
        if (alive.expired()) return;
        restartTeaserTimer();  // the steps after this one keep the interval
        teaserTimerAction();
    });
    teaserTimer_->setTolerance(2.0);
}

// Brings in the next card at the right edge. With A, B, C and one visible card the rows are C A B
// C A, and the last original is row 5 - 1 - 1 = 3. There the view jumps to offset 0, which shows
// the copy of C, and the following step scrolls on to A in row 1.
void PodcastTeaserCVC::teaserTimerAction() {
    if (originalTeaserItems_.empty() || !isViewLoaded()) return;
    auto& cv = collectionView();
    const long rows = cv.numberOfItemsInSection(0);
    if (rows < 2) return;
    // The phone would hold this timer while the listener drags the page; here it fires then
    // too (the run loop has one mode), and the step is taken: the page's drag and the
    // carousel's step move on different axes.
    cv.layoutIfNeeded();
    const auto visible = cv.indexPathsForVisibleItems();
    if (visible.empty()) return;
    // Takes the minimum and maximum over all visible rows, so the order in which the view lists
    // them does not matter.
    long smallest = visible.front().row, largest = visible.front().row;
    for (const auto& ip : visible) {
        smallest = std::min(smallest, ip.row);
        largest = std::max(largest, ip.row);
    }
    // From the last item the carousel jumps to the copies in front instead of scrolling on
    // (a jump ends any scroll animation).
    const bool last = largest == rows - visibleItemCount() - 1;
    // Out of sight (the page scrolled past it) the step is taken without its scroll
    // animation: nobody sees it, and its frames would cost the whole window's.
    if (largest + 1 < rows && !last)
        cv.scrollToItemAtIndexPath({0, largest + 1}, ui::CollectionViewScrollPosition::Right,
                                   ui::isOnScreen(cv));
    const long n = static_cast<long>(originalTeaserItems_.size());
    // Announces the item after the leftmost visible one, wrapping at the end: index 1 of 3 gives
    // 2, index 2 gives 0. The leftmost row was taken before the scroll, so an animation still
    // running does not affect it.
    if (const auto v = indexOfIdentity(identityAtRow(smallest)))
        announcePosition((*v + 1) % n, false);
    if (last) cv.setContentOffset({0, 0}, false);
}

// --- dragging and wrap-around ---

std::optional<long> PodcastTeaserCVC::positionUnderCentre() {
    auto& cv = collectionView();
    const auto b = cv.bounds();
    // The bounds of a scroll view start at its content offset, so their centre is a point in the
    // content. In a gap between two cards there is no item, and the result is empty.
    const auto ip = cv.indexPathForItemAtPoint({b.midX(), b.midY()});
    if (!ip) return std::nullopt;
    return indexOfIdentity(identityAtRow(ip->row));
}

// Stops the automatic steps so that they don't work against the finger, and samples the position
// ten times a second until the drag ends.
void PodcastTeaserCVC::scrollViewWillBeginDragging(ui::ScrollView&) {
    if (teaserTimer_) teaserTimer_->invalidate();
    teaserTimer_.reset();
    stopDraggingTimer();
    if (originalTeaserItems_.empty()) return;
    std::weak_ptr<const char> alive = alive_;
    draggingTimer_ = foundation::Timer::scheduledTimer(kDraggingInterval, true,
                                                       [this, alive](foundation::Timer&) {
                                                           if (!alive.expired())
                                                               draggingTimerAction();
                                                       });
    draggingTimer_->setTolerance(0.05);
}

void PodcastTeaserCVC::draggingTimerAction() {
    if (originalTeaserItems_.empty() || collectionView().numberOfItemsInSection(0) < 2) return;
    const auto position = positionUnderCentre();
    browse_log::general().debug("Dragging position " +
                                (position ? std::to_string(*position) : std::string("(none)")));
    // Posted at once: a queued notification would wait for an idle run loop and the header would
    // lag behind the finger.
    if (position) announcePosition(*position, true);
}

void PodcastTeaserCVC::scrollViewDidEndDragging(ui::ScrollView&, bool) {
    // The next automatic step comes a whole interval after the finger lifts, not after what was
    // left before the drag.
    restartTeaserTimer();
    stopDraggingTimer();
}

// Swaps copies for originals once the row rests at either end. In C A B C A, stopping on row 0
// moves to row 5 - 1 - 1 = 3, the original C, and stopping on row 4 moves to row 1, the original
// A. Neither move is animated, as the cards shown are the same.
void PodcastTeaserCVC::scrollViewDidEndDecelerating(ui::ScrollView&) {
    if (originalTeaserItems_.size() <= 1) return;
    auto& cv = collectionView();
    const long rows = cv.numberOfItemsInSection(0);
    const auto offset = cv.contentOffset();
    if (offset.x <= 0) {
        cv.scrollToItemAtIndexPath({0, rows - visibleItemCount() - 1},
                                   ui::CollectionViewScrollPosition::Right, false);
    } else if (offset.x + cv.bounds().width() >= cv.contentSize().width - 10) {
        scrollToFirstPosition();
        announcePosition(0, false);
        return;
    }
    // Read after the jump; a copy and its original give the same index in any case.
    if (const auto position = positionUnderCentre()) announcePosition(*position, false);
    stopDraggingTimer();
}

void PodcastTeaserCVC::stopDraggingTimer() {
    if (draggingTimer_) draggingTimer_->invalidate();
    draggingTimer_.reset();
}

void PodcastTeaserCVC::announcePosition(long position, bool now) {
    // The carousel is the sender: two carousels on one page each move only their own header.
    foundation::Notification note(positionName_, this, Value::dictionary({{"position", position}}));
    if (now) {
        foundation::NotificationCenter::defaultCenter().post(note);
        return;
    }
    // Announcements still waiting with the same name and sender are merged, so several made in a
    // row, as during an appearance, reach the header as one.
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        note, foundation::PostingStyle::WhenIdle,
        foundation::NotificationCoalescingOnName | foundation::NotificationCoalescingOnSender);
}

// --- cards ---

long PodcastTeaserCVC::numberOfItemsInSection(ui::CollectionView&, long) {
    return static_cast<long>(teaserItems_.size());
}

ui::Size PodcastTeaserCVC::sizeForItemAtIndexPath(ui::CollectionView&,
                                                  ui::CollectionViewFlowLayout&,
                                                  const ui::IndexPath&) {
    // The card count follows the bounds while the width may come from a transition, so the formula
    // can go below zero: a size of 60 with three cards gives (60 - 24 - 40) / 3. A size must not
    // be negative.
    return {std::max(0.0, itemWidth()), itemHeight()};
}

ui::CollectionViewCell::Ptr PodcastTeaserCVC::cellForItemAtIndexPath(ui::CollectionView& cv,
                                                                     const ui::IndexPath& ip) {
    if (isBundesliga_) return bundesligaMatchCellForItemAtIndexPath(cv, ip);
    auto cell = cv.dequeueReusableCell(OnboardingCell::kIdentifier, ip);
    auto* card = dynamic_cast<OnboardingCell*>(cell.get());
    // A row outside the list still has to return a cell, so it gets the dequeued one unfilled.
    if (!card || ip.row < 0 || ip.row >= static_cast<long>(teaserItems_.size())) return cell;
    PodcastTeaserCards::configureStageCell(
        *card, teaserItems_[static_cast<std::size_t>(ip.row)].value, isAdfreeRadios_,
        variantDictionary(), visibleItemCount());
    return cell;
}

ui::CollectionViewCell::Ptr PodcastTeaserCVC::bundesligaMatchCellForItemAtIndexPath(
    ui::CollectionView& cv, const ui::IndexPath& ip) {
    auto cell = cv.dequeueReusableCell(BundesligaTeaserCell::kIdentifier, ip);
    auto* card = dynamic_cast<BundesligaTeaserCell*>(cell.get());
    if (!card || ip.row < 0 || ip.row >= static_cast<long>(teaserItems_.size())) return cell;
    const auto& item = teaserItems_[static_cast<std::size_t>(ip.row)];
    if (!item.match) return cell;
    // The row passed on counts in the padded list, while this list holds only the originals, so
    // the row is no direct index into it.
    std::vector<Match> original;
    for (const auto& o : originalTeaserItems_)
        if (o.match) original.push_back(*o.match);
    PodcastTeaserCards::configureMatchCell(*card, *item.match, ip.row, original);
    return cell;
}

void PodcastTeaserCVC::bundesligaDidSelectItemAtIndexPath(const ui::IndexPath& ip) {
    if (ip.row < 0 || ip.row >= static_cast<long>(teaserItems_.size())) return;
    const auto& item = teaserItems_[static_cast<std::size_t>(ip.row)];
    if (item.match) PodcastTeaserCards::didSelectMatch(*item.match, this);
}

void PodcastTeaserCVC::didSelectItemAtIndexPath(ui::CollectionView&, const ui::IndexPath& ip) {
    if (isBundesliga_) {
        bundesligaDidSelectItemAtIndexPath(ip);
        return;
    }
    // A card without an identity has no store object: nothing to open.
    const auto identity = identityAtRow(ip.row);
    if (!identity || identity->empty()) return;
    if (isAdfreeRadios_)
        PodcastTeaserCards::didSelectAdfreeStation(*identity, listName_, *this);
    else
        PodcastTeaserCards::didSelectPodcast(*identity);
}

}  // namespace tunora
