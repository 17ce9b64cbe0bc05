/*
 * Shows a scrolling list of sections and rows while keeping cells just for the rows near the
 * visible area. Row and section counts come from the data source on first need. computeGeometry
 * then turns heights into tops, and each layout pass creates, measures, places and recycles cells
 * through realizeVisible. Setters mostly mark the model or the geometry stale and ask for layout,
 * so the work happens later, in that order. Swipe actions, drag reordering and the section index
 * sit on top of this and keep their own state. Batch updates compare the old counts with the data
 * source's new ones, so the data source must change before the update ends.
 */
#include "ui/TableView.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/PanGestureRecognizer.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/Touch.h"
#include "ui/internal/BatchUpdate.h"
#include "ui/internal/GestureGate.h"

namespace ui {

namespace {
const foundation::Logger& tableViewLog() {
    static foundation::Logger logger("ui", "TableView");
    return logger;
}
// Default header/footer views made for titles share this identifier.
const std::string kTitleHeaderIdentifier = "\x01title";
// headerHeightFor falls back on these heights when neither the delegate nor the table's property
// gives a height of zero or more.
constexpr double kPlainTitleHeight = 28;
constexpr double kGroupedTitleHeight = 38;
constexpr double kGroupedSpacing = 18;
// Lower limit for a swipe button. prepareSwipeActions takes the larger of this and the fitted
// width plus 30, so a fitted width of 40 gives 74 and one of 60 gives 90.
constexpr double kSwipeButtonMinWidth = 74;
constexpr double kIndexWidth = 16;
}  // namespace

// The default heights hand back the table's own properties, so a delegate that overrides none of
// them changes nothing. A negative property value passes through as well and keeps its meaning of
// "work the height out".
double TableViewDelegate::heightForRowAtIndexPath(TableView& tv, const IndexPath&) {
    return tv.rowHeight();
}
double TableViewDelegate::heightForHeaderInSection(TableView& tv, long) {
    return tv.sectionHeaderHeight();
}
double TableViewDelegate::heightForFooterInSection(TableView& tv, long) {
    return tv.sectionFooterHeight();
}

// Collects the changes named between beginUpdates and the matching endUpdates. One call with the
// None animation clears animated for the whole batch, not just for its own rows.
struct TableView::Updates : BatchUpdate {
    bool animated = true;
};

// The constructor copies from this shared object, so a change made here later does not recolour a
// table that already exists.
TableView::Appearance& TableView::appearance() {
    static Appearance a;
    return a;
}

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    const Appearance& a = appearance();
    setBackgroundColor(a.backgroundColor.value_or(
        style == TableViewStyle::Plain ? Color::systemBackground() : Color::groupedBackground()));
    if (a.separatorColor) separatorColor_ = *a.separatorColor;
    setAlwaysBounceVertical(true);
    // The handler captures this directly because weak_from_this gives nothing usable inside a
    // constructor: no shared pointer owns the object yet.
    swipePan_ =
        std::make_shared<PanGestureRecognizer>([this](GestureRecognizer&) { handleSwipePan(); });
    swipeGate_ = std::make_unique<GestureGate>();
    swipeGate_->shouldBegin = [this](GestureRecognizer&) { return swipeCanBegin(); };
    swipePan_->setDelegate(swipeGate_.get());
    addGestureRecognizer(swipePan_);
}

// The recognizer is shared and may outlive the table, while it holds a plain pointer to the gate
// that the table owns. Clearing the pointer here keeps it from dangling once the gate is
// destroyed.
TableView::~TableView() { swipePan_->setDelegate(nullptr); }

// Nothing is asked of the new data source here. Clearing modelLoaded_ makes the next layout or
// geometry query rebuild the model.
void TableView::setDataSource(TableViewDataSource* dataSource) {
    dataSource_ = dataSource;
    modelLoaded_ = false;
    setNeedsLayout();
}

// The same object also serves as the scroll view's delegate. Heights may come from it, so the tops
// worked out with the previous delegate no longer hold.
void TableView::setTableDelegate(TableViewDelegate* delegate) {
    tableDelegate_ = delegate;
    setDelegate(delegate);
    geometryValid_ = false;
    setNeedsLayout();
}

// --- reuse ---

void TableView::registerCell(const std::string& identifier, CellFactory factory) {
    cellFactories_[identifier] = std::move(factory);
}

void TableView::registerHeaderFooter(const std::string& identifier, HeaderFooterFactory factory) {
    headerFactories_[identifier] = std::move(factory);
}

// Returns a queued cell if there is one, otherwise one from the registered factory, otherwise
// null. Factory-made cells do not go through prepareForReuse; queued ones do, after leaving the
// queue.
TableViewCell::Ptr TableView::takeQueuedCell(const std::string& identifier,
                                             const std::optional<IndexPath>& row) {
    auto it = cellQueue_.find(identifier);
    if (it != cellQueue_.end() && !it->second.empty()) {
        auto& queue = it->second;
        // The cell that showed this row before a reload; else the newest one that showed no
        // other row being made again; else the newest.
        auto pick = std::prev(queue.end());
        // reloadedFrom_ says which row each cell showed before the last reload. With A from row 0,
        // B from row 1 and C with no entry in the queue, a request for row 1 gets B and a request
        // for row 5 gets C. Taking A for row 5 would rob row 0 of the cell that already shows it.
        if (!reloadedFrom_.empty()) {
            auto shown = [&](const TableViewCell::Ptr& c) -> const IndexPath* {
                auto from = reloadedFrom_.find(c.get());
                return from == reloadedFrom_.end() ? nullptr : &from->second;
            };
            auto same = queue.rend();
            if (row)
                same = std::find_if(queue.rbegin(), queue.rend(), [&](const auto& c) {
                    auto* ip = shown(c);
                    return ip && *ip == *row;
                });
            if (same == queue.rend())
                same = std::find_if(queue.rbegin(), queue.rend(),
                                    [&](const auto& c) { return !shown(c); });
            // A reverse iterator's base() points one past its element, so stepping back once gives
            // the forward iterator that erase needs.
            if (same != queue.rend()) pick = std::prev(same.base());
        }
        auto cell = *pick;
        queue.erase(pick);
        // Once handed out, the cell has no former row any more. Leaving the entry would match it
        // to that row again the next time it is queued.
        reloadedFrom_.erase(cell.get());
        cell->prepareForReuse();
        return cell;
    }
    auto f = cellFactories_.find(identifier);
    if (f != cellFactories_.end()) return f->second(identifier);
    return nullptr;
}

// The caller names no row, but makeCell has noted the row it is working on in makingRow_, so this
// form can still find the cell that showed that row before a reload.
TableViewCell::Ptr TableView::dequeueReusableCell(const std::string& identifier) {
    return takeQueuedCell(identifier, makingRow_);
}

TableViewCell::Ptr TableView::dequeueReusableCell(const std::string& identifier,
                                                  const IndexPath& ip) {
    // Unlike the form without an index path, this one answers a missing registration with a logged
    // error and a default cell. That cell carries the identifier, so it is queued under it later.
    if (auto cell = takeQueuedCell(identifier, ip)) return cell;
    tableViewLog().error("no cell registered for identifier '" + identifier + "'");
    return std::make_shared<TableViewCell>(TableViewCellStyle::Default, identifier);
}

// Takes the newest queued view, with no matching to a former section. The identifier for title
// views works without registration because of the fallback at the end, though a factory registered
// under it would come first.
TableViewHeaderFooterView::Ptr TableView::dequeueReusableHeaderFooterView(
    const std::string& identifier) {
    auto it = headerQueue_.find(identifier);
    if (it != headerQueue_.end() && !it->second.empty()) {
        auto view = it->second.back();
        it->second.pop_back();
        view->prepareForReuse();
        return view;
    }
    auto f = headerFactories_.find(identifier);
    if (f != headerFactories_.end()) return f->second(identifier);
    if (identifier == kTitleHeaderIdentifier)
        return std::make_shared<TableViewHeaderFooterView>(identifier);
    return nullptr;
}

// Cells parked by reloadData are already in their queues, so they count here even while they are
// still subviews of the table.
std::size_t TableView::queuedCellCount() const {
    std::size_t n = 0;
    for (auto& [id, q] : cellQueue_) n += q.size();
    return n;
}

