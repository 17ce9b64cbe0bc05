#pragma once
// The header of the tag grid: a module header with the category's name and "show all".
#include <functional>
#include <memory>
#include <string>

#include "ui/CollectionReusableView.h"

namespace tunora {

class ModuleHeaderView;

class TileHeaderCell : public ui::CollectionReusableView {
public:
    static constexpr const char* kIdentifier = "HeaderCell";
    explicit TileHeaderCell(std::string identifier = kIdentifier);
    const char* className() const override { return "TileHeaderCell"; }
    ModuleHeaderView& headerView() const { return *headerView_; }
    void setTapHandler(std::function<void()> handler) { onTap_ = std::move(handler); }
    void layoutSubviews() override;
    static constexpr double kHeight = 48;

private:
    std::shared_ptr<ModuleHeaderView> headerView_;
    std::function<void()> onTap_;
};

}  // namespace tunora
