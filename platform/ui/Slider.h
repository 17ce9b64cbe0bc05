#pragma once
// A horizontal slider: a thumb dragged along a track between a minimum and a maximum.
// Dragging starts on the thumb (the track alone does not jump the value); the control's
// hit-test outsets enlarge where a touch may land.
#include <map>
#include <optional>

#include "ui/Control.h"
#include "ui/Image.h"

namespace ui {

class Slider : public Control {
public:
    using Ptr = std::shared_ptr<Slider>;
    static Ptr create(const Rect& frame = {}) { return std::make_shared<Slider>(frame); }
    explicit Slider(const Rect& frame = {});
    ~Slider() override;
    const char* className() const override { return "Slider"; }

    float value() const { return value_; }
    // Clamped to the range; from code no event is sent.
    void setValue(float value, bool animated = false);
    float minimumValue() const { return min_; }
    void setMinimumValue(float value);
    float maximumValue() const { return max_; }
    void setMaximumValue(float value);
    // Continuous: value-changed while dragging; otherwise once when the drag ends.
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool continuous) { continuous_ = continuous; }

    std::optional<Color> minimumTrackTintColor() const { return minTint_; }
    void setMinimumTrackTintColor(std::optional<Color> color);
    std::optional<Color> maximumTrackTintColor() const { return maxTint_; }
    void setMaximumTrackTintColor(std::optional<Color> color);
    std::optional<Color> thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(std::optional<Color> color);
    // An image instead of the drawn thumb, per state (normal when the state has none); the
    // thumb takes the image's size.
    void setThumbImage(Image::Ptr image, unsigned state = ControlStateNormal);
    Image::Ptr thumbImageForState(unsigned state) const;
    Image::Ptr currentThumbImage() const;

    // Geometry, overridable for custom tracks.
    virtual Rect trackRectForBounds(const Rect& bounds) const;
    virtual Rect thumbRectForBounds(const Rect& bounds, const Rect& track, float value) const;

    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    bool hasContent() const override { return true; }
    void draw(void* cairo, const Rect& bounds) const override;
    void tintColorDidChange() override { setNeedsDisplay(); }

    bool beginTracking(const Touch& touch, const Event& event) override;
    bool continueTracking(const Touch& touch, const Event& event) override;
    void endTracking(const Touch* touch, const Event* event) override;

    static constexpr double kThumbSize = 28;
    static constexpr double kTrackHeight = 4;
    // How far beside the thumb a touch still grabs it.
    static constexpr double kThumbSlop = 10;

private:
    float valueForTouchX(double x) const;
    void updateAccessibilityValue();
    float value_ = 0, min_ = 0, max_ = 1;
    bool continuous_ = true;
    Size thumbSize() const;
    std::optional<Color> minTint_, maxTint_, thumbTint_;
    std::map<unsigned, Image::Ptr> thumbImages_;
    double grabOffset_ = 0;  // touch x minus the thumb centre at touch-down
    float startValue_ = 0;
};

}  // namespace ui