// Tells the delegate first, while the cell is still in the table. A cell without an identifier
// cannot be asked for again, so it is taken out and dropped even when keepInPlace is set. With
// keepInPlace, a reusable cell is in its queue and in the table at once until removeParkedViews
// runs.
void TableView::recycleCell(const IndexPath& ip, const TableViewCell::Ptr& cell, bool keepInPlace) {
    if (tableDelegate_) tableDelegate_->didEndDisplayingCell(*this, *cell, ip);
    if (cell->reuseIdentifier().empty()) {
        cell->removeFromSuperview();
        return;
    }
    if (keepInPlace)
        parked_.push_back(cell);
    else
        cell->removeFromSuperview();
    cellQueue_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::recycleHeader(View::Ptr view, bool keepInPlace) {
    if (keepInPlace)
        parked_.push_back(view);
    else
        view->removeFromSuperview();
    // Delegates may supply any kind of view. Those that are not TableViewHeaderFooterView, or have
    // no identifier, are not queued.
    auto hf = std::dynamic_pointer_cast<TableViewHeaderFooterView>(view);
    if (hf && !hf->reuseIdentifier().empty()) headerQueue_[hf->reuseIdentifier()].push_back(hf);
}

// Settles the views that reloadData left in place. Those now found in visible_, headers_ or
// footers_ were taken up again and stay; the others leave the table. The list holds weak
// references, so a view that has since been destroyed is skipped.
void TableView::removeParkedViews() {
    const auto parked = std::move(parked_);
    // A moved-from vector has no guaranteed contents, so it is emptied explicitly before new views
    // are parked.
    parked_.clear();
    for (const auto& weak : parked) {
        auto view = weak.lock();
        if (!view || view->superview() != this) continue;
        const bool shown =
            std::any_of(visible_.begin(), visible_.end(),
                        [&](const auto& e) { return e.second.get() == view.get(); }) ||
            std::any_of(headers_.begin(), headers_.end(),
                        [&](const auto& e) { return e.second.get() == view.get(); }) ||
            std::any_of(footers_.begin(), footers_.end(),
                        [&](const auto& e) { return e.second.get() == view.get(); });
        if (!shown) view->removeFromSuperview();
    }
}

// --- model ---

void TableView::reloadData() {
    // Asked for by a cell being made (a save its data source caused): the rows being
    // placed stay valid until this pass ends; the reload follows it.
    if (realizing_) {
        reloadAfterRealizing_ = true;
        return;
    }
    // Swipe actions are closed while the old rows still exist, so the delegate hears the end of
    // editing for an index path of the old model.
    hideSwipeActions(false);
    reloadedFrom_.clear();
    // The cells and headers stay where they are until the rows are placed again: those that
    // come back for the same rows are not taken out of the table and put back, which would
    // have the whole table drawn again for one changed row.
    for (auto& [ip, cell] : visible_) {
        recycleCell(ip, cell, true);
        // Recorded only for reusable cells: the others have just been removed from the table and
        // cannot come back. The raw pointer serves as a key and is not dereferenced.
        if (!cell->reuseIdentifier().empty()) reloadedFrom_[cell.get()] = ip;
    }
    visible_.clear();
    for (auto& [s, v] : headers_) recycleHeader(v, true);
    for (auto& [s, v] : footers_) recycleHeader(v, true);
    headers_.clear();
    footers_.clear();
    selected_.clear();
    highlighted_.reset();
    // Dropping the sections also drops every measured height, and the selection was cleared above.
    // To keep both for unchanged rows, use a batch update instead. New cells appear at the next
    // layout, not inside this call.
    rebuildModel();
    setNeedsLayout();
}

// Asks the data source for counts and index titles, not for cells or heights. Negative counts are
// taken as zero. The raised generation tells a pending swipe action that the table has changed in
// the meantime.
void TableView::rebuildModel() {
    ++modelGeneration_;
    sections_.clear();
    indexTitles_.clear();
    // Set before the data source is called, so that a data source asking the table for its row
    // count does not start another rebuild from inside this one.
    modelLoaded_ = true;
    geometryValid_ = false;
    if (!dataSource_) return;
    long n = std::max(0L, dataSource_->numberOfSectionsInTableView(*this));
    sections_.resize(n);
    for (long s = 0; s < n; ++s)
        sections_[s].rows.resize(std::max(0L, dataSource_->numberOfRowsInSection(*this, s)));
    indexTitles_ = dataSource_->sectionIndexTitlesForTableView(*this);
    // An index view without titles would stay on screen, since layoutSectionIndex returns early
    // when there are none. It makes a new view if titles come back.
    if (indexTitles_.empty() && indexView_) {
        indexView_->removeFromSuperview();
        indexView_.reset();
    }
}

void TableView::loadModelIfNeeded() {
    if (!modelLoaded_) rebuildModel();
}

// Loads the model on first use, hence the const_cast on a const method. A section out of range has
// zero rows, which callers rely on when they check index paths.
long TableView::numberOfRowsInSection(long section) const {
    const_cast<TableView*>(this)->loadModelIfNeeded();
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<long>(sections_[section].rows.size());
}

void TableView::setRowHeight(double height) {
    rowHeight_ = height;
    // rowHeightFor returns a measured height without looking at rowHeight_ again, so the rows have
    // to be reset for the new value to count.
    for (auto& s : sections_)
        for (auto& r : s.rows) r = Row{};
    geometryValid_ = false;
    setNeedsLayout();
}

// Measured rows keep their heights. The new estimate reaches only the rows that have not been
// measured yet, at the next computeGeometry.
void TableView::setEstimatedRowHeight(double height) {
    estimatedRowHeight_ = height;
    geometryValid_ = false;
    setNeedsLayout();
}

// Section header and footer heights are asked for afresh in each computeGeometry, so marking the
// geometry stale is enough.
void TableView::setSectionHeaderHeight(double height) {
    sectionHeaderHeight_ = height;
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setSectionFooterHeight(double height) {
    sectionFooterHeight_ = height;
    geometryValid_ = false;
    setNeedsLayout();
}

// The view's height is read from its frame when the geometry is computed, so it needs its height
// before it is set. Its width is replaced by the table's at layout. Null removes the present
// header view.
void TableView::setTableHeaderView(View::Ptr view) {
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setTableFooterView(View::Ptr view) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (tableFooterView_) addSubview(tableFooterView_);
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setHeightFollowsContent(bool follows) {
    followsContent_ = follows;
    invalidateIntrinsicContentSize();
}

// When the height follows the content, the whole geometry is worked out here even before the first
// layout. Rows not yet measured count with their estimates, and computeGeometry invalidates this
// size again when the total changes. Content of 400 with insets of 20 and 34 gives 454.
Size TableView::intrinsicContentSize() const {
    if (!followsContent_) return ScrollView::intrinsicContentSize();
    auto* self = const_cast<TableView*>(this);
    self->loadModelIfNeeded();
    if (!geometryValid_) self->computeGeometry();
    EdgeInsets e = adjustedContentInset();
    return {ViewNoIntrinsicMetric, contentSize().height + e.top + e.bottom};
}

// --- geometry ---

double TableView::headerHeightFor(long section, bool footer) {
    // The delegate's answer replaces the table's property, and zero or more is final. A negative
    // value picks a height by title and style: a titled section gets 28 when plain and 38 when
    // grouped, an untitled one 0 or 18. The delegate's header view is not consulted here, so in a
    // plain table an untitled section with such a view needs an explicit height.
    double h = footer ? sectionFooterHeight_ : sectionHeaderHeight_;
    if (tableDelegate_)
        h = footer ? tableDelegate_->heightForFooterInSection(*this, section)
                   : tableDelegate_->heightForHeaderInSection(*this, section);
    if (h >= 0) return h;
    bool titled = false;
    if (dataSource_) {
        auto title = footer ? dataSource_->titleForFooterInSection(*this, section)
                            : dataSource_->titleForHeaderInSection(*this, section);
        titled = title.has_value();
    }
    bool plain = style_ == TableViewStyle::Plain;
    if (titled) return plain ? kPlainTitleHeight : kGroupedTitleHeight;
    return plain ? 0 : kGroupedSpacing;
}

// A measured height is final until the row is reset. A delegate or table height of zero or more
// counts as measured at once; a negative one means that the cell decides. The row then gets an
// estimate and stays unmeasured, so realizeVisibleRows measures it when its cell exists.
double TableView::rowHeightFor(const IndexPath& ip, Row& row) {
    if (row.measured) return row.height;
    double h = tableDelegate_ ? tableDelegate_->heightForRowAtIndexPath(*this, ip) : rowHeight_;
    if (h >= 0) {
        row.height = h;
        row.measured = true;
        return h;
    }
    // Self-sizing: an estimate until the cell is measured.
    double guess =
        tableDelegate_ ? tableDelegate_->estimatedHeightForRowAtIndexPath(*this, ip) : -1;
    // An estimate of zero counts as none, unlike a real height of zero. The order is the
    // delegate's estimate, the table's, then the default cell height.
    if (guess <= 0) guess = estimatedRowHeight_;
    row.height = guess > 0 ? guess : TableViewCell::kDefaultHeight;
    return row.height;
}

// Stacks everything from top to bottom. With a table header of 50, a section header of 28, two
// rows of 44 and no footer, the section's top is 50, its rows start at 78 and 122, and its bottom
// is 166, where the next section begins.
void TableView::computeGeometry() {
    double y = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
    for (long s = 0; s < numberOfSections(); ++s) {
        Section& sec = sections_[s];
        sec.top = y;
        sec.headerHeight = headerHeightFor(s, false);
        y += sec.headerHeight;
        sec.rowTops.resize(sec.rows.size());
        for (std::size_t r = 0; r < sec.rows.size(); ++r) {
            sec.rowTops[r] = y;
            y += rowHeightFor({s, static_cast<long>(r)}, sec.rows[r]);
        }
        sec.footerHeight = headerHeightFor(s, true);
        y += sec.footerHeight;
        sec.bottom = y;
    }
    if (tableFooterView_) y += tableFooterView_->frame().height();
    // Set before the calls below, so that a geometry query made in response to them reads the
    // finished tops instead of starting the computation again.
    geometryValid_ = true;
    setContentSize({bounds().width(), y});
    // Comparing with the last height keeps a table whose content height is unchanged from asking
    // its container for layout again after each computation.
    if (followsContent_ && y != lastContentHeight_) {
        lastContentHeight_ = y;
        invalidateIntrinsicContentSize();
    }
}

Rect TableView::rectForSection(long section) {
    loadModelIfNeeded();
    if (!geometryValid_) computeGeometry();
    if (section < 0 || section >= numberOfSections()) return {};
    auto& s = sections_[section];
    return {0, s.top, bounds().width(), s.bottom - s.top};
}

// The height may still be an estimate if the row has not been near the visible area, so the
// rectangle can change after a layout. Index paths out of range give an empty rectangle.
Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) {
    loadModelIfNeeded();
    if (!geometryValid_) computeGeometry();
    if (ip.section < 0 || ip.section >= numberOfSections()) return {};
    auto& s = sections_[ip.section];
    if (ip.row < 0 || ip.row >= static_cast<long>(s.rows.size())) return {};
    return {0, s.rowTops[ip.row], bounds().width(), s.rows[ip.row].height};
}

Rect TableView::rectForHeaderInSection(long section) {
    Rect r = rectForSection(section);
    if (r.isEmpty() && section >= numberOfSections()) return {};
    return {0, sections_[section].top, bounds().width(), sections_[section].headerHeight};
}

Rect TableView::rectForFooterInSection(long section) {
    Rect r = rectForSection(section);
    if (r.isEmpty() && section >= numberOfSections()) return {};
    auto& s = sections_[section];
    // The footer takes the end of the section: with a bottom of 166 and a footer of 20 it starts
    // at 146.
    return {0, s.bottom - s.footerHeight, bounds().width(), s.footerHeight};
}

// A binary search, which needs rowTops in ascending order. For tops 78, 122 and 166 and y = 130
// the search stops at index 2, so the result is 1. For y = 50 it would be -1 and is raised to 0.
// An empty section gives 0 too, so callers must check for rows themselves.
long TableView::firstRowAtOrBelow(const Section& s, double y) const {
    // The last row starting at or above y.
    auto it = std::upper_bound(s.rowTops.begin(), s.rowTops.end(), y);
    long r = static_cast<long>(it - s.rowTops.begin()) - 1;
    return std::max(0L, r);
}

// In plain style the header sticks to the visible top while its section is there, then the
// section's end pushes it out. For a section from 100 to 300 with a 28-high header and no footer,
// a visible top of 150 puts the header at 150, and one of 290 puts it at 272. Grouped headers
// scroll with their rows.
Rect TableView::shownHeaderRect(long section) {
    Rect r = rectForHeaderInSection(section);
    if (style_ != TableViewStyle::Plain || r.height() <= 0) return r;
    const Section& s = sections_[section];
    double top = contentOffset().y + adjustedContentInset().top;
    double y = std::min(std::max(r.minY(), top), s.bottom - s.footerHeight - r.height());
    return {r.minX(), std::max(r.minY(), y), r.width(), r.height()};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
    // The thin rectangle only narrows the search by height, since indexPathsForRowsInRect ignores
    // x. The contains check then decides for the exact point.
    auto rows = indexPathsForRowsInRect({p.x, p.y, 1, 0.001});
    for (auto& ip : rows)
        if (rectForRowAtIndexPath(ip).contains(p)) return ip;
    return std::nullopt;
}

// Works by vertical position and returns rows in order. Rows that merely touch the rectangle's
// edge are left out: with rows of 44 and a rectangle from 44 to 88, only row 1 is returned.
// Sections entirely outside are skipped without looking at their rows.
std::vector<IndexPath> TableView::indexPathsForRowsInRect(const Rect& rect) {
    loadModelIfNeeded();
    if (!geometryValid_) computeGeometry();
    std::vector<IndexPath> out;
    for (long s = 0; s < numberOfSections(); ++s) {
        const Section& sec = sections_[s];
        if (sec.bottom <= rect.minY() || sec.top >= rect.maxY() || sec.rows.empty()) continue;
        for (long r = firstRowAtOrBelow(sec, rect.minY()); r < static_cast<long>(sec.rows.size());
             ++r) {
            double top = sec.rowTops[r];
            if (top >= rect.maxY()) break;
            if (top + sec.rows[r].height > rect.minY()) out.push_back({s, r});
        }
    }
    return out;
}

// --- visible rows ---

TableViewCell::Ptr TableView::cellForRowAtIndexPath(const IndexPath& ip) const {
    // Knows only rows that have a cell at present. Null therefore does not mean that the row does
    // not exist; it may just be scrolled away.
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    for (auto& [ip, c] : visible_)
        if (c.get() == cell) return ip;
    return std::nullopt;
}

// visible_ also holds cells in the prefetch margin above and below, so they are filtered by the
// real bounds here.
std::vector<TableViewCell::Ptr> TableView::visibleCells() const {
    std::vector<TableViewCell::Ptr> out;
    Rect b = bounds();
    for (auto& [ip, c] : visible_)
        if (c->frame().intersects(b)) out.push_back(c);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    Rect b = bounds();
    for (auto& [ip, c] : visible_)
        if (c->frame().intersects(b)) out.push_back(ip);
    return out;
}

View::Ptr TableView::headerViewForSection(long section) const {
    auto it = headers_.find(section);
    return it == headers_.end() ? nullptr : it->second;
}

View::Ptr TableView::footerViewForSection(long section) const {
    auto it = footers_.find(section);
    return it == footers_.end() ? nullptr : it->second;
}

TableViewCell::Ptr TableView::makeCell(const IndexPath& ip) {
    // Notes the row for dequeueReusableCell and puts the former value back afterwards, so making
    // one cell inside another leaves the outer row correct.
    const auto outer = std::exchange(makingRow_, ip);
    TableViewCell::Ptr cell = dataSource_ ? dataSource_->cellForRowAtIndexPath(*this, ip) : nullptr;
    makingRow_ = outer;
    if (!cell) {
        tableViewLog().error("the data source returned no cell for row " + ip.description());
        cell = std::make_shared<TableViewCell>();
    }
    // A reused cell may carry the state of the row it showed before, so selection, editing and the
    // reorder control are set from the table's state for each cell made.
    cell->setSelected(selected_.count(ip) > 0);
    cell->setEditing(editing_);
    updateReorderControl(*cell, ip);
    return cell;
}

// The delegate's view wins over a title from the data source. Without either there is no view, yet
// the height found by headerHeightFor still takes up its space.
View::Ptr TableView::makeHeaderFooter(long section, bool footer) {
    View::Ptr view;
    if (tableDelegate_)
        view = footer ? tableDelegate_->viewForFooterInSection(*this, section)
                      : tableDelegate_->viewForHeaderInSection(*this, section);
    if (view || !dataSource_) return view;
    auto title = footer ? dataSource_->titleForFooterInSection(*this, section)
                        : dataSource_->titleForHeaderInSection(*this, section);
    if (!title) return nullptr;
    auto hf = dequeueReusableHeaderFooterView(kTitleHeaderIdentifier);
    hf->textLabel()->setText(*title);
    return hf;
}

// Guards the pass against a reload from within. While realizing_ is set, reloadData only leaves a
// note, because clearing the model would pull the rows out from under the loops below. Nested
// calls leave the parked views and the postponed reload to the outermost one.
void TableView::realizeVisible() {
    const bool outer = realizing_;
    realizing_ = true;
    realizeVisibleRows();
    if (!outer) removeParkedViews();
    realizing_ = outer;
    if (!outer && reloadAfterRealizing_) {
        // The flag is cleared and realizing_ restored before reloading; otherwise reloadData would
        // postpone itself again.
        reloadAfterRealizing_ = false;
        reloadData();
    }
}

void TableView::realizeVisibleRows() {
    loadModelIfNeeded();
    double width = bounds().width();
    std::set<IndexPath> needed;
    // Measuring can change which rows fit, so the search repeats until no height changes, at most
    // eight times. With an area of 400 and rows estimated at 100, the first pass takes rows 0 to
    // 3; if they measure 44 each, they end at 176 and the next pass adds rows 4 to 6. A measured
    // row is not measured again, so the passes settle.
    for (int pass = 0; pass < 8; ++pass) {
        if (!geometryValid_) computeGeometry();
        Rect area = bounds().insetBy(0, -kPrefetchMargin);
        auto rows = indexPathsForRowsInRect(area);
        needed = std::set<IndexPath>(rows.begin(), rows.end());
        bool changed = false;
        for (auto& ip : rows) {
            Row& row = sections_[ip.section].rows[ip.row];
            auto it = visible_.find(ip);
            if (it == visible_.end()) {
                auto cell = makeCell(ip);
                // A cell the last reload left in place is in the table already, and keeps its
                // frame until the rows' heights are known (the estimate would move it).
                const bool inPlace = cell->superview() == this;
                View::performWithoutAnimation([&] {
                    if (!inPlace)
                        cell->setFrame({0, sections_[ip.section].rowTops[ip.row], width,
                                        std::max(row.height, 0.0)});
                    // During an animated update a new cell starts invisible, outside the
                    // animation. The placing loop further down sets its alpha to 1 inside the
                    // animation, which makes it fade in.
                    if (animatingUpdate_) cell->setAlpha(0);
                });
                // Inserted at the back, so that a new cell does not cover headers or the section
                // index.
                if (!inPlace) insertSubview(cell, 0);
                if (tableDelegate_) tableDelegate_->willDisplayCell(*this, *cell, ip);
                it = visible_.emplace(ip, cell).first;
            }
            if (!row.measured) {
                double h = it->second->sizeThatFits({width, 0}).height;
                row.measured = true;
                // Only a height that differs from the estimate moves other rows and calls for
                // another pass.
                if (h != row.height) {
                    row.height = h;
                    changed = true;
                }
            }
        }
        if (!changed) break;
        geometryValid_ = false;
    }
    // Cells and headers out of the area go back to the queues.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (needed.count(it->first)) {
            ++it;
            continue;
        }
        // The entry leaves visible_ before recycleCell tells the delegate, so a lookup made from
        // that callback no longer finds the row. The iterator has already moved on by then.
        IndexPath ip = it->first;
        auto cell = it->second;
        it = visible_.erase(it);
        recycleCell(ip, cell);
    }
    bool lines = separatorStyle_ == TableViewCellSeparatorStyle::SingleLine;
    auto dragged = reorderCell_.lock();
    for (auto& [ip, cell] : visible_) {
        updateReorderControl(*cell, ip);
        if (cell == dragged && reorderFrom_) {
            // The dragged cell keeps the frame set by handleReorderPan. Placing it here would make
            // it jump back to its row on each pass.
            cell->layoutIfNeeded();
            continue;  // the finger places it
        }
        // Frames are set again for each shown row because measuring, an update or a drag may have
        // moved it. reorderShift adds the gap that opens for a dragged row.
        Rect target{0, sections_[ip.section].rowTops[ip.row] + reorderShift(ip), width,
                    sections_[ip.section].rows[ip.row].height};
        cell->setFrame(target);
        // Lines between rows, none under a section's last row.
        cell->setSeparator(
            lines && ip.row + 1 < static_cast<long>(sections_[ip.section].rows.size()),
            separatorColor_, separatorInset_);
        if (animatingUpdate_) cell->setAlpha(1);
        cell->layoutIfNeeded();
    }
    Rect area = bounds().insetBy(0, -kPrefetchMargin);
    // Round one handles headers, round two footers. Each first moves or recycles the views it has,
    // then makes those that are lacking. Headers go by their shown position, so a pinned one stays
    // while its section's own top is far above the area.
    for (int footer = 0; footer < 2; ++footer) {
        auto& map = footer ? footers_ : headers_;
        for (auto it = map.begin(); it != map.end();) {
            Rect r = footer ? rectForFooterInSection(it->first) : shownHeaderRect(it->first);
            if (it->first < numberOfSections() && r.height() > 0 && r.intersects(area)) {
                it->second->setFrame(r);
                if (!footer && style_ == TableViewStyle::Plain)
                    bringSubviewToFront(it->second.get());
                ++it;
            } else {
                recycleHeader(it->second);
                it = map.erase(it);
            }
        }
        for (long s = 0; s < numberOfSections(); ++s) {
            Rect r = footer ? rectForFooterInSection(s) : shownHeaderRect(s);
            if (r.height() <= 0 || !r.intersects(area) || map.count(s)) continue;
            auto view = makeHeaderFooter(s, footer);
            if (!view) continue;
            // A pinned header covers the rows scrolling under it.
            if (!footer && style_ == TableViewStyle::Plain && !view->backgroundColor())
                view->setBackgroundColor(Color::barBackground());
            // Placed without animation, so that a new header does not slide or grow in from an
            // empty frame when the pass runs inside an update's animation.
            View::performWithoutAnimation([&] { view->setFrame(r); });
            if (view->superview() != this) addSubview(view);
            if (!footer && tableDelegate_) tableDelegate_->willDisplayHeaderView(*this, *view, s);
            map.emplace(s, view);
        }
    }
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (tableHeaderView_) {
        Rect f = tableHeaderView_->frame();
        tableHeaderView_->setFrame({0, 0, bounds().width(), f.height()});
    }
    // computeGeometry stores the bounds' width as the content width, so a difference here means
    // that the table was resized since then.
    if (contentSize().width != bounds().width()) geometryValid_ = false;
    realizeVisible();
    // The footer view comes after realizeVisible because measuring rows there can move the last
    // section's bottom. Without sections it sits right below the table's header view.
    if (tableFooterView_) {
        Rect f = tableFooterView_->frame();
        double y = sections_.empty() ? (tableHeaderView_ ? tableHeaderView_->frame().height() : 0)
                                     : sections_.back().bottom;
        tableFooterView_->setFrame({0, y, bounds().width(), f.height()});
    }
    layoutSectionIndex();
}

