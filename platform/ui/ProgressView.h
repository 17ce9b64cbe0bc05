#pragma once
// A horizontal bar that fills from the left with the progress (0 ... 1).
#include <optional>

#include "ui/View.h"

namespace ui {

enum class ProgressViewStyle { Default, Bar };

class ProgressView : public View {
public:
    using Ptr = std::shared_ptr<ProgressView>;
    static Ptr create(ProgressViewStyle style = ProgressViewStyle::Default) {
        return std::make_shared<ProgressView>(style);
    }
    explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default);
    ~ProgressView() override;
    const char* className() const override { return "ProgressView"; }

    ProgressViewStyle progressViewStyle() const { return style_; }
    float progress() const { return progress_; }
    // Clamped to 0 ... 1; animated moves the bar over kAnimationDuration.
    void setProgress(float progress, bool animated = false);
    std::optional<Color> progressTintColor() const { return progressTint_; }
    void setProgressTintColor(std::optional<Color> color);
    std::optional<Color> trackTintColor() const { return trackTint_; }
    void setTrackTintColor(std::optional<Color> color);

    // The bar's filled part (a subview), for styling and tests.
    View& progressBar() const { return *bar_; }

    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    void layoutSubviews() override;
    void tintColorDidChange() override { updateColors(); }

    static constexpr double kHeight = 4;
    static constexpr double kAnimationDuration = 0.25;

private:
    Rect barFrame() const;
    void updateColors();
    ProgressViewStyle style_;
    float progress_ = 0;
    std::optional<Color> progressTint_, trackTint_;
    View::Ptr track_, bar_;
};

}  // namespace ui
