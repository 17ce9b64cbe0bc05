/*
 * Keeps views just for the elements in and near the visible area, with positions from the layout
 * and content from the data source. The work centres on realize, run at each layout pass: it has
 * the layout prepared, creates or moves what is needed, then puts what isn't into queues for
 * reuse. reloadData and applyUpdates change counts_, cells_ and supplementary_ and leave the
 * placing to realize. counts_ is the view's own record of the data's shape, read again at a reload
 * or batch update, so changes in the data have to be announced through one of them. A touch
 * highlights an item and selects it if it ends there.
 */
#include "ui/CollectionView.h"

#include <algorithm>

#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "ui/Touch.h"
#include "ui/internal/BatchUpdate.h"

namespace ui {

namespace {
const foundation::Logger& collectionViewLog() {
    static foundation::Logger logger("ui", "CollectionView");
    return logger;
}
// One map holds all reuse queues; with the kind in the key, a header and a footer that share an
// identifier don't get each other's views.
std::string queueKey(const std::string& kind, const std::string& id) { return kind + "/" + id; }
}  // namespace

// The changes collected during one batch, with the completions of all the calls nested in it.
struct CollectionView::Updates : BatchUpdate {
    std::vector<std::function<void(bool)>> completions;
};

CollectionView::CollectionView(const Rect& frame, std::shared_ptr<CollectionViewLayout> layout)
    : ScrollView(frame) {
    setBackgroundColor(Color::white());
    setCollectionViewLayout(std::move(layout));
}

CollectionView::~CollectionView() {
    // The layout may have been given to another collection view since, and its pointer to that one
    // must stay.
    if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout) {
    // The old layout is released from this view before the new one is attached, under the same
    // ownership check as in the destructor.
    if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
    layout_ = std::move(layout);
    if (layout_) {
        layout_->collectionView_ = this;
        layout_->invalidateLayout();
    }
    setNeedsLayout();
}

void CollectionView::setDataSource(CollectionViewDataSource* dataSource) {
    dataSource_ = dataSource;
    reloadData();
}

void CollectionView::setCollectionDelegate(CollectionViewDelegate* delegate) {
    collectionDelegate_ = delegate;
    // The same object also receives the scroll view's delegate calls, so setting another delegate
    // on the scroll view afterwards would split the two roles.
    setDelegate(delegate);
    if (layout_) layout_->invalidateLayout();
}

void CollectionView::registerCell(const std::string& identifier, CellFactory factory) {
    cellFactories_[identifier] = std::move(factory);
}

void CollectionView::registerSupplementaryView(const std::string& kind,
                                               const std::string& identifier,
                                               SupplementaryFactory factory) {
    supplementaryFactories_[queueKey(kind, identifier)] = std::move(factory);
}

CollectionViewCell::Ptr CollectionView::dequeueReusableCell(const std::string& identifier,
                                                            const IndexPath& ip) {
    auto& q = queue_[queueKey("", identifier)];
    if (!q.empty()) {
        // The cell that showed this item before a reload; else the newest that showed no item
        // being made again; else the newest.
        auto pick = std::prev(q.end());
        // Without remembered cells from a reload, the newest queued cell is taken and no search is
        // needed.
        if (!reloadedFrom_.empty()) {
            auto shown = [&](const CollectionReusableView::Ptr& v) -> const IndexPath* {
                auto from = reloadedFrom_.find(v.get());
                return from == reloadedFrom_.end() ? nullptr : &from->second;
            };
            // Searches from the back, so that of several matches the one queued last wins.
            auto same = std::find_if(q.rbegin(), q.rend(), [&](const auto& v) {
                auto* was = shown(v);
                return was && *was == ip;
            });
            if (same == q.rend())
                same = std::find_if(q.rbegin(), q.rend(), [&](const auto& v) { return !shown(v); });
            // base() of a reverse iterator points one element past the one it stands for, hence
            // the step back before erasing. If every queued cell showed some other item, pick
            // stays at the newest.
            if (same != q.rend()) pick = std::prev(same.base());
        }
        auto cell = std::static_pointer_cast<CollectionViewCell>(*pick);
        q.erase(pick);
        // The cell is about to show another item or the same one afresh, so its old index path no
        // longer counts.
        reloadedFrom_.erase(cell.get());
        cell->prepareForReuse();
        return cell;
    }
    auto f = cellFactories_.find(identifier);
    if (f != cellFactories_.end()) return f->second(identifier);
    // An unregistered identifier is logged and answered with a plain cell, so the data source has
    // something to return.
    collectionViewLog().error("no cell registered for identifier '" + identifier + "'");
    return std::make_shared<CollectionViewCell>(identifier);
}

CollectionReusableView::Ptr CollectionView::dequeueReusableSupplementaryView(
    const std::string& kind, const std::string& identifier, const IndexPath&) {
    auto key = queueKey(kind, identifier);
    auto& q = queue_[key];
    if (!q.empty()) {
        // Takes the newest view of this kind and identifier; unlike cells, supplementary views
        // aren't matched to the place they had before a reload.
        auto view = q.back();
        q.pop_back();
        view->prepareForReuse();
        return view;
    }
    auto f = supplementaryFactories_.find(key);
    if (f != supplementaryFactories_.end()) return f->second(identifier);
    collectionViewLog().error("no supplementary view registered for '" + key + "'");
    return std::make_shared<CollectionReusableView>(identifier);
}

void CollectionView::loadCounts() {
    counts_.clear();
    // Set before the data source is asked: if it calls numberOfSections from inside its answer, it
    // reads the counts gathered so far and doesn't start the loading again.
    countsLoaded_ = true;
    // Without a data source the counts are loaded but empty: no sections.
    if (!dataSource_) return;
    // Negative answers count as zero, here and for the items below.
    long n = std::max(0L, dataSource_->numberOfSectionsInCollectionView(*this));
    for (long s = 0; s < n; ++s)
        counts_.push_back(std::max(0L, dataSource_->numberOfItemsInSection(*this, s)));
}

void CollectionView::reloadData() {
    // The cells stay where they are until the items are placed again: an item made again
    // gets the cell that showed it, and one whose content did not change draws nothing again
    // (taking every cell out and putting it back would have the whole view drawn again).
    reloadedFrom_.clear();
    for (auto& [ip, cell] : cells_) {
        if (collectionDelegate_) collectionDelegate_->didEndDisplayingCell(*this, *cell, ip);
        // The cell is both in the queue, where an item can take it, and in parked_, from which
        // realize later removes those that weren't taken. parked_ isn't emptied here, so cells
        // from an earlier reload with no layout in between are still cleared away.
        parked_.push_back(cell);
        reloadedFrom_[cell.get()] = ip;
        queue_[queueKey("", cell->reuseIdentifier())].push_back(cell);
    }
    cells_.clear();
    for (auto& [key, view] : supplementary_) {
        // Supplementary views do leave at once; only cells wait in place.
        view->removeFromSuperview();
        queue_[queueKey(key.first, view->reuseIdentifier())].push_back(view);
    }
    supplementary_.clear();
    // A reload drops the selection without calling didDeselectItemAtIndexPath.
    selected_.clear();
    // Measured sizes belong to the old content, so they go before the layout is prepared again.
    fitted_.clear();
    loadCounts();
    if (layout_) layout_->invalidateLayout();
    setNeedsLayout();
}

long CollectionView::numberOfSections() const {
    // Counts are loaded at the first question, which makes this const method change the object
    // once.
    if (!countsLoaded_) const_cast<CollectionView*>(this)->loadCounts();
    return static_cast<long>(counts_.size());
}

long CollectionView::numberOfItemsInSection(long section) const {
    // A section out of range has no items. The call to numberOfSections also makes sure that
    // counts_ is filled before it is indexed below.
    if (section < 0 || section >= numberOfSections()) return 0;
    return counts_[section];
}

void CollectionView::setBounds(const Rect& b) {
    // The layout is asked while the old bounds are still in place, with the new ones as the
    // argument. One that is already invalid will be prepared anyway and isn't asked.
    if (layout_ && layout_->isValid() && layout_->shouldInvalidateLayoutForBoundsChange(b))
        layout_->invalidateLayout();
    ScrollView::setBounds(b);
}

// A new frame changes the size without passing through setBounds: the layout prepared for
// the old size (a horizontal flow stacks items in columns as high as the view) is stale.
void CollectionView::boundsSizeDidChange(Size oldSize) {
    ScrollView::boundsSizeDidChange(oldSize);
    if (layout_ && layout_->isValid() && layout_->shouldInvalidateLayoutForBoundsChange(bounds()))
        layout_->invalidateLayout();
}

void CollectionView::layoutSubviews() {
    ScrollView::layoutSubviews();
    realize();
}

// Brings the subviews in line with the layout for the current bounds. Calling it again with
// nothing changed makes no new cells, since those in cells_ are kept and just get their attributes
// once more.
void CollectionView::realize() {
    if (!layout_) return;
    if (!countsLoaded_) loadCounts();
    // Content size and attributes come from the prepared layout, so this has to be first.
    layout_->prepareIfNeeded();
    setContentSize(layout_->collectionViewContentSize());
    // A negative inset widens the area by the margin on each side, so cells exist shortly before
    // they scroll into view.
    Rect area = bounds().insetBy(-kPrefetchMargin, -kPrefetchMargin);
    auto attributes = layout_->layoutAttributesForElementsInRect(area);
    std::set<IndexPath> neededCells;
    std::set<SupplementaryKey> neededSupplementary;
    for (auto& a : attributes) {
        if (a.category == CollectionElementCategory::Cell) {
            // Attributes for items that counts_ doesn't know are skipped, so the data source isn't
            // asked for an item out of range.
            if (a.indexPath.section >= numberOfSections() ||
                a.indexPath.row >= numberOfItemsInSection(a.indexPath.section))
                continue;
            neededCells.insert(a.indexPath);
            auto it = cells_.find(a.indexPath);
            if (it == cells_.end()) {
                CollectionViewCell::Ptr cell =
                    dataSource_ ? dataSource_->cellForItemAtIndexPath(*this, a.indexPath) : nullptr;
                if (!cell) {
                    collectionViewLog().error("the data source returned no cell for item " +
                                              a.indexPath.description());
                    // A plain cell stands in, so the item has an entry in cells_ and the data
                    // source isn't asked for it at each pass.
                    cell = std::make_shared<CollectionViewCell>();
                }
                // Selection is stored by index path and not in the cell, so a reused cell has to
                // be told its state.
                cell->setSelected(selected_.count(a.indexPath) > 0);
                // This may run inside an animation block. A new cell gets its place without
                // animation, or it would slide there from wherever it was last used.
                View::performWithoutAnimation([&] {
                    cell->applyLayoutAttributes(a);
                    // Cells that arrive with a batch update fade in.
                    if (animatingUpdate_) cell->setAlpha(0);
                });
                // A cell the last reload left in place is in the view already.
                if (cell->superview() != this) insertSubview(cell, 0);
                // Called once the cell has its state, its place and its parent, but before it is
                // entered in cells_, so cellForItemAtIndexPath doesn't find it yet.
                if (collectionDelegate_)
                    collectionDelegate_->willDisplayCell(*this, *cell, a.indexPath);
                it = cells_.emplace(a.indexPath, cell).first;
            }
            // Runs for new and existing cells alike. Inside a batch animation it moves kept cells
            // to their new places and takes new ones from alpha 0 to the alpha of the layout.
            it->second->applyLayoutAttributes(a);
        } else {
            SupplementaryKey key{a.elementKind, a.indexPath};
            neededSupplementary.insert(key);
            auto it = supplementary_.find(key);
            if (it == supplementary_.end()) {
                auto view = dataSource_ ? dataSource_->viewForSupplementaryElementOfKind(
                                              *this, a.elementKind, a.indexPath)
                                        : nullptr;
                // No view for this element is allowed; the data source is asked again at the next
                // pass.
                if (!view) continue;
                View::performWithoutAnimation([&] { view->applyLayoutAttributes(a); });
                // Added at the front, while cells are inserted at the back, so headers lie over
                // the cells.
                addSubview(view);
                it = supplementary_.emplace(key, view).first;
            }
            it->second->applyLayoutAttributes(a);
        }
    }
    // Cells no longer needed are queued after the placing loop, so they serve the next pass and
    // not this one.
    for (auto it = cells_.begin(); it != cells_.end();) {
        if (neededCells.count(it->first)) {
            ++it;
            continue;
        }
        // A strong copy, since erasing the map entry would otherwise drop what may be the last
        // reference while the cell is still in use.
        auto cell = it->second;
        if (collectionDelegate_) collectionDelegate_->didEndDisplayingCell(*this, *cell, it->first);
        it = cells_.erase(it);
        cell->removeFromSuperview();
        queue_[queueKey("", cell->reuseIdentifier())].push_back(cell);
    }
    for (auto it = supplementary_.begin(); it != supplementary_.end();) {
        if (neededSupplementary.count(it->first)) {
            ++it;
            continue;
        }
        auto view = it->second;
        queue_[queueKey(it->first.first, view->reuseIdentifier())].push_back(view);
        view->removeFromSuperview();
        it = supplementary_.erase(it);
    }
    // Cells a reload left in place that no item took leave the view.
    const auto parked = std::move(parked_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    parked_.clear();
    for (const auto& weak : parked) {
        auto cell = weak.lock();
        // The cell may be gone by now or may already have left this view.
        if (!cell || cell->superview() != this) continue;
        // A cell that some item took is in cells_ again and stays; the others leave the view but
        // remain in the queue.
        const bool shown = std::any_of(cells_.begin(), cells_.end(),
                                       [&](const auto& e) { return e.second == cell; });
        if (!shown) cell->removeFromSuperview();
    }
}

CollectionViewCell::Ptr CollectionView::cellForItemAtIndexPath(const IndexPath& ip) const {
    // Null for an item without a loaded cell, which is the usual case for those far outside the
    // visible area.
    auto it = cells_.find(ip);
    return it == cells_.end() ? nullptr : it->second;
}

std::vector<CollectionViewCell::Ptr> CollectionView::visibleCells() const {
    std::vector<CollectionViewCell::Ptr> out;
    // cells_ also holds those in the prefetch margin; the test against bounds leaves these out.
    for (auto& [ip, c] : cells_)
        if (c->frame().intersects(bounds())) out.push_back(c);
    return out;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const {
    std::vector<IndexPath> out;
    for (auto& [ip, c] : cells_)
        if (c->frame().intersects(bounds())) out.push_back(ip);
    return out;
}

CollectionReusableView::Ptr CollectionView::supplementaryView(const std::string& kind,
                                                              const IndexPath& ip) const {
    auto it = supplementary_.find({kind, ip});
    return it == supplementary_.end() ? nullptr : it->second;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point p) const {
    if (!layout_) return std::nullopt;
    // The layout may answer a rectangle query with elements that merely touch it, so the exact
    // point is tested against the frame as well.
    for (auto& a : layout_->layoutAttributesForElementsInRect({p.x, p.y, 1, 1}))
        if (a.category == CollectionElementCategory::Cell && a.frame.contains(p))
            return a.indexPath;
    return std::nullopt;
}

std::optional<CollectionViewLayoutAttributes> CollectionView::layoutAttributesForItemAtIndexPath(
    const IndexPath& ip) {
    if (!layout_) return std::nullopt;
    // Prepares the layout if it is stale, so frames can be read before the next layout pass.
    layout_->prepareIfNeeded();
    return layout_->layoutAttributesForItemAtIndexPath(ip);
}

void CollectionView::scrollToItemAtIndexPath(const IndexPath& ip,
                                             CollectionViewScrollPosition position, bool animated) {
    auto a = layoutAttributesForItemAtIndexPath(ip);
    if (!a) return;
    // The limits used below depend on the content size, which could still be that of the layout
    // before the last change.
    setContentSize(layout_->collectionViewContentSize());
    Rect f = a->frame;
    Rect b = bounds();
    EdgeInsets e = adjustedContentInset();
    Point off = contentOffset();
    using P = CollectionViewScrollPosition;
    // Each position sets one axis and leaves the other where it is. For Bottom, an item ending at
    // 1000 in a view 400 high with no inset gives 600.
    switch (position) {
        case P::Top:
            off.y = f.minY() - e.top;
            break;
        case P::CenteredVertically:
            off.y = f.midY() - b.height() / 2;
            break;
        case P::Bottom:
            off.y = f.maxY() - b.height() + e.bottom;
            break;
        case P::Left:
            off.x = f.minX() - e.left;
            break;
        case P::CenteredHorizontally:
            off.x = f.midX() - b.width() / 2;
            break;
        case P::Right:
            off.x = f.maxX() - b.width() + e.right;
            break;
        case P::None:
            scrollRectToVisible(f, animated);
            return;
    }
    // Items near the ends can't reach the wanted position, so the offset stops at the scrollable
    // limits.
    Point mn = minimumContentOffset(), mx = maximumContentOffset();
    setContentOffset({std::clamp(off.x, mn.x, mx.x), std::clamp(off.y, mn.y, mx.y)}, animated);
}

Point CollectionView::targetContentOffsetForDragEnd(Point proposed, Point velocity) {
    if (!layout_) return proposed;
    // Lets the layout choose where a drag comes to rest, for instance on the edge of an item.
    return layout_->targetContentOffsetForProposedContentOffset(proposed, velocity);
}

// --- selection ---

void CollectionView::selectItemAtIndexPath(const IndexPath& ip, bool animated,
                                           CollectionViewScrollPosition position) {
    // Selection from code: neither shouldSelectItemAtIndexPath nor the select and deselect
    // messages are sent, unlike in userSelect.
    if (!allowsMultiple_) {
        for (auto& s : selected_)
            if (auto c = cellForItemAtIndexPath(s)) c->setSelected(false);
        selected_.clear();
    }
    // An item without a cell can be selected too; realize sets the state when its cell is made.
    selected_.insert(ip);
    if (auto c = cellForItemAtIndexPath(ip)) c->setSelected(true);
    if (position != CollectionViewScrollPosition::None)
        scrollToItemAtIndexPath(ip, position, animated);
}

void CollectionView::deselectItemAtIndexPath(const IndexPath& ip, bool) {
    selected_.erase(ip);
    if (auto c = cellForItemAtIndexPath(ip)) c->setSelected(false);
}

void CollectionView::userSelect(const IndexPath& ip) {
    // With multiple selection a tap on a selected item takes it out again.
    if (allowsMultiple_ && selected_.count(ip)) {
        deselectItemAtIndexPath(ip, false);
        if (collectionDelegate_) collectionDelegate_->didDeselectItemAtIndexPath(*this, ip);
        return;
    }
    // Asked before anything changes, so a refusal leaves the previous selection in place.
    if (collectionDelegate_ && !collectionDelegate_->shouldSelectItemAtIndexPath(*this, ip)) return;
    if (!allowsMultiple_) {
        // A copy, because deselectItemAtIndexPath erases from selected_ during the loop.
        auto previous = selected_;
        for (auto& s : previous) {
            // Tapping the item that is already selected doesn't deselect it first, though
            // didSelectItemAtIndexPath is sent again.
            if (s == ip) continue;
            deselectItemAtIndexPath(s, false);
            if (collectionDelegate_) collectionDelegate_->didDeselectItemAtIndexPath(*this, s);
        }
    }
    selected_.insert(ip);
    if (auto c = cellForItemAtIndexPath(ip)) c->setSelected(true);
    if (collectionDelegate_) collectionDelegate_->didSelectItemAtIndexPath(*this, ip);
}

void CollectionView::touchesBegan(const std::vector<Touch*>& touches, const Event&) {
    if (touches.empty() || !allowsSelection_) return;
    // Remembers where the touch began; touchesEnded compares against it. Just the first touch
    // counts.
    highlighted_ = indexPathForItemAtPoint(touches[0]->locationInView(this));
    if (highlighted_)
        if (auto c = cellForItemAtIndexPath(*highlighted_)) c->setHighlighted(true);
}

void CollectionView::touchesEnded(const std::vector<Touch*>& touches, const Event&) {
    if (!highlighted_) return;
    IndexPath ip = *highlighted_;
    // Cleared before anything else happens, so the touch is over even if the delegate changes the
    // collection during userSelect.
    highlighted_.reset();
    if (auto c = cellForItemAtIndexPath(ip)) c->setHighlighted(false);
    // A touch that turned into a scroll removes the highlight but selects nothing.
    if (touches.empty() || isDragging() || isDecelerating()) return;
    if (indexPathForItemAtPoint(touches[0]->locationInView(this)) == ip) userSelect(ip);
}

void CollectionView::touchesCancelled(const std::vector<Touch*>&, const Event&) {
    if (!highlighted_) return;
    if (auto c = cellForItemAtIndexPath(*highlighted_)) c->setHighlighted(false);
    highlighted_.reset();
}

// --- batch updates ---

void CollectionView::performBatchUpdates(const std::function<void()>& updates,
                                         std::function<void(bool)> completion) {
    // Calls may nest: the outermost one creates the record, inner ones add to it, and it is
    // applied when the depth is back at zero.
    if (updateDepth_++ == 0) updates_ = std::make_unique<Updates>();
    if (completion) updates_->completions.push_back(std::move(completion));
    if (updates) updates();
    if (--updateDepth_ > 0) return;
    // Ownership moves out first, so a batch begun while this one is applied gets a record of its
    // own.
    applyUpdates(std::move(updates_));
}

void CollectionView::applyUpdates(std::unique_ptr<Updates> u) {
    if (!countsLoaded_) loadCounts();
    std::vector<long> after;
    if (dataSource_) {
        // counts_ still holds the numbers from before, and the data source is asked for those
        // after, so it must have changed its data by the end of the updates block.
        long s1 = std::max(0L, dataSource_->numberOfSectionsInCollectionView(*this));
        for (long n = 0; n < s1; ++n)
            after.push_back(std::max(0L, dataSource_->numberOfItemsInSection(*this, n)));
    }
    auto m = u->map(counts_, after, "item");
    // When the recorded changes don't fit the two sets of counts, everything is loaded afresh
    // without animation, and the completions get false before this call returns.
    if (!m.ok()) {
        collectionViewLog().error("invalid collection update: " + m.error + "; reloading");
        View::performWithoutAnimation([&] {
            reloadData();
            layoutIfNeeded();
        });
        for (auto& c : u->completions) c(false);
        return;
    }

    // The selection follows its items to their new index paths, so it must be mapped before the
    // cells below read it.
    selected_ = m.mapSelection(selected_);
    highlighted_.reset();
    // Cells of items that went away (or whose content reloads) fade out; the others are
    // re-keyed and move to their new places.
    std::vector<CollectionViewCell::Ptr> leaving;
    std::map<IndexPath, CollectionViewCell::Ptr> kept;
    for (auto& [ip, cell] : cells_) {
        auto it = m.newOfOld.find(ip);
        // Leaving cells drop out of cells_ but stay subviews until the fade is over. A reloaded
        // item counts as leaving, and realize then asks for a new cell at its new place.
        if (it == m.newOfOld.end() || m.reloaded.count(ip)) {
            if (collectionDelegate_) collectionDelegate_->didEndDisplayingCell(*this, *cell, ip);
            cell->setHighlighted(false);
            leaving.push_back(cell);
        } else {
            cell->setHighlighted(false);
            cell->setSelected(selected_.count(it->second) > 0);
            // The same cell under its new index path: if row 0 is deleted, the cell of row 1
            // becomes that of row 0 and slides there.
            kept.emplace(it->second, cell);
        }
    }
    cells_ = std::move(kept);
    std::map<SupplementaryKey, CollectionReusableView::Ptr> keptSupplementary;
    for (auto& [key, view] : supplementary_) {
        // A negative number means that the section is gone. Otherwise the view keeps its kind and
        // row, and just the section changes.
        long n = m.newSectionOfOld[key.second.section];
        if (n < 0) {
            view->removeFromSuperview();
            queue_[queueKey(key.first, view->reuseIdentifier())].push_back(view);
        } else {
            keptSupplementary.emplace(SupplementaryKey{key.first, {n, key.second.row}}, view);
        }
    }
    supplementary_ = std::move(keptSupplementary);
    // Has to be set before realize runs, as it skips items beyond these counts.
    counts_ = std::move(after);
    // Items moved, went or were reloaded: measure again.
    fitted_.clear();
    if (layout_) layout_->invalidateLayout();

    bool animated = View::areAnimationsEnabled();
    double duration = animated ? kUpdateAnimationDuration : 0;
    auto run = [&] {
        for (auto& cell : leaving) cell->setAlpha(0);
        realize();
    };
    // Set just around the animation call: it tells realize to start new cells at alpha 0, which
    // must not happen in ordinary layout passes.
    animatingUpdate_ = animated;
    if (animated)
        View::animate(duration, run);
    else
        View::performWithoutAnimation(run);
    animatingUpdate_ = false;

    std::weak_ptr<Responder> weak = weak_from_this();
    auto completions = std::move(u->completions);
    // The completions go through the timer even when the duration is 0. The leaving cells are held
    // strongly and the collection view weakly, so cells are removed and completions called even if
    // the view is gone.
    foundation::Timer::scheduledTimer(duration, false, [weak, leaving, completions](auto&) {
        auto self = std::static_pointer_cast<CollectionView>(weak.lock());
        for (auto& cell : leaving) {
            cell->removeFromSuperview();
            // The fade left the cell transparent; it is made opaque again for whoever takes it
            // from the queue.
            cell->setAlpha(1);
            if (self) self->queue_[queueKey("", cell->reuseIdentifier())].push_back(cell);
        }
        for (auto& c : completions) c(true);
    });
}

void CollectionView::insertItemsAtIndexPaths(const std::vector<IndexPath>& ips) {
    // On its own this is a batch of one change, applied at once; inside performBatchUpdates it
    // merely adds to the open batch. The other editing methods work the same way.
    performBatchUpdates(
        [&] { updates_->insertRows.insert(updates_->insertRows.end(), ips.begin(), ips.end()); });
}
void CollectionView::deleteItemsAtIndexPaths(const std::vector<IndexPath>& ips) {
    performBatchUpdates(
        [&] { updates_->deleteRows.insert(updates_->deleteRows.end(), ips.begin(), ips.end()); });
}
void CollectionView::reloadItemsAtIndexPaths(const std::vector<IndexPath>& ips) {
    performBatchUpdates(
        [&] { updates_->reloadRows.insert(updates_->reloadRows.end(), ips.begin(), ips.end()); });
}
void CollectionView::moveItemAtIndexPath(const IndexPath& from, const IndexPath& to) {
    performBatchUpdates([&] { updates_->moves.emplace_back(from, to); });
}
void CollectionView::insertSections(const std::vector<long>& s) {
    performBatchUpdates([&] {
        updates_->insertSections.insert(updates_->insertSections.end(), s.begin(), s.end());
    });
}
void CollectionView::reloadSections(const std::vector<long>& s) {
    performBatchUpdates([&] {
        updates_->reloadSections.insert(updates_->reloadSections.end(), s.begin(), s.end());
    });
}

Size CollectionView::fittingSizeForItemAtIndexPath(const IndexPath& ip, Size estimate) {
    // Measuring needs a real cell, so each size is kept until a reload or a batch update clears
    // the cache.
    if (auto it = fitted_.find(ip); it != fitted_.end()) return it->second;
    // Without a data source or a cell the estimate is returned but not stored, so a later call
    // tries again.
    if (!dataSource_) return estimate;
    auto cell = dataSource_->cellForItemAtIndexPath(*this, ip);
    if (!cell) return estimate;
    Size size;
    View::performWithoutAnimation([&] {
        // The cell gets the estimated size first, so its content is laid out within that space
        // before it is measured.
        cell->setFrame({0, 0, estimate.width, estimate.height});
        cell->layoutIfNeeded();
        // A cell whose content is laid out by constraints is as big as they make its
        // content view; others answer sizeThatFits.
        View& content = *cell->contentView();
        bool constrained = std::any_of(
            content.subviews().begin(), content.subviews().end(),
            [](const View::Ptr& v) { return !v->translatesAutoresizingMaskIntoConstraints(); });
        size = constrained ? content.systemLayoutSizeFittingSize({0, 0})
                           : cell->sizeThatFits(estimate);
    });
    // A size that is empty in either direction falls back to the whole estimate, which is then
    // stored like a measured one.
    if (size.width <= 0 || size.height <= 0) size = estimate;
    // The measuring cell is an ordinary one: it waits in the queue for the next item.
    queue_[queueKey("", cell->reuseIdentifier())].push_back(cell);
    fitted_[ip] = size;
    return size;
}

void CollectionView::deleteSections(const std::vector<long>& s) {
    performBatchUpdates([&] {
        updates_->deleteSections.insert(updates_->deleteSections.end(), s.begin(), s.end());
    });
}

}  // namespace ui
