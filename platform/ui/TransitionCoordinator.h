#pragma once
// Handed to viewWillTransitionToSize and offered by controllers while they are presented or
// dismissed: animations registered here run in the same block as the transition's own,
// completions when it ends. Registered once the animations ran, an animation is refused
// (false) and its completion still runs at the end.
#include <functional>
#include <vector>

namespace ui {

class TransitionCoordinator {
public:
    TransitionCoordinator(bool animated, double duration)
        : animated_(animated), duration_(duration) {}
    bool isAnimated() const { return animated_; }
    double transitionDuration() const { return duration_; }
    bool animateAlongsideTransition(std::function<void()> animation,
                                    std::function<void()> completion = {}) {
        if (completion) completions_.push_back(std::move(completion));
        if (ran_) return false;
        if (animation) animations_.push_back(std::move(animation));
        return true;
    }
    // For whoever drives the transition: each runs once.
    void runAnimations() {
        if (ran_) return;
        ran_ = true;
        auto animations = std::move(animations_);
        for (auto& a : animations) a();
    }
    void runCompletions() {
        runAnimations();
        auto completions = std::move(completions_);
        completions_.clear();
        for (auto& c : completions) c();
    }

private:
    bool animated_;
    double duration_;
    bool ran_ = false;
    std::vector<std::function<void()>> animations_, completions_;
};

}  // namespace ui