void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position,
                                       bool animated) {
    // Twice when not animated: measuring rows on the way may move the target.
    for (int pass = 0; pass < (animated ? 1 : 2); ++pass) {
        // Read again in each round, since the layout at the end of the first one may have replaced
        // estimates with measured heights above or at the target.
        Rect r = rectForRowAtIndexPath(ip);
        if (r.isEmpty() && r.origin.y == 0 && ip.section >= numberOfSections()) return;
        EdgeInsets e = adjustedContentInset();
        double visible = bounds().height() - e.top - e.bottom;
        double y = contentOffset().y;
        // Example with a height of 600, insets of 20 and 34 and a row from 1000 to 1044: Top gives
        // 980, Middle 1022 - 20 - 273 = 729, Bottom 1044 - 600 + 34 = 478. None moves just far
        // enough to show the row, or not at all if it is already in view.
        switch (position) {
            case TableViewScrollPosition::Top:
                y = r.minY() - e.top;
                break;
            case TableViewScrollPosition::Middle:
                y = r.midY() - e.top - visible / 2;
                break;
            case TableViewScrollPosition::Bottom:
                y = r.maxY() - bounds().height() + e.bottom;
                break;
            case TableViewScrollPosition::None:
                if (r.minY() < y + e.top)
                    y = r.minY() - e.top;
                else if (r.maxY() > y + bounds().height() - e.bottom)
                    y = r.maxY() - bounds().height() + e.bottom;
                break;
        }
        // Rows near either end cannot always reach the wanted position; the clamp keeps the
        // content from being scrolled past its limits.
        y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
        setContentOffset({contentOffset().x, y}, animated);
        if (!animated) layoutIfNeeded();
    }
}

