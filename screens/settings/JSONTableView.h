#pragma once
// A scrolling tree of the rows of a JSON value: the root rows are built on reload(), a row's
// children when it first opens, and only the rows in view are in the view tree. Values that
// the validator marks are drawn in red.
#include <memory>
#include <optional>

#include "foundation/Value.h"
#include "screens/settings/DataValidator.h"
#include "ui/View.h"

namespace ui {
class ScrollView;
class StackView;
}  // namespace ui

namespace tunora {

class JSONTableViewCell;

class JSONTableView : public ui::View {
public:
    using Ptr = std::shared_ptr<JSONTableView>;

    explicit JSONTableView(const ui::Rect& frame = {});
    ~JSONTableView() override;
    const char* className() const override { return "JSONTableView"; }

    const foundation::Value& data() const { return data_; }
    void setData(foundation::Value data) { data_ = std::move(data); }
    const std::optional<DataValidator>& validator() const { return validator_; }
    void setValidator(std::optional<DataValidator> validator) { validator_ = std::move(validator); }

    void reload();
    void expandAll();
    void collapseAll();

    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<ui::StackView>& stackView() const { return stackView_; }
    // The root rows, in order.
    std::vector<std::shared_ptr<JSONTableViewCell>> rows() const;

    void layoutSubviews() override;

private:
    void setupViews();
    void setExpandedEverywhere(bool expanded);
    // Puts the open rows that scrolled into view into the view tree.
    void showVisibleRows();

    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::StackView> stackView_;
    foundation::Value data_ = foundation::Value::array();
    std::optional<DataValidator> validator_;
};

}  // namespace tunora
