#pragma once
// A ring that fills clockwise from 12 o'clock as the progress goes from 0 to 1: the download
// progress of an episode in rows, the episode page and the full player.
#include <memory>
#include <optional>

#include "ui/Color.h"
#include "ui/View.h"

namespace ui {
class ShapeLayer;
}

namespace tunora {

class ProgressCircleView : public ui::View {
public:
    using Ptr = std::shared_ptr<ProgressCircleView>;
    static Ptr create(const ui::Rect& frame = {}) {
        return std::make_shared<ProgressCircleView>(frame);
    }
    explicit ProgressCircleView(const ui::Rect& frame = {});
    const char* className() const override { return "ProgressCircleView"; }

    double progress() const { return progress_; }
    // Jumps to the value (never animated); kept for the first layout when set before it.
    void setProgress(double progress);
    // 0 or less draws 2 points wide.
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    // The track behind the progress; none draws no track.
    const std::optional<ui::Color>& ringColor() const { return ringColor_; }
    void setRingColor(std::optional<ui::Color> color) { ringColor_ = std::move(color); }

    const std::shared_ptr<ui::ShapeLayer>& backgroundRingLayer() const { return track_; }
    const std::shared_ptr<ui::ShapeLayer>& ringLayer() const { return ring_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::ShapeLayer> makeRing(const ui::Rect& bounds) const;
    void updateStroke();
    double progress_ = 0;
    double lineWidth_ = 0;
    std::optional<ui::Color> ringColor_;
    std::shared_ptr<ui::ShapeLayer> track_, ring_;
};

}  // namespace tunora
