/*
 * Builds the table, connects it to this object and answers its questions from sections_, the one
 * store of static content. Per-section answers go through section(), which turns a bad index into
 * null, so such questions get zero rows, no title or the inherited height. When sections change
 * after loading, reloadData makes the table ask again.
 */
#include "ui/TableViewController.h"

#include "ui/Screen.h"

namespace ui {

TableViewController::TableViewController(TableViewStyle style) : style_(style) {}

void TableViewController::loadView() {
    auto table = TableView::create(Screen::mainScreen().bounds(), style_);
    table->setDataSource(this);
    table->setTableDelegate(this);
    setView(table);
}

// The cast is unchecked, so an override of loadView must still install a TableView.
TableView& TableViewController::tableView() { return static_cast<TableView&>(*view()); }

void TableViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (!clearsSelection_) return;
    for (const IndexPath& ip : tableView().indexPathsForSelectedRows())
        tableView().deselectRowAtIndexPath(ip, animated);
}

void TableViewController::setStaticSections(std::vector<StaticTableSection> sections) {
    sections_ = std::move(sections);
    if (isViewLoaded()) tableView().reloadData();
}

// The result points into sections_, so it is good only until setStaticSections replaces them. The
// comparison stays signed, so -1 is refused instead of becoming a huge unsigned index.
const StaticTableSection* TableViewController::section(long s) const {
    return s >= 0 && s < long(sections_.size()) ? &sections_[std::size_t(s)] : nullptr;
}

TableViewCell::Ptr TableViewController::staticCellAt(const IndexPath& ip) const {
    const auto* sec = section(ip.section);
    return sec && ip.row >= 0 && ip.row < long(sec->cells.size()) ? sec->cells[std::size_t(ip.row)]
                                                                  : nullptr;
}

// With no static sections this is 0, not the data source's default of 1, so a dynamic subclass
// must override it for its rows to appear.
long TableViewController::numberOfSectionsInTableView(TableView&) { return long(sections_.size()); }

long TableViewController::numberOfRowsInSection(TableView&, long s) {
    const auto* sec = section(s);
    return sec ? long(sec->cells.size()) : 0;
}

TableViewCell::Ptr TableViewController::cellForRowAtIndexPath(TableView&, const IndexPath& ip) {
    if (auto cell = staticCellAt(ip)) return cell;
    // Never null: the table needs a cell for every row it was told of.
    return std::make_shared<TableViewCell>(TableViewCellStyle::Default, "");
}

std::optional<std::string> TableViewController::titleForHeaderInSection(TableView&, long s) {
    const auto* sec = section(s);
    return sec ? sec->headerTitle : std::nullopt;
}

std::optional<std::string> TableViewController::titleForFooterInSection(TableView&, long s) {
    const auto* sec = section(s);
    return sec ? sec->footerTitle : std::nullopt;
}

// rowHeights may be shorter than cells. With {44, -1} and three rows, row 0 gets 44, while row 1
// (negative) and row 2 (no entry) take the inherited height. Zero counts as a real height.
double TableViewController::heightForRowAtIndexPath(TableView& table, const IndexPath& ip) {
    const auto* sec = section(ip.section);
    if (sec && ip.row >= 0 && ip.row < long(sec->rowHeights.size()) &&
        sec->rowHeights[std::size_t(ip.row)] >= 0)
        return sec->rowHeights[std::size_t(ip.row)];
    return TableViewDelegate::heightForRowAtIndexPath(table, ip);
}

double TableViewController::heightForHeaderInSection(TableView& table, long s) {
    const auto* sec = section(s);
    // An explicit height wins over the view's own: a view 50 high with headerHeight 20 gets 20,
    // and with -1 it gets 50. A section with only a title takes the inherited height.
    if (sec && sec->headerHeight >= 0) return sec->headerHeight;
    if (sec && sec->headerView) return sec->headerView->bounds().height();
    return TableViewDelegate::heightForHeaderInSection(table, s);
}

double TableViewController::heightForFooterInSection(TableView& table, long s) {
    const auto* sec = section(s);
    if (sec && sec->footerHeight >= 0) return sec->footerHeight;
    if (sec && sec->footerView) return sec->footerView->bounds().height();
    return TableViewDelegate::heightForFooterInSection(table, s);
}

View::Ptr TableViewController::viewForHeaderInSection(TableView&, long s) {
    const auto* sec = section(s);
    return sec ? sec->headerView : nullptr;
}

View::Ptr TableViewController::viewForFooterInSection(TableView&, long s) {
    const auto* sec = section(s);
    return sec ? sec->footerView : nullptr;
}

bool TableViewController::canEditRowAtIndexPath(TableView&, const IndexPath&) {
    // Static rows are settings, not entries to delete.
    return sections_.empty();
}

}  // namespace ui
