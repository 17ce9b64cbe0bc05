#pragma once
// A controller whose view is a table and which is the table's data source and delegate.
// Subclasses answer the data-source questions for dynamic content; a static table is
// given as sections of pre-built cells with their heights, header titles and views, and
// is answered without any subclass code.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/TableView.h"
#include "ui/TableViewDataSource.h"
#include "ui/TableViewDelegate.h"
#include "ui/ViewController.h"

namespace ui {

struct StaticTableSection {
    std::vector<TableViewCell::Ptr> cells;
    // Per row; missing or negative entries take the table's row height.
    std::vector<double> rowHeights;
    std::optional<std::string> headerTitle, footerTitle;
    View::Ptr headerView, footerView;
    // Negative: the table's own header or footer height.
    double headerHeight = -1, footerHeight = -1;
};

class TableViewController : public ViewController,
                            public TableViewDataSource,
                            public TableViewDelegate {
public:
    using Ptr = std::shared_ptr<TableViewController>;
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);
    const char* className() const override { return "TableViewController"; }

    TableView& tableView();
    // The selected row is deselected (animated) each time the view will appear.
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool clears) { clearsSelection_ = clears; }

    // Makes the table static: these sections are its content.
    void setStaticSections(std::vector<StaticTableSection> sections);
    const std::vector<StaticTableSection>& staticSections() const { return sections_; }
    // The static cell at `ip` (null outside the sections).
    TableViewCell::Ptr staticCellAt(const IndexPath& ip) const;

    // Static answers (subclasses with dynamic content override).
    long numberOfSectionsInTableView(TableView&) override;
    long numberOfRowsInSection(TableView&, long section) override;
    TableViewCell::Ptr cellForRowAtIndexPath(TableView&, const IndexPath&) override;
    std::optional<std::string> titleForHeaderInSection(TableView&, long section) override;
    std::optional<std::string> titleForFooterInSection(TableView&, long section) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath&) override;
    double heightForHeaderInSection(TableView&, long section) override;
    double heightForFooterInSection(TableView&, long section) override;
    View::Ptr viewForHeaderInSection(TableView&, long section) override;
    View::Ptr viewForFooterInSection(TableView&, long section) override;
    bool canEditRowAtIndexPath(TableView&, const IndexPath&) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    const StaticTableSection* section(long s) const;
    TableViewStyle style_;
    bool clearsSelection_ = true;
    std::vector<StaticTableSection> sections_;
};

}  // namespace ui
