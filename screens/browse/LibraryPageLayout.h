#pragma once
// The library pages' layout: a vertical stack of module containers in a scroll view. A
// module's view fills a host that hangs from its container's top and only asks (below
// required) to reach the bottom, so a hidden container collapses to nothing cleanly.
#include <memory>
#include <vector>

namespace ui {
class LayoutConstraint;
class ScrollView;
class StackView;
class View;
}  // namespace ui

namespace tunora {

class LibraryPageLayout {
public:
    LibraryPageLayout();
    // A container for `host` (pinned once `activate` runs).
    std::shared_ptr<ui::View> slot(const std::shared_ptr<ui::View>& host);
    // Activates the constraints of the slots and of the stack in the scroll view.
    void activate();
    // The scroll view below the bars; its content follows the stack's height.
    void layout();

    std::shared_ptr<ui::View> root;
    std::shared_ptr<ui::ScrollView> scroll;
    std::shared_ptr<ui::StackView> stack;

private:
    std::shared_ptr<ui::View> content_;
    std::vector<std::shared_ptr<ui::LayoutConstraint>> constraints_;
};

}  // namespace tunora
