#pragma once
// The segment bar of the paging container: titles on a flat background, the selected one
// in its own colour, with a stripe under the whole selected segment.
#include <memory>
#include <string>
#include <vector>

#include "ui/SegmentedControl.h"

namespace tunora {

class StripeSegmentedControl : public ui::SegmentedControl {
public:
    using Ptr = std::shared_ptr<StripeSegmentedControl>;
    explicit StripeSegmentedControl(std::vector<std::string> titles = {});
    const char* className() const override { return "StripeSegmentedControl"; }

    void setSectionTitles(const std::vector<std::string>& titles);
    ui::Color stripeColor() const { return stripeColor_; }
    void setStripeColor(ui::Color color);
    double stripeHeight() const { return stripeHeight_; }
    void setStripeHeight(double height);
    const ui::View::Ptr& stripe() const { return stripe_; }
    // Selects a segment; the stripe slides when animated. No event is sent.
    using ui::SegmentedControl::setSelectedSegmentIndex;
    void setSelectedSegmentIndex(long index, bool animated);

    bool hasContent() const override { return false; }
    void layoutSubviews() override;

private:
    void rebuildLabels();
    void updateLabels();
    std::vector<ui::View::Ptr> labels_;
    ui::View::Ptr stripe_;
    ui::Color stripeColor_ = ui::Color::white();
    double stripeHeight_ = 4;
    long shownSelection_ = kNoSegment;
};

}  // namespace tunora
