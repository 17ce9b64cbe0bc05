#pragma once
// A physical impact (a tap, a collision), in one of five weights.
#include "ui/FeedbackGenerator.h"

namespace ui {

enum class ImpactFeedbackStyle { Light = 0, Medium = 1, Heavy = 2, Soft = 3, Rigid = 4 };

class ImpactFeedbackGenerator : public FeedbackGenerator {
public:
    explicit ImpactFeedbackGenerator(ImpactFeedbackStyle style = ImpactFeedbackStyle::Medium)
        : style_(style) {}
    ImpactFeedbackStyle style() const { return style_; }
    // Intensity from 0 to 1 (clamped).
    void impactOccurred(double intensity = 1.0);

private:
    ImpactFeedbackStyle style_;
};

}  // namespace ui
