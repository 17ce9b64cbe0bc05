#pragma once
// The edit toolbar of list modules: "Select all" and "Delete" on a content view that fills
// the toolbar.
#include <memory>

#include "ui/View.h"

namespace ui {
class Button;
}

namespace tunora {

class EditToolbarView : public ui::View {
public:
    explicit EditToolbarView(const ui::Rect& frame = {});
    const char* className() const override { return "EditToolbarView"; }
    const std::shared_ptr<ui::View>& contentView() const { return contentView_; }
    std::shared_ptr<ui::Button> markAllBtn() const { return markAllBtn_.lock(); }
    std::shared_ptr<ui::Button> deleteBtn() const { return deleteBtn_.lock(); }

private:
    // The toolbar's layout, as its interface file has it.
    std::shared_ptr<ui::View> loadContent();
    std::shared_ptr<ui::View> contentView_;
    std::weak_ptr<ui::Button> markAllBtn_, deleteBtn_;
};

}  // namespace tunora
