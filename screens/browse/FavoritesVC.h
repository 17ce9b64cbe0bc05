#pragma once
// The my-stuff tab's page under the search bar: a two-page paging container, My radio and
// My podcasts. It returns to the page that was shown when the tab was left; the routes ask
// for a page through `initialSegmentIndex`.
#include <memory>
#include <optional>

#include "ui/ViewController.h"

namespace ui {
class View;
}

namespace tunora {

class PagingSegmentedVC;

class FavoritesVC : public ui::ViewController {
public:
    static constexpr const char* kScene = "FavoritesVC";
    FavoritesVC();
    const char* className() const override { return "FavoritesVC"; }

    const std::optional<unsigned long>& initialSegmentIndex() const { return initialSegmentIndex_; }
    void setInitialSegmentIndex(std::optional<unsigned long> index) {
        initialSegmentIndex_ = index;
    }
    const std::shared_ptr<PagingSegmentedVC>& segmentedVC() const { return segmentedVC_; }

    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;
    ui::StatusBarStyle preferredStatusBarStyle() const override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    std::shared_ptr<ui::View> container_;
    std::shared_ptr<PagingSegmentedVC> segmentedVC_;
    std::optional<unsigned long> initialSegmentIndex_;
    std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
};

}  // namespace tunora
