#pragma once
// One row of the JSON tree: a key and either its value (selectable, never editable) or an
// arrow that opens and closes the row's child rows, which are built when it first opens.
#include <memory>
#include <string>

#include "foundation/Value.h"
#include "ui/Color.h"
#include "ui/View.h"

namespace ui {
class Button;
class Label;
class Layer;
class StackView;
class TextView;
}  // namespace ui

namespace tunora {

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
    void setExpanded(bool expanded);
    void expandButtonDidPress();
    // Whether the value is selected (a long press on it selects and copies it).
    bool isValueSelected() const;

    double leftPadding() const { return leftPadding_; }
    ui::Color defaultTextColor() const { return defaultTextColor_; }
    ui::Color invalidDataTextColor() const { return invalidDataTextColor_; }

    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::TextView>& valueText() const { return valueText_; }
    const std::shared_ptr<ui::Button>& expandButton() const { return expandButton_; }
    const std::shared_ptr<ui::StackView>& expandStack() const { return expandStack_; }
    const std::shared_ptr<ui::StackView>& cellStack() const { return cellStack_; }
    const std::shared_ptr<ui::StackView>& textStack() const { return textStack_; }
    const std::shared_ptr<ui::Layer>& bottomLineLayer() const { return bottomLineLayer_; }

    // The value check: whether a text is valid, and the text shown for it. A violation
    // marker "!(value,rule)" is invalid and shown as "value · rule".
    struct Checked {
        bool valid = true;
        std::string text;
    };
    static Checked checkValue(const std::string& text);
    // The raw text of a scalar value; nothing for dates, data and containers.
    static std::optional<std::string> rawText(const foundation::Value& value);

    void layoutSubviews() override;

private:
    void setupViews();
    void animateExpansion();

    std::string title_;
    foundation::Value data_ = foundation::Value::array();
    std::shared_ptr<ui::StackView> stackView_;
    std::shared_ptr<ui::StackView> cellStack_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::TextView> valueText_;
    std::shared_ptr<ui::StackView> textStack_;
    std::shared_ptr<ui::Button> expandButton_;
    std::shared_ptr<ui::StackView> expandStack_;
    std::shared_ptr<ui::Layer> bottomLineLayer_;
    ui::LayoutConstraintPtr stackViewBottomAnchor_;
    bool canExpand_ = false;
    bool childrenBuilt_ = false;
    int depth_ = 1;
    bool isExpanded_ = false;
    double leftPadding_ = 16;
    double verticalPadding_ = 16;
    ui::Color defaultTextColor_;
    ui::Color invalidDataTextColor_ = ui::Color(1, 0, 0);
};

}  // namespace tunora