// --- selection ---

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    return *selected_.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const {
    return {selected_.begin(), selected_.end()};
}

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool animated,
                                     TableViewScrollPosition position) {
    // Selection by the program does not call the delegate, unlike userSelect. Without multiple
    // selection, or with no index path, the old selection goes first. An index path past the end
    // is checked only after that, so in single mode it leaves nothing selected.
    bool multiple = editing_ ? allowsMultipleDuringEditing_ : allowsMultipleSelection_;
    if (!ip || !multiple) {
        for (auto& s : selected_)
            if (auto c = cellForRowAtIndexPath(s)) c->setSelected(false, animated);
        selected_.clear();
    }
    if (!ip) return;
    if (ip->section >= numberOfSections() || ip->row >= numberOfRowsInSection(ip->section)) {
        tableViewLog().error("selecting a row that does not exist: " + ip->description());
        return;
    }
    selected_.insert(*ip);
    if (auto c = cellForRowAtIndexPath(*ip)) c->setSelected(true, animated);
    if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*ip, position, animated);
}

// Does not tell the delegate; userDeselect does so around this call. Also works for rows without a
// cell, since makeCell reads selected_ later.
void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated) {
    selected_.erase(ip);
    if (auto c = cellForRowAtIndexPath(ip)) c->setSelected(false, animated);
}

