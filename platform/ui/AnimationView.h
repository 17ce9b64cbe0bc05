#pragma once
// A view that plays a vector animation (Lottie JSON, drawn by rlottie): show a frame or a
// progress, play between progresses or frames with a completion that reports whether the
// run finished, stop, pause. Frames advance on the run loop's clock.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ui/View.h"

namespace foundation {
class Timer;
}

namespace ui {

enum class AnimationLoopMode { PlayOnce, Loop, AutoReverse };

class AnimationView : public View {
public:
    using Ptr = std::shared_ptr<AnimationView>;
    using Completion = std::function<void(bool finished)>;

    explicit AnimationView(const Rect& frame = {});
    ~AnimationView() override;
    const char* className() const override { return "AnimationView"; }

    // Loads "<name>.json" from the resource folders; an empty view when missing.
    static Ptr named(std::string_view name);
    bool loadNamed(std::string_view name);
    bool loadJSON(std::string_view json, const std::string& cacheKey);
    bool hasAnimation() const;
    const std::string& animationName() const { return name_; }

    double startFrame() const;
    double endFrame() const;
    double frameRate() const;
    double duration() const;
    Size animationSize() const;

    double currentFrame() const { return frame_; }
    void setCurrentFrame(double frame);
    double currentProgress() const;
    void setCurrentProgress(double progress);

    void play(Completion completion = {});
    void playFromProgress(double from, double to, Completion completion = {});
    void playToProgress(double to, Completion completion = {});
    void playFromFrame(double from, double to, Completion completion = {});
    void playToFrame(double to, Completion completion = {});
    // Stops and goes back to the start; a running play reports unfinished.
    void stop();
    // Stops where it is.
    void pause();
    bool isAnimationPlaying() const { return playing_; }
    AnimationLoopMode loopMode() const { return loopMode_; }
    void setLoopMode(AnimationLoopMode mode) { loopMode_ = mode; }
    double animationSpeed() const { return speed_; }
    void setAnimationSpeed(double speed) { speed_ = speed; }

    Size intrinsicContentSize() const override;
    bool hasContent() const override { return true; }
    void draw(void* cairo, const Rect& bounds) const override;

private:
    struct Impl;
    void tick();
    void finish(bool finished);
    std::unique_ptr<Impl> impl_;
    std::string name_;
    double frame_ = 0;
    double from_ = 0, to_ = 0, playStart_ = 0;
    bool playing_ = false;
    AnimationLoopMode loopMode_ = AnimationLoopMode::PlayOnce;
    double speed_ = 1;
    Completion completion_;
    std::shared_ptr<foundation::Timer> timer_;
};

}  // namespace ui
