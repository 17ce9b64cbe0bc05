#pragma once
// Handed to viewWillTransitionToSize: animations registered here run in the same block as
// the size change, completions when it ends.
#include <functional>
#include <vector>

namespace ui {

class TransitionCoordinator {
public:
    TransitionCoordinator(bool animated, double duration)
        : animated_(animated), duration_(duration) {}
    bool isAnimated() const { return animated_; }
    double transitionDuration() const { return duration_; }
    void animateAlongsideTransition(std::function<void()> animation,
                                    std::function<void()> completion = {}) {
        if (animation) animations_.push_back(std::move(animation));
        if (completion) completions_.push_back(std::move(completion));
    }
    // For the window that drives the transition.
    void runAnimations() {
        for (auto& a : animations_) a();
    }
    void runCompletions() {
        for (auto& c : completions_) c();
    }

private:
    bool animated_;
    double duration_;
    std::vector<std::function<void()>> animations_, completions_;
};

}  // namespace ui
