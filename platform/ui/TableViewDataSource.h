#pragma once
// What a table asks about its content: sections, rows, cells, titles, editing and moves.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/DelegateRef.h"
#include "ui/IndexPath.h"
#include "ui/TableViewCell.h"

namespace ui {

class TableView;

class TableViewDataSource : public DelegateBase {
public:
    virtual ~TableViewDataSource() = default;
    virtual long numberOfSectionsInTableView(TableView&) { return 1; }
    virtual long numberOfRowsInSection(TableView&, long section) = 0;
    virtual TableViewCell::Ptr cellForRowAtIndexPath(TableView&, const IndexPath&) = 0;
    virtual std::optional<std::string> titleForHeaderInSection(TableView&, long) { return {}; }
    virtual std::optional<std::string> titleForFooterInSection(TableView&, long) { return {}; }
    virtual bool canEditRowAtIndexPath(TableView&, const IndexPath&) { return true; }
    virtual bool canMoveRowAtIndexPath(TableView&, const IndexPath&) { return false; }
    // The user deleted or inserted a row; the data source updates itself and the table.
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, const IndexPath&) {}
    // The user moved a row; the table already shows it at `to`.
    virtual void moveRowAtIndexPath(TableView&, const IndexPath& /*from*/,
                                    const IndexPath& /*to*/) {}
    // Titles of the section index at the trailing edge (empty: none).
    virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView&) { return {}; }
    virtual long sectionForSectionIndexTitle(TableView&, const std::string&, long index) {
        return index;
    }
};

}  // namespace ui
