/*
 * Pairs a child view, kept at the cell's bounds on each layout pass, with two independent flags
 * that prepareForReuse clears.
 */
#pragma once
// A cell of a collection view: a content view, selection and highlight.
#include "ui/CollectionReusableView.h"

namespace ui {

class CollectionViewCell : public CollectionReusableView {
public:
    using Ptr = std::shared_ptr<CollectionViewCell>;
    explicit CollectionViewCell(std::string reuseIdentifier = {});
    const char* className() const override { return "CollectionViewCell"; }
    const View::Ptr& contentView() const { return contentView_; }
    bool isSelected() const { return selected_; }
    // An override must call this base version, or isSelected keeps its old value; prepareForReuse
    // also calls it, with false.
    virtual void setSelected(bool selected) { selected_ = selected; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    View::Ptr contentView_;
    bool selected_ = false, highlighted_ = false;
};

}  // namespace ui
