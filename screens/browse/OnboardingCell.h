#pragma once
// The stage card of the podcast and ad-free radio teasers: a blurred or full background,
// one or two category chips, headline, text, an action button and the logo. The carousel
// fills it per item.
#include <memory>
#include <string>
#include <string_view>

#include "ui/CollectionViewCell.h"

namespace ui {
class Button;
class ImageView;
class Label;
class StackView;
class TextView;
}  // namespace ui

namespace tunora {

class OnboardingCell : public ui::CollectionViewCell {
public:
    using Ptr = std::shared_ptr<OnboardingCell>;
    static constexpr const char* kIdentifier = "OnboardingCell";

    explicit OnboardingCell(const ui::Rect& frame = {});
    const char* className() const override { return "OnboardingCell"; }

    ui::TextView& categoryTextView() const { return *categoryTextView_; }
    ui::TextView& categoryTextViewTwo() const { return *categoryTextViewTwo_; }
    ui::View& categoryContainerView() const { return *categoryContainerView_; }
    ui::StackView& infoStack() const { return *infoStack_; }
    ui::Label& headlineLabel() const { return *headlineLabel_; }
    ui::Label& textLabel() const { return *textLabel_; }
    ui::Button& actionButton() const { return *actionButton_; }
    ui::ImageView& podcastImageView() const { return *podcastImageView_; }
    ui::ImageView& bgLogoIV() const { return *bgLogoIV_; }
    // The layer over the background; the ad-free card takes it out of the card.
    const std::shared_ptr<ui::View>& bgLogoBlurContainer() const { return bgLogoBlurContainer_; }

    const std::string& podcastId() const { return podcastId_; }
    void setPodcastId(std::string_view id) { podcastId_ = std::string(id); }

    // Fills the layer over the background edge to edge: a dark blur, or a plain darkening
    // while Reduce Transparency is on.
    void setupStage();

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::TextView> categoryTextView_, categoryTextViewTwo_;
    std::shared_ptr<ui::View> categoryContainerView_, bgLogoBlurContainer_;
    std::shared_ptr<ui::StackView> infoStack_;
    std::shared_ptr<ui::Label> headlineLabel_, textLabel_;
    std::shared_ptr<ui::Button> actionButton_;
    std::shared_ptr<ui::ImageView> podcastImageView_, bgLogoIV_;
    std::string podcastId_;
};

}  // namespace tunora
