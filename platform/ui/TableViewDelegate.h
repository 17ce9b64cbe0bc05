#pragma once
// What a table tells and asks its delegate: heights, header and footer views, display,
// highlight and selection, editing styles, swipe actions and move targets.
#include <memory>
#include <optional>

#include "ui/IndexPath.h"
#include "ui/ScrollView.h"
#include "ui/SwipeActionsConfiguration.h"
#include "ui/TableViewCell.h"

namespace ui {

class TableView;

class TableViewDelegate : public ScrollViewDelegate {
public:
    // Heights: a negative value (TableViewAutomaticDimension) falls back to the table's
    // own setting; the defaults return it.
    virtual double heightForRowAtIndexPath(TableView&, const IndexPath&);
    virtual double heightForHeaderInSection(TableView&, long section);
    virtual double heightForFooterInSection(TableView&, long section);
    // The guess for a self-sizing row until its cell is measured; negative: the table's
    // estimatedRowHeight.
    virtual double estimatedHeightForRowAtIndexPath(TableView&, const IndexPath&) { return -1; }
    virtual View::Ptr viewForHeaderInSection(TableView&, long) { return nullptr; }
    virtual View::Ptr viewForFooterInSection(TableView&, long) { return nullptr; }

    virtual void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual void didEndDisplayingCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual void willDisplayHeaderView(TableView&, View&, long) {}

    virtual bool shouldHighlightRowAtIndexPath(TableView&, const IndexPath&) { return true; }
    // Return another row to select it instead, or nothing to select none.
    virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, const IndexPath& ip) {
        return ip;
    }
    virtual void didSelectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual std::optional<IndexPath> willDeselectRowAtIndexPath(TableView&, const IndexPath& ip) {
        return ip;
    }
    virtual void didDeselectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void accessoryButtonTappedForRowWithIndexPath(TableView&, const IndexPath&) {}

    virtual TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, const IndexPath&) {
        return TableViewCellEditingStyle::Delete;
    }
    virtual SwipeActionsConfiguration::Ptr leadingSwipeActionsConfigurationForRowAtIndexPath(
        TableView&, const IndexPath&) {
        return nullptr;
    }
    virtual SwipeActionsConfiguration::Ptr trailingSwipeActionsConfigurationForRowAtIndexPath(
        TableView&, const IndexPath&) {
        return nullptr;
    }
    // A row's swipe actions open (by a drag or in code) and close again.
    virtual void willBeginEditingRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void didEndEditingRowAtIndexPath(TableView&, const std::optional<IndexPath>&) {}
    virtual IndexPath targetIndexPathForMoveFromRowAtIndexPath(TableView&, const IndexPath&,
                                                               const IndexPath& proposed) {
        return proposed;
    }
};

}  // namespace ui
