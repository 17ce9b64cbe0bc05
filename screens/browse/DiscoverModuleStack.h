#pragma once
// A stack of list modules that is rebuilt as a whole (the discover pages' dynamic groups):
// each build wraps its modules into the stack and makes them children of the page; the
// next build first deactivates the old modules and detaches their views and controllers,
// so repeated rebuilds never accumulate modules, observers or timers.
#include <memory>
#include <vector>

namespace ui {
class StackView;
class ViewController;
}  // namespace ui

namespace tunora {

class PlayableTableVC;

class DiscoverModuleStack {
public:
    using Module = std::shared_ptr<PlayableTableVC>;

    // Replaces the stack's modules with `modules`; they are activated at once when
    // `activate` (the page is the shown one), else by the page's next activation.
    void rebuild(ui::ViewController& page, ui::StackView& stack, std::vector<Module> modules,
                 bool activate);
    // Detaches every module of the current build (the stack ends empty).
    void clear(ui::StackView& stack);
    void activateAll();
    void deactivateAll();
    const std::vector<Module>& modules() const { return modules_; }

private:
    std::vector<Module> modules_;
};

}  // namespace tunora
