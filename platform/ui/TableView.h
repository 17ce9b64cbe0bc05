#pragma once
// A vertical list of sections of rows on a scroll view. Only the rows in view (plus a
// small margin) have cells; cells and header/footer views leaving the view go to a reuse
// queue per identifier. Heights come from the delegate, the table's row height, or the
// cells themselves (automatic dimension, measured once per content change and cached).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/IndexPath.h"
#include "ui/ScrollView.h"
#include "ui/TableViewCell.h"
#include "ui/TableViewDataSource.h"
#include "ui/TableViewDelegate.h"
#include "ui/TableViewHeaderFooterView.h"

namespace ui {

class PanGestureRecognizer;
class GestureGate;

enum class TableViewStyle { Plain, Grouped, InsetGrouped };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewCellSeparatorStyle { None, SingleLine };
enum class SwipeActionsEdge { Leading, Trailing };

// A height measured from the cell (rows) or from the title (headers and footers).
constexpr double TableViewAutomaticDimension = -1;

class TableView : public ScrollView {
public:
    using Ptr = std::shared_ptr<TableView>;
    // Settings every new table starts with.
    struct Appearance {
        std::optional<Color> backgroundColor;
        std::optional<Color> separatorColor;
    };
    static Appearance& appearance();

    using CellFactory = std::function<TableViewCell::Ptr(const std::string& identifier)>;
    using HeaderFooterFactory =
        std::function<TableViewHeaderFooterView::Ptr(const std::string& identifier)>;

    static Ptr create(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain) {
        return std::make_shared<TableView>(frame, style);
    }
    explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;
    const char* className() const override { return "TableView"; }

    TableViewStyle style() const { return style_; }
    // Neither is owned; one that is gone is no longer called.
    TableViewDataSource* dataSource() const { return dataSource_.get(); }
    void setDataSource(TableViewDataSource* dataSource);
    TableViewDelegate* tableDelegate() const { return tableDelegate_.get(); }
    // Also the scroll view's delegate.
    void setTableDelegate(TableViewDelegate* delegate);

    // --- cells and reuse ---
    void registerCell(const std::string& identifier, CellFactory factory);
    template <class Cell>
    void registerCellClass(const std::string& identifier) {
        registerCell(identifier, [](const std::string& id) {
            return std::make_shared<Cell>(TableViewCellStyle::Default, id);
        });
    }
    void registerHeaderFooter(const std::string& identifier, HeaderFooterFactory factory);
    // A queued cell, or null when none waits and no factory is registered.
    TableViewCell::Ptr dequeueReusableCell(const std::string& identifier);
    // Always a cell: queued, made by the registered factory, or (logged) a default cell.
    TableViewCell::Ptr dequeueReusableCell(const std::string& identifier, const IndexPath&);
    TableViewHeaderFooterView::Ptr dequeueReusableHeaderFooterView(const std::string& identifier);
    // Cells alive in the reuse queues (tests and diagnostics).
    std::size_t queuedCellCount() const;