void TableView::userSelect(const IndexPath& ip) {
    bool multiple = editing_ ? allowsMultipleDuringEditing_ : allowsMultipleSelection_;
    // With multiple selection a second tap on a row takes it out again.
    if (multiple && selected_.count(ip)) {
        userDeselect(ip);
        return;
    }
    std::optional<IndexPath> target = ip;
    // The delegate may choose another row or refuse with no value. From here on only the target
    // counts, not the tapped row.
    if (tableDelegate_) target = tableDelegate_->willSelectRowAtIndexPath(*this, ip);
    if (!target) return;
    if (!multiple) {
        // A copy, because userDeselect erases from selected_ while the loop runs. A row that the
        // delegate refuses to deselect stays selected beside the new one.
        auto previous = selected_;
        for (auto& s : previous)
            if (s != *target) userDeselect(s);
    }
    selected_.insert(*target);
    if (auto c = cellForRowAtIndexPath(*target)) c->setSelected(true, false);
    if (tableDelegate_) tableDelegate_->didSelectRowAtIndexPath(*this, *target);
}

void TableView::userDeselect(const IndexPath& ip) {
    std::optional<IndexPath> target = ip;
    if (tableDelegate_) target = tableDelegate_->willDeselectRowAtIndexPath(*this, ip);
    if (!target) return;
    deselectRowAtIndexPath(*target, false);
    if (tableDelegate_) tableDelegate_->didDeselectRowAtIndexPath(*this, *target);
}

void TableView::touchesBegan(const std::vector<Touch*>& touches, const Event&) {
    if (touches.empty()) return;
    if (swiped_) {
        // A touch elsewhere closes the shown swipe actions.
        hideSwipeActions(true);
        // The touch is used up by closing the actions: no row is highlighted, so touchesEnded will
        // not select one either.
        return;
    }
    bool allowed = editing_ ? allowsSelectionDuringEditing_ : allowsSelection_;
    if (!allowed) return;
    auto ip = indexPathForRowAtPoint(touches[0]->locationInView(this));
    if (!ip) return;
    if (tableDelegate_ && !tableDelegate_->shouldHighlightRowAtIndexPath(*this, *ip)) return;
    // Remembers the row under the finger. It is selected only when the touch ends on the same row.
    highlighted_ = ip;
    if (auto c = cellForRowAtIndexPath(*ip)) c->setHighlighted(true);
}

void TableView::touchesMoved(const std::vector<Touch*>&, const Event&) {}

void TableView::touchesEnded(const std::vector<Touch*>& touches, const Event&) {
    if (!highlighted_) return;
    IndexPath ip = *highlighted_;
    // Cleared before userSelect, whose delegate calls may reload or change the table.
    highlighted_.reset();
    if (auto c = cellForRowAtIndexPath(ip)) c->setHighlighted(false);
    // A touch that became a scroll only loses its highlight and selects nothing.
    if (touches.empty() || isDragging() || isDecelerating()) return;
    if (indexPathForRowAtPoint(touches[0]->locationInView(this)) != ip) return;
    userSelect(ip);
}

void TableView::touchesCancelled(const std::vector<Touch*>&, const Event&) {
    if (!highlighted_) return;
    if (auto c = cellForRowAtIndexPath(*highlighted_)) c->setHighlighted(false);
    highlighted_.reset();
}

// --- editing ---

void TableView::setEditing(bool editing, bool animated) {
    if (editing_ == editing) return;
    // Open swipe actions and a running drag belong to the mode being left, so both end before
    // editing_ changes. The drag is dropped without moving the row.
    hideSwipeActions(animated);
    if (reorderFrom_) endReorder(false);
    editing_ = editing;
    // Selection does not carry across the mode change.
    for (auto& s : selected_)
        if (auto c = cellForRowAtIndexPath(s)) c->setSelected(false);
    selected_.clear();
    // Covers cells that exist now, including those in the prefetch margin. Cells made later get
    // the mode in makeCell.
    for (auto& [ip, cell] : visible_) {
        cell->setEditing(editing, animated);
        updateReorderControl(*cell, ip);
    }
}

// Builds the buttons for one row and returns their total width; 0 means that there is nothing to
// show. Closing first keeps at most one row open. The swipe state is recorded only at the end, so
// a refused row leaves none behind.
double TableView::prepareSwipeActions(const IndexPath& ip, SwipeActionsEdge edge) {
    hideSwipeActions(false);
    if (ip.section >= numberOfSections() || ip.row >= numberOfRowsInSection(ip.section)) return 0;
    SwipeActionsConfiguration::Ptr config;
    if (tableDelegate_)
        config =
            edge == SwipeActionsEdge::Leading
                ? tableDelegate_->leadingSwipeActionsConfigurationForRowAtIndexPath(*this, ip)
                : tableDelegate_->trailingSwipeActionsConfigurationForRowAtIndexPath(*this, ip);
    bool canEdit = dataSource_ && dataSource_->canEditRowAtIndexPath(*this, ip);
    // Only a missing configuration brings up the default Delete. A delegate can suppress it by
    // returning a configuration without actions, which ends at the check further down.
    if (!config && edge == SwipeActionsEdge::Trailing && canEdit &&
        (!tableDelegate_ || tableDelegate_->editingStyleForRowAtIndexPath(*this, ip) ==
                                TableViewCellEditingStyle::Delete)) {
        // The platform's default: a Delete button that commits the delete editing style.
        std::weak_ptr<Responder> weak = weak_from_this();
        config = SwipeActionsConfiguration::create({ContextualAction::create(
            ContextualActionStyle::Destructive, "Delete",
            [weak, ip](ContextualAction&, View&, ContextualAction::Completion done) {
                auto self = std::static_pointer_cast<TableView>(weak.lock());
                if (self && self->dataSource_)
                    self->dataSource_->commitEditingStyle(*self, TableViewCellEditingStyle::Delete,
                                                          ip);
                // Reports success to performShownSwipeAction, which deletes the row itself unless
                // the data source has already updated the table.
                done(true);
            })});
    }
    // Both edges need an editable row, including leading actions that the delegate supplies.
    if (!canEdit || !config || config->actions().empty()) return 0;
    // The buttons are built for a cell, so a row that is scrolled away is brought in first,
    // without animation because the cell is needed at once.
    if (!cellForRowAtIndexPath(ip))
        scrollToRowAtIndexPath(ip, TableViewScrollPosition::None, false);
    auto cell = cellForRowAtIndexPath(ip);
    if (!cell) return 0;

    auto actionsView = View::create();
    double total = 0;
    double h = cell->bounds().height();
    std::weak_ptr<Responder> weak = weak_from_this();
    for (std::size_t i = 0; i < config->actions().size(); ++i) {
        auto& action = config->actions()[i];
        auto button = Button::create(ButtonType::Custom);
        button->setTitle(action->title());
        button->setTitleColor(Color::white());
        if (action->image()) button->setImage(action->image());
        button->setBackgroundColor(action->backgroundColor());
        button->setAccessibilityLabel(action->title());
        double w = std::max(kSwipeButtonMinWidth, button->sizeThatFits({0, h}).width + 30);
        button->setFrame({total, 0, w, h});
        // The button keeps the action's index and looks it up again when tapped, in whatever
        // configuration is shown by then.
        button->addTarget(this, ControlEventTouchUpInside, [weak, i](Control&, unsigned) {
            if (auto self = weak.lock())
                static_cast<TableView*>(self.get())->performShownSwipeAction(i);
        });
        actionsView->addSubview(button);
        total += w;
    }
    double cw = cell->bounds().width();
    actionsView->setFrame(edge == SwipeActionsEdge::Trailing ? Rect{cw - total, 0, total, h}
                                                             : Rect{0, 0, total, h});
    if (edge == SwipeActionsEdge::Leading) {
        // Leading actions read from the edge inwards.
        double x = 0;
        for (auto it = actionsView->subviews().rbegin(); it != actionsView->subviews().rend();
             ++it) {
            // Only frames change here. The subviews stay in the order of the actions, which
            // performShownSwipeAction relies on to find the button for an index.
            Rect f = (*it)->frame();
            (*it)->setFrame({x, 0, f.width(), h});
            x += f.width();
        }
    }
    cell->setSwipeActionsView(actionsView);
    swiped_ = ip;
    swipedEdge_ = edge;
    swipeConfig_ = config;
    swipedCell_ = cell;
    swipeWidth_ = total;
    if (tableDelegate_) tableDelegate_->willBeginEditingRowAtIndexPath(*this, ip);
    return total;
}

bool TableView::showSwipeActions(const IndexPath& ip, SwipeActionsEdge edge) {
    double total = prepareSwipeActions(ip, edge);
    auto cell = swipedCell_.lock();
    // Trailing actions lie at the right end of the row, so the row moves left by a negative offset
    // to uncover them; leading ones need a positive offset.
    if (total <= 0 || !cell) return false;
    View::animate(0.25, [&] {
        cell->setSwipeOffset(edge == SwipeActionsEdge::Trailing ? -total : total);
        cell->layoutIfNeeded();
    });
    return true;
}

