#pragma once
// One row of the JSON tree: a key and either its value (selectable, never editable) or an
// arrow that opens and closes the row's child rows, which are built when it first opens.
// Rows place their parts and child rows by frames: a log section holds thousands of rows,
// and constraints for each would make opening it grow with the square of their number.
// Every child row is placed, but only those in the scrolled-to area are in the view tree
// (and so laid out and drawn), as a table view keeps only its visible cells.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "ui/Color.h"
#include "ui/View.h"

namespace ui {
class Button;
class Image;
class Label;
class Layer;
class TextView;
}  // namespace ui

namespace tunora {

// The child rows of a row, top to bottom, placed by the row that holds them.
class JSONRowList : public ui::View {
public:
    const char* className() const override { return "JSONRowList"; }
    // Every child row, whether in the view tree or not.
    const std::vector<ui::View::Ptr>& arrangedSubviews() const { return rows_; }
    void addArrangedSubview(const ui::View::Ptr& row);
    void removeAllRows();
    // Puts the placed rows that meet `area` (in the list's coordinates) into the view tree
    // and takes the others out of it.
    void showRowsIn(const ui::Rect& area);

private:
    std::vector<ui::View::Ptr> rows_;
};

class JSONTableViewCell : public ui::View {
public:
    using Ptr = std::shared_ptr<JSONTableViewCell>;
    // Rows nest at most this deep; a container below shows its compact JSON as its value.
    static constexpr int kMaxDepth = 64;
    static constexpr const char* kNoEntries = "no entries \xF0\x9F\xAB\xA3";

    explicit JSONTableViewCell(const ui::Rect& frame = {});
    const char* className() const override { return "JSONTableViewCell"; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const foundation::Value& data() const { return data_; }
    void setData(foundation::Value data) { data_ = std::move(data); }

    // Builds the row from title and data; `depth` is the row's level (1 for a root row).
    void configure(int depth = 1);
    // The child rows, built once, when the row first opens.
    bool childrenBuilt() const { return childrenBuilt_; }
    void buildChildren();

    bool canExpand() const { return canExpand_; }
    bool isExpanded() const { return isExpanded_; }
    // What the arrow is read out as: "<title> contents", with one of these values.
    std::string arrowLabel() const;
    static constexpr const char* kExpandedValue = "Expanded";
    static constexpr const char* kCollapsedValue = "Collapsed";
    void setExpanded(bool expanded);
    void expandButtonDidPress();
    // Whether the value is selected (a long press on it selects and copies it).
    bool isValueSelected() const;

    double leftPadding() const { return leftPadding_; }
    ui::Color defaultTextColor() const { return defaultTextColor_; }
    ui::Color invalidDataTextColor() const { return invalidDataTextColor_; }

    const std::shared_ptr<ui::Label>& titleLabel() const;
    // Made on first use; a row shows the value or the arrow (in its view tree), not both.
    const std::shared_ptr<ui::TextView>& valueText() const;
    const std::shared_ptr<ui::Button>& expandButton() const;
    const std::shared_ptr<JSONRowList>& expandStack() const;
    const std::shared_ptr<ui::Layer>& bottomLineLayer() const;

    // The value check: whether a text is valid, and the text shown for it. A violation
    // marker "!(value,rule)" is invalid and shown as "value · rule".
    struct Checked {
        bool valid = true;
        std::string text;
    };
    static Checked checkValue(const std::string& text);
    // The raw text of a scalar value; nothing for dates, data and containers.
    static std::optional<std::string> rawText(const foundation::Value& value);

    // The row's height at a width: its key, value or arrow, and its open child rows.
    double heightForWidth(double width) const;
    // Brings into the view tree the open child rows, at any depth, that lie in the visible
    // area of the scroll view holding the row.
    void showVisibleChildRows();
    ui::Size intrinsicContentSize() const override;
    void layoutSubviews() override;

private:
    void setupViews();
    // The key's text, font and colour, on the label once it is made.
    void styleTitle() const;
    void animateExpansion();
    // Forgets the measured heights of this row and the rows holding it.
    void invalidateHeight();
    double headerHeight(double width) const;
    double arrowHeight() const;
    const std::shared_ptr<ui::Image>& arrowImage() const;
    bool showsArrow() const;
    bool showsValue() const;
    // Places the open child rows below the row's own text, at the row's width.
    void placeChildRows(double width);

    std::string title_;
    foundation::Value data_ = foundation::Value::array();
    mutable std::shared_ptr<ui::Label> titleLabel_;
    mutable std::shared_ptr<ui::TextView> valueText_;
    mutable std::shared_ptr<ui::Button> expandButton_;
    mutable std::shared_ptr<JSONRowList> expandStack_;
    // Loaded once per tree: child rows share their parent's.
    mutable std::shared_ptr<ui::Image> arrowImage_;
    mutable bool arrowImageLoaded_ = false;
    // The row whose child this is (it owns this row); null for a root row.
    JSONTableViewCell* parentRow_ = nullptr;
    mutable std::shared_ptr<ui::Layer> bottomLineLayer_;
    double bottomPadding_ = 16;
    mutable double measuredWidth_ = -1, measuredHeight_ = 0;
    double laidOutWidth_ = -1, laidOutHeight_ = -1;
    bool canExpand_ = false;
    // A container row: it shows the arrow (made when the row is first laid out).
    bool arrow_ = false;
    bool childrenBuilt_ = false;
    int depth_ = 1;
    bool isExpanded_ = false;
    double leftPadding_ = 16;
    double verticalPadding_ = 16;
    ui::Color defaultTextColor_;
    ui::Color invalidDataTextColor_ = ui::Color(1, 0, 0);
};

}  // namespace tunora
