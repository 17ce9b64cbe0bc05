/*
 * Edits a stack of templates and tells a delegate and the change listeners about it. Each public
 * change first checks its argument or the stack's size; a refusal goes to fail, while an accepted
 * change edits the stack at once and then goes to transition. The "will" calls and the redraw
 * announcement happen inside the caller's call, and the "did" calls and the completion follow on
 * the main run loop.
 */
#include "car/InterfaceController.h"

#include <algorithm>

#include "foundation/RunLoop.h"

namespace car {

namespace {
void later(std::function<void()> f) { foundation::RunLoop::main().async(std::move(f)); }
}  // namespace

Template::Ptr InterfaceController::rootTemplate() const {
    return stack_.empty() ? nullptr : stack_.front();
}

Template::Ptr InterfaceController::topTemplate() const {
    return stack_.empty() ? nullptr : stack_.back();
}

void InterfaceController::fail(ErrorCode code, std::string message, Completion completion) {
    // Without a completion a refused change leaves no trace, since the delegate is not told of
    // failures.
    if (!completion) return;
    later([completion = std::move(completion), code, message = std::move(message)] {
        completion(false, foundation::Error{kErrorDomain, code, message});
    });
}

void InterfaceController::transition(Template::Ptr from, Template::Ptr to, bool animated,
                                     Completion completion) {
    // The delegate hears the "will" calls when the stack already holds its new contents, so
    // topTemplate() gives the new top here.
    auto delegate = delegate_.lock();
    if (delegate) {
        if (from) delegate->templateWillDisappear(from, animated);
        if (to) delegate->templateWillAppear(to, animated);
    }
    templatesChanged();
    // The platform reports the end of the change once it was shown.
    later([self = weak_from_this(), from, to, animated, completion = std::move(completion)] {
        // The weak reference lets the controller go before the queued work runs. The "did" calls
        // are then skipped, but the completion still hears success, because the stack had been
        // changed.
        auto me = self.lock();
        if (me)
            if (auto d = me->delegate_.lock()) {
                if (from) d->templateDidDisappear(from, animated);
                if (to) d->templateDidAppear(to, animated);
            }
        if (completion) completion(true, std::nullopt);
    });
}

void InterfaceController::setRootTemplate(Template::Ptr root, bool animated,
                                          Completion completion) {
    if (!root) return fail(NoRoot, "No root template", std::move(completion));
    Template::Ptr from = topTemplate();
    stack_.assign(1, root);
    // When the new root was already on top it is not told that it disappears, only that it
    // appears.
    transition(from == root ? nullptr : from, root, animated, std::move(completion));
}

void InterfaceController::pushTemplate(Template::Ptr pushed, bool animated, Completion completion) {
    if (!pushed) return fail(NoRoot, "No template to push", std::move(completion));
    // Compares pointers, so two templates with equal contents may both be on the stack.
    if (std::find(stack_.begin(), stack_.end(), pushed) != stack_.end())
        return fail(AlreadyOnStack,
                    std::string("Template ") + pushed->className() + " is already on the stack",
                    std::move(completion));
    // The root counts too: with five templates on the stack a sixth is refused.
    if (stack_.size() >= kMaximumDepth)
        return fail(DepthLimit, "The template stack is at its depth limit", std::move(completion));
    Template::Ptr from = topTemplate();
    stack_.push_back(pushed);
    transition(from, pushed, animated, std::move(completion));
}

void InterfaceController::popTemplate(bool animated, Completion completion) {
    if (stack_.size() < 2) return fail(NothingToPop, "Nothing to pop", std::move(completion));
    Template::Ptr from = stack_.back();
    stack_.pop_back();
    transition(from, stack_.back(), animated, std::move(completion));
}

void InterfaceController::popToRootTemplate(bool animated, Completion completion) {
    if (stack_.size() < 2) return fail(NothingToPop, "Nothing to pop", std::move(completion));
    Template::Ptr from = stack_.back();
    // Drops everything above the root, but only the old top hears of it: from A, B, C the delegate
    // is told that C disappears and A appears, and nothing about B.
    stack_.resize(1);
    transition(from, stack_.back(), animated, std::move(completion));
}

}  // namespace car