bool TableView::dragShouldScroll(Point t) {
    // A mostly horizontal drag on a row with actions is the row's, not the scroll's.
    return !(std::fabs(t.x) > std::fabs(t.y) && swipeCanBegin());
}

bool TableView::swipeCanBegin() {
    if (editing_ || isDecelerating()) return false;
    Point t = swipePan_->translationInView(this);
    // A drag that is as vertical as it is horizontal counts as vertical and is left to scrolling.
    if (std::fabs(t.x) <= std::fabs(t.y)) return false;
    Point at = swipePan_->locationInView(this);
    // Subtracting the translation gives the place where the finger came down. Now at (200, 300)
    // after moving (-40, 5), it started at (240, 295), and the row there is the one that counts.
    auto ip = indexPathForRowAtPoint({at.x - t.x, at.y - t.y});
    if (!ip) return false;
    // An open row can always be dragged closed.
    if (swiped_ && *swiped_ == *ip) return true;
    if (!dataSource_ || !dataSource_->canEditRowAtIndexPath(*this, *ip)) return false;
    // Rightward drags need a leading configuration at this point. Leftward ones may begin on any
    // editable row, and prepareSwipeActions can still find nothing to show.
    if (t.x > 0)
        return tableDelegate_ &&
               tableDelegate_->leadingSwipeActionsConfigurationForRowAtIndexPath(*this, *ip);
    return true;
}

void TableView::handleSwipePan() {
    Point t = swipePan_->translationInView(this);
    Point at = swipePan_->locationInView(this);
    switch (swipePan_->state()) {
        case GestureRecognizerState::Began: {
            auto ip = indexPathForRowAtPoint({at.x - t.x, at.y - t.y});
            if (!ip) return;
            auto open = swipedCell_.lock();
            // On a row that is already open, the drag goes on from its present offset instead of
            // rebuilding the buttons.
            if (swiped_ && *swiped_ == *ip && open) {
                swipeStart_ = open->swipeOffset();
            } else {
                SwipeActionsEdge edge =
                    t.x < 0 ? SwipeActionsEdge::Trailing : SwipeActionsEdge::Leading;
                // prepareSwipeActions has closed any earlier row by now, so after this return
                // swipedCell_ is empty and the later Changed events do nothing.
                if (prepareSwipeActions(*ip, edge) <= 0) return;
                swipeStart_ = 0;
            }
            [[fallthrough]];
        }
        case GestureRecognizerState::Changed: {
            auto cell = swipedCell_.lock();
            if (!cell) return;
            // The row follows the finger; past its actions it moves at a third of the pace.
            double sign = swipedEdge_ == SwipeActionsEdge::Trailing ? -1 : 1;
            // Distance in the opening direction, for either edge. With trailing actions 148 wide
            // and a drag of -208, along is 208 and is slowed to 148 + 60 / 3 = 168, so the offset
            // is -168. The lower limit of 0 stops the row at its closed place. When a full swipe
            // is allowed, the slowing does not apply.
            double along = std::max(0.0, sign * (swipeStart_ + t.x));
            bool fullSwipe = swipeConfig_ && swipeConfig_->performsFirstActionWithFullSwipe();
            if (along > swipeWidth_ && !fullSwipe) along = swipeWidth_ + (along - swipeWidth_) / 3;
            cell->setSwipeOffset(sign * along);
            cell->layoutIfNeeded();
            break;
        }
        case GestureRecognizerState::Ended:
        case GestureRecognizerState::Cancelled: {
            auto cell = swipedCell_.lock();
            if (!cell || !swiped_) return;
            double sign = swipedEdge_ == SwipeActionsEdge::Trailing ? -1 : 1;
            double along = sign * cell->swipeOffset();
            // Speed in the opening direction: positive opens further, negative closes.
            double v = sign * swipePan_->velocityInView(this).x;
            bool cancelled = swipePan_->state() == GestureRecognizerState::Cancelled;
            bool full = swipeConfig_ && swipeConfig_->performsFirstActionWithFullSwipe() &&
                        along > cell->bounds().width() * 0.6;
            // Past 60 percent of the row's width the first action runs, if full swipes are
            // allowed: beyond 240 on a row of 400. Otherwise speed decides before distance: above
            // 300 opens, at -300 or below closes, and in between the row must be more than half
            // open. With actions 148 wide, 80 opens and 60 closes.
            if (!cancelled && full) {
                performShownSwipeAction(0);
            } else if (!cancelled && (v > 300 || (v > -300 && along > swipeWidth_ / 2))) {
                double total = swipeWidth_;
                View::animate(0.25, [&] {
                    cell->setSwipeOffset(sign * total);
                    cell->layoutIfNeeded();
                });
            } else {
                hideSwipeActions(true);
            }
            break;
        }
        default:
            break;
    }
}

std::vector<ContextualAction::Ptr> TableView::shownSwipeActions() const {
    if (!swiped_ || !swipeConfig_) return {};
    return swipeConfig_->actions();
}

void TableView::performShownSwipeAction(std::size_t index) {
    if (!swipeConfig_ || index >= swipeConfig_->actions().size() || !swiped_) return;
    // The local copy keeps the action alive while its handler runs, even if the handler closes the
    // swipe and releases the configuration.
    auto action = swipeConfig_->actions()[index];
    auto cell = swipedCell_.lock();
    // The handler always receives a view: the action's button where it still exists, otherwise the
    // table.
    View* source =
        cell && cell->swipeActionsView() && index < cell->swipeActionsView()->subviews().size()
            ? cell->swipeActionsView()->subviews()[index].get()
            : static_cast<View*>(this);
    std::weak_ptr<Responder> weak = weak_from_this();
    if (!action->handler()) {
        hideSwipeActions(true);
        return;
    }
    // Copied now, since swiped_ may be reset before the completion arrives, which can be much
    // later.
    const IndexPath row = *swiped_;
    const bool destructive = action->style() == ContextualActionStyle::Destructive;
    // Lets the completion see whether the table was reloaded or updated in the meantime. If the
    // handler deletes the row itself, the number has grown and the row is not deleted a second
    // time.
    const std::uint64_t generation = modelGeneration_;
    // Shared by all copies of the completion, so that calling it twice has an effect only once.
    auto once = std::make_shared<bool>(false);
    action->handler()(*action, *source, [weak, row, destructive, generation, once](bool done) {
        if (*once) return;
        *once = true;
        auto self = std::static_pointer_cast<TableView>(weak.lock());
        if (!self) return;
        // A performed destructive action removes its row, as the platform does: the data
        // source must already have dropped it, which the batch update checks (a wrong
        // count reloads and logs). A handler that updated the table itself is not
        // applied twice.
        if (done && destructive && self->modelGeneration_ == generation) {
            self->deleteRowsAtIndexPaths({row}, TableViewRowAnimation::Automatic);
            return;
        }
        self->hideSwipeActions(true);
    });
}

// If the configuration does not allow a full swipe, the result is false but the actions stay open,
// as showSwipeActions left them.
bool TableView::performFullSwipe(const IndexPath& ip, SwipeActionsEdge edge) {
    if (!showSwipeActions(ip, edge)) return false;
    if (!swipeConfig_->performsFirstActionWithFullSwipe()) return false;
    performShownSwipeAction(0);
    return true;
}

// Clears the state before telling the delegate, so a call back into the table finds no open row
// and a nested hide does nothing further. The cell is held locally because swipedCell_ is reset
// too.
void TableView::hideSwipeActions(bool animated) {
    auto cell = swipedCell_.lock();
    auto ended = swiped_;
    swiped_.reset();
    swipeConfig_.reset();
    swipedCell_.reset();
    if (ended && tableDelegate_) tableDelegate_->didEndEditingRowAtIndexPath(*this, ended);
    if (!cell) return;
    auto close = [&] {
        cell->setSwipeOffset(0);
        cell->layoutIfNeeded();
    };
    if (animated)
        View::animate(0.25, close, [cell](bool) {
            // The row may have been opened again while it was closing; its buttons are then in use
            // and must stay.
            if (cell->swipeOffset() == 0) cell->setSwipeActionsView(nullptr);
        });
    else {
        close();
        cell->setSwipeActionsView(nullptr);
    }
}

bool TableView::moveRowByUser(const IndexPath& from, const IndexPath& to) {
    if (!editing_ || !dataSource_ || !dataSource_->canMoveRowAtIndexPath(*this, from)) return false;
    IndexPath target = to;
    if (tableDelegate_)
        target = tableDelegate_->targetIndexPathForMoveFromRowAtIndexPath(*this, from, to);
    // Staying in place counts as success, without a call to the data source.
    if (target == from) return true;
    // Another section has one more place than it has rows: with 3 rows it accepts 0 to 3. Within
    // its own section the row leaves its place first, so 3 rows allow 0 to 2.
    if (target.section < 0 || target.section >= numberOfSections() || target.row < 0 ||
        target.row >= numberOfRowsInSection(target.section) + (target.section != from.section)) {
        tableViewLog().error("a row cannot move to " + target.description());
        return false;
    }
    // The data source moves its row first because endUpdates asks it for the new counts and
    // compares them with the recorded move.
    dataSource_->moveRowAtIndexPath(*this, from, target);
    beginUpdates();
    moveRowAtIndexPath(from, target);
    endUpdates();
    return true;
}

