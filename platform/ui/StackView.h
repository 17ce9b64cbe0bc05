#pragma once
// A view that lines up its arranged subviews along an axis with constraints of its own:
// spacing, alignment across the axis and distribution along it. Hidden arranged views
// collapse to zero length.
#include <map>
#include <vector>

#include "ui/View.h"

namespace ui {

enum class StackViewAxis { Horizontal = 0, Vertical = 1 };
enum class StackViewDistribution {
    Fill,
    FillEqually,
    FillProportionally,
    EqualSpacing,
    EqualCentering
};
enum class StackViewAlignment { Fill, Leading, FirstBaseline, Center, Trailing, LastBaseline };
constexpr StackViewAlignment StackViewAlignmentTop = StackViewAlignment::Leading;
constexpr StackViewAlignment StackViewAlignmentBottom = StackViewAlignment::Trailing;

class StackView : public View {
public:
    using Ptr = std::shared_ptr<StackView>;
    explicit StackView(const Rect& frame = {});
    explicit StackView(const std::vector<View::Ptr>& arrangedSubviews);
    ~StackView() override;
    const char* className() const override { return "StackView"; }

    const std::vector<View::Ptr>& arrangedSubviews() const { return arranged_; }
    void addArrangedSubview(const View::Ptr& view);
    void insertArrangedSubview(const View::Ptr& view, std::size_t index);
    // Stops arranging the view; it stays a subview (as on the platform).
    void removeArrangedSubview(const View* view);

    StackViewAxis axis() const { return axis_; }
    void setAxis(StackViewAxis axis);
    double spacing() const { return spacing_; }
    void setSpacing(double spacing);
    StackViewAlignment alignment() const { return alignment_; }
    void setAlignment(StackViewAlignment alignment);
    StackViewDistribution distribution() const { return distribution_; }
    void setDistribution(StackViewDistribution distribution);
    void setCustomSpacing(double spacing, const View* afterView);
    double customSpacingAfterView(const View* view) const;

protected:
    void subviewHiddenDidChange(View* view) override;
    void willRemoveSubview(View* view) override;

private:
    void setNeedsRebuild();
    void rebuild();
    std::vector<View::Ptr> arranged_;
    std::vector<LayoutConstraintPtr> own_;
    std::vector<std::shared_ptr<LayoutGuide>> spacers_;
    std::map<const View*, double> customSpacing_;
    StackViewAxis axis_ = StackViewAxis::Horizontal;
    double spacing_ = 0;
    StackViewAlignment alignment_ = StackViewAlignment::Fill;
    StackViewDistribution distribution_ = StackViewDistribution::Fill;
    bool rebuilding_ = false;
};

}  // namespace ui
