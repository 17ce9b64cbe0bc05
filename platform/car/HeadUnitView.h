#pragma once
// The view of the head unit's window: draws the simulator's stack from scratch whenever a
// template changed, keeps where each tappable element lies, and turns touches, the wheel
// and keys into the simulator's taps. Internal to the car layer.
#include <cstddef>
#include <optional>
#include <vector>

#include "ui/View.h"

namespace car {

class HeadUnitSimulator;

class HeadUnitView : public ui::View {
public:
    enum class Kind { Tab, Row, Artwork, Back, Button, PlayPause };
    struct Target {
        ui::Rect rect;
        Kind kind;
        std::size_t a = 0, b = 0, c = 0;
    };
    HeadUnitView(HeadUnitSimulator& simulator, const ui::Rect& frame);
    const char* className() const override { return "HeadUnitView"; }

    void setNeedsRebuild();
    void layoutSubviews() override;
    void touchesEnded(const std::vector<ui::Touch*>& touches, const ui::Event& event) override;
    void scrollWheel(double dx, double dy) override;

    std::optional<Target> targetAt(ui::Point point) const;
    // Scrolls so that the focused row shows.
    void revealFocus();
    void resetScroll() { scroll_ = 0; }

private:
    void rebuild();
    double drawList(const class ListTemplate& list, double top, double bottom);
    void drawNowPlaying(double top);
    HeadUnitSimulator& simulator_;
    std::vector<Target> targets_;
    std::vector<ui::Rect> rowRects_;  // in content coordinates, by focus index
    double scroll_ = 0;
    double contentTop_ = 0, contentBottom_ = 0;
    bool dirty_ = true;
};

}  // namespace car