// --- reordering by touch ---

void TableView::updateReorderControl(TableViewCell& cell, const IndexPath& ip) {
    // Runs for each shown row in each pass, so it must be cheap to repeat: a row that cannot move
    // and has no control returns early.
    cell.setShowsSelectionMark(editing_ && allowsMultipleDuringEditing_);
    bool shown = editing_ && dataSource_ && dataSource_->canMoveRowAtIndexPath(*this, ip);
    if (!shown && !cell.reorderControl()) return;
    cell.setShowsReorderControl(shown);
    const View::Ptr& control = cell.reorderControl();
    // Passes repeat, but the control keeps its recognizer; without this check each pass would add
    // another and one drag would be handled several times.
    if (!control || !control->gestureRecognizers().empty()) return;
    std::weak_ptr<Responder> weak = weak_from_this();
    control->addGestureRecognizer(
        std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& g) {
            if (auto self = weak.lock()) static_cast<TableView*>(self.get())->handleReorderPan(g);
        }));
}

// How far a row steps aside for the dragged one. Dragging row 1 to 3 with a height of 44 moves
// rows 2 and 3 up by 44; dragging 3 to 1 moves rows 1 and 2 down by 44. If the target is in
// another section, to equals from and no row shifts.
double TableView::reorderShift(const IndexPath& ip) const {
    if (!reorderFrom_ || !reorderTarget_ || ip.section != reorderFrom_->section) return 0;
    long from = reorderFrom_->row;
    long to = reorderTarget_->section == ip.section ? reorderTarget_->row : from;
    const auto& rows = sections_[ip.section].rows;
    double h = from < static_cast<long>(rows.size()) ? rows[from].height : 0;
    if (from < to && ip.row > from && ip.row <= to) return -h;
    if (to < from && ip.row >= to && ip.row < from) return h;
    return 0;
}

void TableView::handleReorderPan(GestureRecognizer& g) {
    View* control = g.view();
    auto* cell = control ? dynamic_cast<TableViewCell*>(control->superview()) : nullptr;
    Point at = g.locationInView(this);
    switch (g.state()) {
        case GestureRecognizerState::Began: {
            auto ip = cell ? indexPathForCell(cell) : std::nullopt;
            // A drag already in progress refuses a second one, which would overwrite its state.
            if (!ip || !editing_ || reorderFrom_ || !dataSource_ ||
                !dataSource_->canMoveRowAtIndexPath(*this, *ip))
                return;
            auto shared = cellForRowAtIndexPath(*ip);
            reorderFrom_ = reorderTarget_ = reorderProposed_ = *ip;
            reorderCell_ = shared;
            // The grab offset keeps the row from jumping under the finger. A finger at 230 that
            // has moved 10 on a row starting at 200 gives 20; when it reaches 260, the row's top
            // goes to 240.
            auto& pan = static_cast<PanGestureRecognizer&>(g);
            // Where the finger first touched, relative to the row's top.
            reorderGrab_ = at.y - pan.translationInView(this).y - shared->frame().minY();
            bringSubviewToFront(shared.get());
            shared->layer()->setShadowOpacity(0.25);
            shared->layer()->setShadowRadius(6);
            [[fallthrough]];
        }
        case GestureRecognizerState::Changed: {
            auto dragged = reorderCell_.lock();
            if (!reorderFrom_ || !dragged) return;
            const Section& sec = sections_[reorderFrom_->section];
            double h = dragged->frame().height();
            // The dragged row stays within its own section, between the first row's top and the
            // last row's bottom.
            double lo = sec.rowTops.empty() ? 0 : sec.rowTops.front();
            double hi = sec.rowTops.empty() ? 0 : sec.rowTops.back() + sec.rows.back().height - h;
            double top = std::clamp(at.y - reorderGrab_, lo, std::max(lo, hi));
            View::performWithoutAnimation([&] {
                dragged->setFrame({0, top, dragged->frame().width(), h});
            });
            // The rows whose middle the dragged row's middle has reached make way: a row
            // above when the middle is at or over its own, a row below when at or under.
            // Held at an end, the two middles meet, and the row at that end still makes way.
            double mid = top + h / 2;
            // Counts the other rows that would lie before the dragged one, which is its new index.
            // With rows of 44, row 0 dragged to a top of 50 has its middle at 72: row 1's middle
            // at 66 counts, row 2's at 110 does not, so the result is 1.
            long proposed = 0;
            for (long r = 0; r < static_cast<long>(sec.rows.size()); ++r) {
                if (r == reorderFrom_->row) continue;
                const double rowMid = sec.rowTops[r] + sec.rows[r].height / 2;
                if (r < reorderFrom_->row ? rowMid < mid : rowMid <= mid) ++proposed;
            }
            IndexPath p{reorderFrom_->section, proposed};
            // The place before the delegate's correction is kept separately, because moveRowByUser
            // asks the delegate again when the drag ends.
            reorderProposed_ = p;
            IndexPath target = p;
            if (tableDelegate_)
                target = tableDelegate_->targetIndexPathForMoveFromRowAtIndexPath(*this,
                                                                                  *reorderFrom_, p);
            // Runs the placing pass only when the gap moves, not on each finger movement.
            if (target != reorderTarget_) {
                reorderTarget_ = target;
                View::animate(0.2, [&] { realizeVisible(); });
            }
            break;
        }
        case GestureRecognizerState::Ended:
            endReorder(true);
            break;
        case GestureRecognizerState::Cancelled:
        case GestureRecognizerState::Failed:
            endReorder(false);
            break;
        default:
            break;
    }
}

void TableView::endReorder(bool commit) {
    // The state is copied and cleared first. The passes below then see no drag, so reorderShift
    // gives 0 and the dragged cell is placed like the others again.
    auto from = reorderFrom_;
    auto proposed = reorderProposed_;
    auto dragged = reorderCell_.lock();
    reorderFrom_.reset();
    reorderTarget_.reset();
    reorderProposed_.reset();
    reorderCell_.reset();
    if (dragged) {
        dragged->layer()->setShadowOpacity(0);
    }
    if (!from) return;
    // If the row did not move or the move was refused, the pass below slides everything back to
    // its place.
    if (commit && proposed && *proposed != *from && moveRowByUser(*from, *proposed)) return;
    View::animate(0.2, [&] { realizeVisible(); });
}

// --- section index ---

void TableView::layoutSectionIndex() {
    if (indexTitles_.empty()) return;
    if (!indexView_) {
        indexView_ = View::create();
        indexView_->setBackgroundColor(Color::clear());
        std::weak_ptr<Responder> weak = weak_from_this();
        auto tap = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& g) {
            auto self = std::static_pointer_cast<TableView>(weak.lock());
            if (!self || !self->indexView_) return;
            Point p = g.locationInView(self->indexView_.get());
            double h = self->indexView_->bounds().height();
            long n = static_cast<long>(self->indexTitles_.size());
            if (h <= 0 || n == 0) return;
            // Maps the tap's height to a title. In a strip 280 high with 20 titles, a tap at 100
            // gives 100 / 280 * 20 = 7.14, so index 7. A tap exactly on the lower edge would give
            // 20 and is brought back to 19.
            self->selectSectionIndexTitle(std::clamp(static_cast<long>(p.y / h * n), 0L, n - 1));
        });
        indexView_->addGestureRecognizer(tap);
    }
    // Labels are rebuilt only when their number changes; otherwise just the texts are replaced,
    // which matters because this runs at each layout.
    if (indexView_->subviews().size() != indexTitles_.size()) {
        while (!indexView_->subviews().empty())
            indexView_->subviews().back()->removeFromSuperview();
        for (auto& t : indexTitles_) {
            auto label = std::make_shared<Label>();
            label->setText(t);
            label->setFont(Font::boldSystemFontOfSize(11));
            label->setTextAlignment(TextAlignment::Center);
            indexView_->addSubview(label);
        }
    } else {
        for (std::size_t i = 0; i < indexTitles_.size(); ++i)
            static_cast<Label*>(indexView_->subviews()[i].get())->setText(indexTitles_[i]);
    }
    for (auto& label : indexView_->subviews())
        static_cast<Label*>(label.get())->setTextColor(sectionIndexColor_.value_or(tintColor()));
    EdgeInsets e = adjustedContentInset();
    Rect b = bounds();
    double rowH = 14;
    double h = rowH * static_cast<double>(indexTitles_.size());
    // Starting from the bounds' top keeps the strip still while the content scrolls. It is centred
    // between the insets: for a top of 500, a height of 600, insets of 20 and 34 and 10 titles, it
    // starts at 500 + 20 + (546 - 140) / 2 = 723.
    double top = b.minY() + e.top + std::max(0.0, (b.height() - e.top - e.bottom - h) / 2);
    indexView_->setFrame({b.maxX() - kIndexWidth, top, kIndexWidth, h});
    for (std::size_t i = 0; i < indexView_->subviews().size(); ++i)
        indexView_->subviews()[i]->setFrame({0, rowH * static_cast<double>(i), kIndexWidth, rowH});
    if (indexView_->superview() != this)
        addSubview(indexView_);
    else
        bringSubviewToFront(indexView_.get());
}

