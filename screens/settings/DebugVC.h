#pragma once
// The diagnostics screen: the test-device logs kept in user defaults, shown as one JSON tree
// with a section per log, rebuilt (all closed) each time the screen appears. Reads only.
// The scene "DebugVC" of the storyboard "Modules"; its openers set its title.
#include <array>
#include <memory>

#include "toolkit/DiagnosticsScene.h"
#include "ui/ViewController.h"

namespace ui {
class ActivityIndicatorView;
}

namespace tunora {

class JSONTableView;

class DebugVC : public ui::ViewController {
public:
    static constexpr const char* kStoryboard = DiagnosticsScene::kStoryboard;
    static constexpr const char* kScene = DiagnosticsScene::kScene;

    struct Section {
        const char* title;
        const char* defaultsKey;
    };
    // In the order the screen names them.
    static const std::array<Section, 7>& sections();

    DebugVC();
    const char* className() const override { return "DebugVC"; }

    std::shared_ptr<JSONTableView> tableView() const { return tableView_.lock(); }
    void setTableView(const std::shared_ptr<JSONTableView>& view) { tableView_ = view; }
    const std::shared_ptr<ui::ActivityIndicatorView>& activityIndicatorView() const {
        return activityIndicatorView_;
    }

    void expandAll();
    void collapseAll();

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    std::weak_ptr<JSONTableView> tableView_;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicatorView_;
};

}  // namespace tunora
