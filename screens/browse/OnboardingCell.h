#pragma once
// The stage card of the teaser carousels: a background picture under a blur or a darkening
// layer, the logo, up to two category chips, a headline, a body text and a button.
#include <memory>
#include <optional>
#include <string>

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
    static constexpr const char* kIdentifier = "OnboardingCell";
    explicit OnboardingCell(std::string identifier = kIdentifier);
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
    // Removed from the card for the ad-free variant; nullptr then.
    ui::View* bgLogoBlurContainer() const;

    const std::optional<std::string>& podcastId() const { return podcastId_; }
    void setPodcastId(std::optional<std::string> id) { podcastId_ = std::move(id); }

    // A chip with text: padded, rounded to half its height, one line, cut at the end.
    static void configureChip(ui::TextView& chip, const std::string& text);
    // The layer over the background: a dark blur, or a plain darkening view when the
    // system asks for less transparency.
    void setupStage();
    void removeBlurContainer();

    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::TextView> categoryTextView_, categoryTextViewTwo_;
    std::shared_ptr<ui::View> categoryContainerView_, categoryRow_, bgLogoBlurContainer_;
    std::shared_ptr<ui::StackView> infoStack_;
    std::shared_ptr<ui::Label> headlineLabel_, textLabel_;
    std::shared_ptr<ui::Button> actionButton_;
    std::shared_ptr<ui::ImageView> podcastImageView_, bgLogoIV_;
    std::optional<std::string> podcastId_;
};

}  // namespace tunora
