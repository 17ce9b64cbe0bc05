#pragma once
// A section header or footer: a content view and a text label, reused by identifier.
#include <memory>
#include <string>

#include "ui/View.h"

namespace ui {

class Label;

class TableViewHeaderFooterView : public View {
public:
    using Ptr = std::shared_ptr<TableViewHeaderFooterView>;
    explicit TableViewHeaderFooterView(std::string reuseIdentifier = {});
    ~TableViewHeaderFooterView() override;
    const char* className() const override { return "TableViewHeaderFooterView"; }

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    const View::Ptr& contentView() const { return contentView_; }
    Label* textLabel();
    virtual void prepareForReuse() {}
    void layoutSubviews() override;

private:
    std::string reuseIdentifier_;
    View::Ptr contentView_;
    std::shared_ptr<Label> textLabel_;
};

}  // namespace ui
