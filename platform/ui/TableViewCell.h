#pragma once
// A row of a table: a content view with the default styles' labels and image, an
// accessory, selection and highlight, edit mode, and a reuse identifier. Cells with
// constraints inside their content view size themselves through those constraints.
#include <memory>
#include <optional>
#include <string>

#include "ui/View.h"

namespace ui {

class ImageView;
class Label;

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellAccessoryType {
    None,
    DisclosureIndicator,
    DetailDisclosureButton,
    Checkmark,
    DetailButton
};
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellEditingStyle { None, Delete, Insert };

class TableViewCell : public View {
public:
    using Ptr = std::shared_ptr<TableViewCell>;
    // Settings every new cell starts with.
    struct Appearance {
        std::optional<Color> backgroundColor;
        // The selected and highlighted background when no selectedBackgroundView is set.
        std::optional<Color> selectionColor;
    };
    static Appearance& appearance();

    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                           std::string reuseIdentifier = {});
    ~TableViewCell() override;
    const char* className() const override { return "TableViewCell"; }

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Subviews of a cell go in here; it shifts in edit mode and while swiped.
    const View::Ptr& contentView() const { return contentView_; }
    // Created on first use, per the style (Default has no detail label).
    Label* textLabel();
    Label* detailTextLabel();
    ImageView* imageView();

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    const View::Ptr& accessoryView() const { return accessoryView_; }
    void setAccessoryView(View::Ptr view);
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle style) { selectionStyle_ = style; }
    const View::Ptr& backgroundView() const { return backgroundView_; }
    void setBackgroundView(View::Ptr view);
    const View::Ptr& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(View::Ptr view);
    // The selected background's colour when no selectedBackgroundView is set.
    Color selectionColor() const { return selectionColor_; }
    void setSelectionColor(Color color);
    // Unset, the cell takes its table's separator inset.
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(const EdgeInsets& insets) {
        separatorInset_ = insets;
        ownSeparatorInset_ = true;
        setNeedsLayout();
    }

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);

    // Called when the table hands the cell out again; reset per-row state here.
    virtual void prepareForReuse();

    void layoutSubviews() override;
    // The height for `size.width`: the content view's constraints when it has any, else
    // the default style's labels (at least 44 points).
    Size sizeThatFits(Size size) const override;

    // The width the accessory takes at the trailing edge.
    double accessoryWidth() const;
    static constexpr double kDefaultHeight = 44;

    // Internal (the table): the swipe offset of the content and the actions behind it.
    void setSwipeOffset(double offset);
    double swipeOffset() const { return swipeOffset_; }
    void setSwipeActionsView(View::Ptr view);
    const View::Ptr& swipeActionsView() const { return swipeActionsView_; }
    // Internal (the table): the line under the row, inset by separatorInset (the table's
    // inset unless the cell set its own); null while the row shows none.
    void setSeparator(bool shown, Color color, const EdgeInsets& tableInset);
    const View::Ptr& separatorView() const { return separatorView_; }
    // Internal (the table): the reorder handle at the trailing edge of a movable row in
    // edit mode; null while the row shows none.
    void setShowsReorderControl(bool shown);
    const View::Ptr& reorderControl() const { return reorderControl_; }
    static constexpr double kReorderControlWidth = 44;
    // Internal (the table): the mark at the leading edge of a row that can be marked among
    // others in edit mode, a ring filled with a check while the row is selected; null while
    // the row shows none.
    void setShowsSelectionMark(bool shown);
    const View::Ptr& selectionMark() const { return selectionMark_; }
    static constexpr double kSelectionMarkWidth = 40;

private:
    void updateSelectionAppearance();
    void updateSelectionMark();
    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    View::Ptr contentView_;
    std::shared_ptr<Label> textLabel_, detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    View::Ptr accessoryView_, builtinAccessory_;
    View::Ptr backgroundView_, selectedBackgroundView_, defaultSelectedBackground_;
    View::Ptr swipeActionsView_, separatorView_, reorderControl_, selectionMark_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    EdgeInsets separatorInset_{0, 16, 0, 0};
    bool ownSeparatorInset_ = false;
    Color selectionColor_;
    bool selected_ = false, highlighted_ = false, editing_ = false;
    double swipeOffset_ = 0;
};

}  // namespace ui
