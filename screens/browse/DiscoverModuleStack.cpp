#include "screens/browse/DiscoverModuleStack.h"

#include "lists/PlayableTableVC.h"
#include "ui/StackView.h"
#include "ui/ViewController.h"

namespace tunora {

void DiscoverModuleStack::clear(ui::StackView& stack) {
    for (const auto& m : modules_) {
        m->deactivateController();
        m->willMoveToParentViewController(nullptr);
        m->removeFromParentViewController();
    }
    modules_.clear();
    const auto wrappers = stack.arrangedSubviews();
    for (const auto& w : wrappers) {
        stack.removeArrangedSubview(w.get());
        w->removeFromSuperview();
    }
}

void DiscoverModuleStack::rebuild(ui::ViewController& page, ui::StackView& stack,
                                  std::vector<Module> modules, bool activate) {
    clear(stack);
    for (auto& module : modules) {
        auto wrapper = ui::View::create();
        page.addChildViewController(module);
        auto view = module->view();
        // Filling its wrapper by frame: pinned by constraints, each rebuild would add and
        // remove four per module in the window's solve.
        view->setTranslatesAutoresizingMaskIntoConstraints(true);
        view->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                  ui::ViewAutoresizingFlexibleHeight);
        view->setFrame(wrapper->bounds());
        wrapper->addSubview(view);
        // Sized before it joins the page: made in the page's layout pass, the height would
        // make the whole window solve again for every module, one module at a time.
        module->updateContainerHeight();
        module->didMoveToParentViewController(&page);
        stack.addArrangedSubview(wrapper);
        modules_.push_back(std::move(module));
    }
    stack.setNeedsLayout();
    if (activate) activateAll();
}

void DiscoverModuleStack::activateAll() {
    for (const auto& m : modules_) m->activateController();
}

void DiscoverModuleStack::deactivateAll() {
    for (const auto& m : modules_) m->deactivateController();
}

}  // namespace tunora