    // --- content ---
    void reloadData();
    long numberOfSections() const { return static_cast<long>(sections_.size()); }
    long numberOfRowsInSection(long section) const;

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    double estimatedRowHeight() const { return estimatedRowHeight_; }
    void setEstimatedRowHeight(double height);
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double height);
    // Extra space above each section header: stored; automatic and 0 both draw none.
    double sectionHeaderTopPadding() const { return sectionHeaderTopPadding_; }
    void setSectionHeaderTopPadding(double padding) { sectionHeaderTopPadding_ = padding; }
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double height);
    const View::Ptr& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(View::Ptr view);
    const View::Ptr& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(View::Ptr view);
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style) {
        separatorStyle_ = style;
        setNeedsLayout();
    }
    Color separatorColor() const { return separatorColor_; }
    void setSeparatorColor(Color color) {
        separatorColor_ = color;
        setNeedsLayout();
    }
    // The separator inset of the cells that set none of their own.
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(const EdgeInsets& insets) {
        separatorInset_ = insets;
        setNeedsLayout();
    }
    // The section index's text colour; unset, the tint colour.
    std::optional<Color> sectionIndexColor() const { return sectionIndexColor_; }
    void setSectionIndexColor(std::optional<Color> color) {
        sectionIndexColor_ = color;
        setNeedsLayout();
    }
    // A table whose intrinsic height is its content height (it grows with its rows inside
    // a stack or a constrained container instead of scrolling).
    bool heightFollowsContent() const { return followsContent_; }
    void setHeightFollowsContent(bool follows);
    Size intrinsicContentSize() const override;

    // --- geometry (content coordinates) ---
    Rect rectForSection(long section);
    Rect rectForRowAtIndexPath(const IndexPath& ip);
    Rect rectForHeaderInSection(long section);
    Rect rectForFooterInSection(long section);
    std::optional<IndexPath> indexPathForRowAtPoint(Point point);
    std::vector<IndexPath> indexPathsForRowsInRect(const Rect& rect);

    // --- visible rows ---
    TableViewCell::Ptr cellForRowAtIndexPath(const IndexPath& ip) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    std::vector<TableViewCell::Ptr> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    View::Ptr headerViewForSection(long section) const;
    View::Ptr footerViewForSection(long section) const;
    void scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position,
                                bool animated);

    // --- selection ---
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool v) { allowsSelection_ = v; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool v) { allowsMultipleSelection_ = v; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool v) { allowsSelectionDuringEditing_ = v; }
    bool allowsMultipleSelectionDuringEditing() const { return allowsMultipleDuringEditing_; }
    void setAllowsMultipleSelectionDuringEditing(bool v) { allowsMultipleDuringEditing_ = v; }
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;
    // From code: no delegate callbacks (the platform's rule).
    void selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool animated,
                              TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& ip, bool animated);

    // --- editing ---
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated = false);
    // Shows the row's swipe actions for an edge, as a swipe would; false when it has none.
    bool showSwipeActions(const IndexPath& ip, SwipeActionsEdge edge);
    // The actions shown now (empty when no row is swiped).
    std::vector<ContextualAction::Ptr> shownSwipeActions() const;
    std::optional<IndexPath> swipedRow() const { return swiped_; }
    // Runs the shown action at `index` as a tap on its button does.
    void performShownSwipeAction(std::size_t index);
    // A full swipe: runs the first action when the configuration allows it.
    bool performFullSwipe(const IndexPath& ip, SwipeActionsEdge edge);
    void hideSwipeActions(bool animated = true);
    // The user dragged a row's reorder control from `from` to `to` in edit mode: the
    // delegate's target wins, the data source moves the row, the table follows.
    bool moveRowByUser(const IndexPath& from, const IndexPath& to);
    // The row whose reorder handle is being dragged, and where it would land now.
    std::optional<IndexPath> reorderingRow() const { return reorderFrom_; }
    std::optional<IndexPath> reorderTargetRow() const { return reorderTarget_; }

    // --- section index ---
    const std::vector<std::string>& sectionIndexTitles() const { return indexTitles_; }
    // A tap on the index entry: scrolls to its section.
    void selectSectionIndexTitle(long index);

    // --- updates ---
    // Whether what the table shows runs ahead of what it has committed: inside an update
    // block and until the animation of the last batch has finished.
    bool hasUncommittedUpdates() const { return updateDepth_ > 0 || updatesInFlight_ > 0; }
    void beginUpdates();
    void endUpdates();
    // Updates inside `updates` are checked against the data source's new counts; a
    // mismatch is logged and the table reloads. `completion` runs after the animation.
    void performBatchUpdates(const std::function<void()>& updates,
                             std::function<void(bool)> completion = {});
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation a);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation a);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation a);
    void moveRowAtIndexPath(const IndexPath& from, const IndexPath& to);
    void insertSections(const std::vector<long>& sections, TableViewRowAnimation a);
    void deleteSections(const std::vector<long>& sections, TableViewRowAnimation a);
    void reloadSections(const std::vector<long>& sections, TableViewRowAnimation a);
    static constexpr double kUpdateAnimationDuration = 0.3;

    void layoutSubviews() override;
    void touchesBegan(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesMoved(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesEnded(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesCancelled(const std::vector<Touch*>& touches, const Event& event) override;
    bool dragShouldScroll(Point translation) override;

    // Extra points above and below the bounds that still get cells.
    static constexpr double kPrefetchMargin = 44;

private:
    struct Row {
        double height = -1;  // measured or asked height; negative: not known yet
        bool measured = false;
    };
    struct Section {
        std::vector<Row> rows;
        double headerHeight = 0, footerHeight = 0;
        double top = 0;               // header's top
        std::vector<double> rowTops;  // per row
        double bottom = 0;            // after the footer
    };
    struct Updates;

    void loadModelIfNeeded();
    void rebuildModel();
    void computeGeometry();
    double rowHeightFor(const IndexPath& ip, Row& row);
    double headerHeightFor(long section, bool footer);
    void realizeVisible();
    void realizeVisibleRows();
    // `keepInPlace`: queued but left in the table until the next placing of the rows.
    void recycleCell(const IndexPath& ip, const TableViewCell::Ptr& cell, bool keepInPlace = false);
    TableViewCell::Ptr takeQueuedCell(const std::string& identifier,
                                      const std::optional<IndexPath>& row);
    void recycleHeader(View::Ptr view, bool keepInPlace = false);
    // Takes out of the table the views a reload left in place that no row or section took.
    void removeParkedViews();
    TableViewCell::Ptr makeCell(const IndexPath& ip);
    View::Ptr makeHeaderFooter(long section, bool footer);
    void applyUpdates();
    void reloadAfterError(const std::string& message);
    void userSelect(const IndexPath& ip);
    void userDeselect(const IndexPath& ip);
    void layoutSectionIndex();
    long firstRowAtOrBelow(const Section& s, double y) const;
    // Where a section's header shows: in the plain style it sticks to the top edge while
    // its section is under it, pushed up by the next section.
    Rect shownHeaderRect(long section);

    TableViewStyle style_;
    DelegateRef<TableViewDataSource> dataSource_;
    DelegateRef<TableViewDelegate> tableDelegate_;
    std::map<std::string, CellFactory> cellFactories_;
    std::map<std::string, HeaderFooterFactory> headerFactories_;
    std::map<std::string, std::vector<TableViewCell::Ptr>> cellQueue_;
    std::map<std::string, std::vector<TableViewHeaderFooterView::Ptr>> headerQueue_;
    // The rows the cells queued by the last reloadData showed: a row made again gets its own
    // cell back, whose unchanged content then needs no new layout or drawing.
    std::map<const TableViewCell*, IndexPath> reloadedFrom_;
    std::optional<IndexPath> makingRow_;  // the row whose cell the data source is asked for
    // Cells and headers a reload queued but left in the table (see reloadData).
    std::vector<std::weak_ptr<View>> parked_;

    std::vector<Section> sections_;
    bool modelLoaded_ = false, geometryValid_ = false;
    std::map<IndexPath, TableViewCell::Ptr> visible_;
    std::map<long, View::Ptr> headers_, footers_;
    std::set<IndexPath> selected_;
    std::optional<IndexPath> highlighted_;

    double rowHeight_ = TableViewAutomaticDimension;
    double estimatedRowHeight_ = TableViewCell::kDefaultHeight;
    double sectionHeaderHeight_ = TableViewAutomaticDimension;
    double sectionFooterHeight_ = TableViewAutomaticDimension;
    double sectionHeaderTopPadding_ = TableViewAutomaticDimension;
    View::Ptr tableHeaderView_, tableFooterView_;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    Color separatorColor_ =
        Color::withDark(Color::rgb255(198, 198, 200), Color::rgb255(56, 56, 58));
    EdgeInsets separatorInset_{0, 16, 0, 0};
    std::optional<Color> sectionIndexColor_;
    bool followsContent_ = false;
    double lastContentHeight_ = 0;

    bool allowsSelection_ = true, allowsMultipleSelection_ = false;
    bool allowsSelectionDuringEditing_ = false, allowsMultipleDuringEditing_ = false;
    bool editing_ = false;

    std::optional<IndexPath> swiped_;
    SwipeActionsEdge swipedEdge_ = SwipeActionsEdge::Trailing;
    SwipeActionsConfiguration::Ptr swipeConfig_;
    std::weak_ptr<TableViewCell> swipedCell_;
    // A horizontal drag on a row moves it over its swipe actions.
    std::shared_ptr<PanGestureRecognizer> swipePan_;
    std::unique_ptr<GestureGate> swipeGate_;
    double swipeStart_ = 0, swipeWidth_ = 0;
    bool swipeCanBegin();
    void handleSwipePan();
    // Builds the actions view of a row's edge behind its content; their width, 0 if none.
    double prepareSwipeActions(const IndexPath& ip, SwipeActionsEdge edge);

    // Movable rows in edit mode carry a handle; dragging it moves the row live.
    std::optional<IndexPath> reorderFrom_, reorderTarget_, reorderProposed_;
    std::weak_ptr<TableViewCell> reorderCell_;
    double reorderGrab_ = 0;
    void updateReorderControl(TableViewCell& cell, const IndexPath& ip);
    void handleReorderPan(GestureRecognizer& pan);
    void endReorder(bool commit);
    // Where the rows of the dragged row's section show while the drag leaves a gap at
    // the current target (content coordinates); the dragged row keeps the finger's place.
    double reorderShift(const IndexPath& ip) const;

    // Bumped whenever the table takes a new model (reload or batch update): a destructive
    // action's handler that already updated the table is not applied twice.
    std::uint64_t modelGeneration_ = 0;

    std::vector<std::string> indexTitles_;
    View::Ptr indexView_;

    bool animatingUpdate_ = false;
    bool realizing_ = false, reloadAfterRealizing_ = false;
    int updateDepth_ = 0;
    int updatesInFlight_ = 0;
    std::unique_ptr<Updates> updates_;
    std::vector<std::function<void(bool)>> pendingCompletions_;
};

}  // namespace ui