void TableView::selectSectionIndexTitle(long index) {
    if (!dataSource_ || index < 0 || index >= static_cast<long>(indexTitles_.size())) return;
    // Titles and sections need not match one to one, so the data source decides which section a
    // title leads to. An answer out of range is ignored.
    long section = dataSource_->sectionForSectionIndexTitle(*this, indexTitles_[index], index);
    if (section < 0 || section >= numberOfSections()) return;
    double y = std::clamp(rectForSection(section).minY() - adjustedContentInset().top,
                          minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset({contentOffset().x, y});
}

// --- batch updates ---

void TableView::beginUpdates() {
    // Calls nest: only the outermost one opens a collection, and the inner ones add to it.
    if (updateDepth_++ == 0) updates_ = std::make_unique<Updates>();
}

void TableView::endUpdates() {
    // An end without a begin is ignored; otherwise the depth would go wrong for the next update.
    if (updateDepth_ == 0) return;
    if (--updateDepth_ > 0) return;
    applyUpdates();
}

void TableView::performBatchUpdates(const std::function<void()>& updates,
                                    std::function<void(bool)> completion) {
    beginUpdates();
    // Stored while the update is open, so it belongs to this batch. Inside another update it waits
    // until the outermost one has been applied.
    if (completion) pendingCompletions_.push_back(std::move(completion));
    if (updates) updates();
    endUpdates();
}

namespace {
template <class T>
void appendAll(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}
}  // namespace

// Outside begin/end, each call is its own update.
#define TABLE_UPDATE(body)                                                    \
    bool own = updateDepth_ == 0;                                             \
    if (own) beginUpdates();                                                  \
    body;                                                                     \
    if (animation == TableViewRowAnimation::None) updates_->animated = false; \
    if (own) endUpdates();

// Like its siblings below, only records the change. Within an open update nothing happens until
// that ends; otherwise the call opens and applies an update of its own.
void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& ips,
                                       TableViewRowAnimation animation) {
    TABLE_UPDATE(appendAll(updates_->insertRows, ips))
}
void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& ips,
                                       TableViewRowAnimation animation) {
    TABLE_UPDATE(appendAll(updates_->deleteRows, ips))
}
void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& ips,
                                       TableViewRowAnimation animation) {
    TABLE_UPDATE(appendAll(updates_->reloadRows, ips))
}
void TableView::insertSections(const std::vector<long>& s, TableViewRowAnimation animation) {
    TABLE_UPDATE(appendAll(updates_->insertSections, s))
}
void TableView::deleteSections(const std::vector<long>& s, TableViewRowAnimation animation) {
    TABLE_UPDATE(appendAll(updates_->deleteSections, s))
}
void TableView::reloadSections(const std::vector<long>& s, TableViewRowAnimation animation) {
    TABLE_UPDATE(appendAll(updates_->reloadSections, s))
}
void TableView::moveRowAtIndexPath(const IndexPath& from, const IndexPath& to) {
    // The shared macro reads a variable of this name, which the other methods have as a parameter.
    auto animation = TableViewRowAnimation::Automatic;
    TABLE_UPDATE(updates_->moves.emplace_back(from, to))
}
#undef TABLE_UPDATE

void TableView::reloadAfterError(const std::string& message) {
    tableViewLog().error("invalid table update: " + message + "; reloading");
    reloadData();
    // Taken out of the member first, because a completion may start another update and add to that
    // list.
    auto completions = std::move(pendingCompletions_);
    pendingCompletions_.clear();
    for (auto& c : completions) c(false);
}

void TableView::applyUpdates() {
    // Moved out at once, so an update started from one of the callbacks below gets a collection of
    // its own.
    auto u = std::move(updates_);
    if (!u) return;
    loadModelIfNeeded();
    // Tells the completion of a swipe action that the table has been updated since it began.
    ++modelGeneration_;
    hideSwipeActions(false);
    if (!dataSource_) return reloadAfterError("no data source");
    std::vector<long> before, after;
    // The old counts come from the table's model and the new ones from the data source. With 3
    // rows and one deletion recorded, the data source must report 2 by now; a mismatch ends in a
    // full reload.
    for (auto& section : sections_) before.push_back(static_cast<long>(section.rows.size()));
    long s1 = std::max(0L, dataSource_->numberOfSectionsInTableView(*this));
    for (long n = 0; n < s1; ++n)
        after.push_back(std::max(0L, dataSource_->numberOfRowsInSection(*this, n)));
    auto m = u->map(before, after, "row");
    if (!m.ok()) return reloadAfterError(m.error);

    // The new model, keeping measured heights of rows whose content did not change.
    std::vector<Section> next(s1);
    for (long n = 0; n < s1; ++n) {
        next[n].rows.resize(m.origins[n].size());
        for (std::size_t r = 0; r < m.origins[n].size(); ++r) {
            auto& org = m.origins[n][r];
            // Reads the old sections_, so it must come before they are replaced further down.
            if (org.old && !org.fresh)
                next[n].rows[r] = sections_[org.old->section].rows[org.old->row];
        }
    }
    const auto& newOfOld = m.newOfOld;
    const auto& reloaded = m.reloaded;
    selected_ = m.mapSelection(selected_);
    highlighted_.reset();

    // Cells of rows that went away fade out; the others are re-keyed and move.
    std::vector<TableViewCell::Ptr> leaving;
    std::map<IndexPath, TableViewCell::Ptr> kept;
    for (auto& [ip, cell] : visible_) {
        auto it = newOfOld.find(ip);
        // Reloaded rows are treated like deleted ones here: the old cell fades out, and as the row
        // is missing from kept, realizeVisible makes a new one.
        if (it == newOfOld.end() || reloaded.count(ip)) {
            if (tableDelegate_) tableDelegate_->didEndDisplayingCell(*this, *cell, ip);
            leaving.push_back(cell);
        } else {
            kept.emplace(it->second, cell);
        }
    }
    visible_ = std::move(kept);
    // Headers and footers are keyed by section number, which the update may have shifted, and
    // their titles may have changed. They are made again rather than moved.
    for (auto& [s, v] : headers_) recycleHeader(v);
    for (auto& [s, v] : footers_) recycleHeader(v);
    headers_.clear();
    footers_.clear();
    sections_ = std::move(next);
    // Like the platform, a batch update asks the shown self-sizing rows for their heights
    // again: an empty begin/end update is how a cell that grew gets its new height.
    for (auto& [ip, cell] : visible_) {
        const double h =
            tableDelegate_ ? tableDelegate_->heightForRowAtIndexPath(*this, ip) : rowHeight_;
        if (h < 0) sections_[ip.section].rows[ip.row].measured = false;
    }
    indexTitles_ = dataSource_->sectionIndexTitlesForTableView(*this);
    geometryValid_ = false;

    bool animated = u->animated && View::areAnimationsEnabled();
    double duration = animated ? kUpdateAnimationDuration : 0;
    auto run = [&] {
        for (auto& cell : leaving) cell->setAlpha(0);
        realizeVisible();
        layoutSectionIndex();
    };
    // Tells realizeVisibleRows to let new cells fade in. It must be set only around this pass, or
    // cells that appear by scrolling later would start invisible.
    animatingUpdate_ = animated;
    if (animated)
        View::animate(duration, run);
    else
        View::performWithoutAnimation(run);
    animatingUpdate_ = false;

    auto completions = std::move(pendingCompletions_);
    pendingCompletions_.clear();
    std::weak_ptr<Responder> weak = weak_from_this();
    ++updatesInFlight_;
    // Leaving cells are queued only here, after the fade. Queued earlier, a cell still fading out
    // could be handed to a new row. Its alpha goes back to 1 for its next use. The captured list
    // keeps the cells alive, and the completions run even if the table is gone by then.
    auto finish = [weak, leaving, completions](auto&) {
        auto self = std::static_pointer_cast<TableView>(weak.lock());
        if (self) --self->updatesInFlight_;
        for (auto& cell : leaving) {
            cell->removeFromSuperview();
            cell->setAlpha(1);
            if (self && !cell->reuseIdentifier().empty())
                self->cellQueue_[cell->reuseIdentifier()].push_back(cell);
        }
        for (auto& c : completions) c(true);
    };
    foundation::Timer::scheduledTimer(duration, false, finish);
}

}  // namespace ui
