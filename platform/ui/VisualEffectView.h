#pragma once
// A view that blurs what lies behind it and tints it in the style of its blur effect; its
// content goes into `contentView`. The effect's strength is the animatable layer value
// "effectFraction" (0 none, 1 the full effect), so setting the effect inside an animation
// block or a property animator fades the blur in or out, and a paused animator's
// fractionComplete selects a strength in between. With the reduce-transparency setting
// the view shows its tint opaque instead of a blur.
#include <memory>
#include <optional>

#include "ui/View.h"

namespace ui {

enum class BlurEffectStyle {
    ExtraLight,
    Light,
    Dark,
    Regular,
    Prominent,
    SystemUltraThinMaterial,
    SystemThinMaterial,
    SystemMaterial,
    SystemThickMaterial,
    SystemChromeMaterial,
};

class BlurEffect {
public:
    explicit BlurEffect(BlurEffectStyle style = BlurEffectStyle::Regular) : style_(style) {}
    static BlurEffect effectWithStyle(BlurEffectStyle style) { return BlurEffect(style); }
    BlurEffectStyle style() const { return style_; }
    // Blur radius in points at full strength.
    double blurRadius() const;
    // The colour laid over the blurred backdrop (dynamic for the adaptive styles).
    Color tintColor() const;
    bool operator==(const BlurEffect&) const = default;

private:
    BlurEffectStyle style_;
};

class VisualEffectView : public View {
public:
    using Ptr = std::shared_ptr<VisualEffectView>;
    static Ptr create(std::optional<BlurEffect> effect = std::nullopt, const Rect& frame = {}) {
        return std::make_shared<VisualEffectView>(effect, frame);
    }
    explicit VisualEffectView(std::optional<BlurEffect> effect = std::nullopt,
                              const Rect& frame = {});
    ~VisualEffectView() override;
    const char* className() const override { return "VisualEffectView"; }

    const std::optional<BlurEffect>& effect() const { return effect_; }
    // Animatable: inside an animation block the blur fades between the two effects.
    void setEffect(std::optional<BlurEffect> effect);
    // The strength being shown now (the presentation value of "effectFraction").
    double presentedFraction() const;
    // Subviews go here; it fills the view.
    const View::Ptr& contentView() const { return contentView_; }
    void layoutSubviews() override;

    // The accessibility setting that replaces blurs by opaque colours.
    static bool isReduceTransparencyEnabled();
    static void setReduceTransparencyEnabled(bool enabled);
    static constexpr const char* kFractionKey = "effectFraction";

private:
    std::optional<BlurEffect> effect_;
    View::Ptr contentView_;
};

}  // namespace ui
