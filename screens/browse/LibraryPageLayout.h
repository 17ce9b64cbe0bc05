#pragma once
// The module pages' layout (the library and discover pages): a vertical stack of module
// containers in a scroll view. A module's view fills a host that hangs from its container's
// top and only asks (below required) to reach the bottom, so a hidden container collapses to
// nothing cleanly.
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
    struct Options {
        // Each container also asks never to solve to a negative height.
        bool nonNegativeSlots = false;
        // `layout` lays the content out before reading its height, so that the scroll view
        // takes this pass's height and not the previous one's.
        bool layOutContentFirst = false;
    };
    LibraryPageLayout();
    explicit LibraryPageLayout(Options options);
    // A container for `host` (pinned once `activate` runs).
    std::shared_ptr<ui::View> slot(const std::shared_ptr<ui::View>& host);
    // Activates the constraints of the slots and of the stack in the scroll view.
    void activate();
    // The scroll view below the bars; its content follows the stack's height.
    void layout();
    // Shows or hides a container of the stack; one coming into sight eases in when animated.
    void setSlotVisible(const std::shared_ptr<ui::View>& slot, bool show, bool animated);

    std::shared_ptr<ui::View> root;
    std::shared_ptr<ui::ScrollView> scroll;
    std::shared_ptr<ui::StackView> stack;

private:
    Options options_;
    std::shared_ptr<ui::View> content_;
    std::vector<std::shared_ptr<ui::LayoutConstraint>> constraints_;
};

}  // namespace tunora
