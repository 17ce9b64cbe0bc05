#pragma once
// A row of the podcast episode table: title, a details text of two lines that expands to
// all its lines, a "more" hint while collapsed, a play button with its loading indicator
// and a download button.
#include <memory>
#include <string>

#include "ui/TableViewCell.h"

namespace ui {
class ActivityIndicatorView;
class Button;
class Label;
}  // namespace ui

namespace tunora {

class PodcastEpisodeTableViewCell : public ui::TableViewCell {
public:
    using Ptr = std::shared_ptr<PodcastEpisodeTableViewCell>;
    static constexpr const char* kIdentifier = "PodcastEpisodeCell";
    PodcastEpisodeTableViewCell(ui::TableViewCellStyle style, const std::string& identifier);
    ~PodcastEpisodeTableViewCell() override;
    const char* className() const override { return "PodcastEpisodeTableViewCell"; }

    ui::Label& titleLabel() const { return *titleLabel_; }
    ui::Label& detailsLabel() const { return *detailsLabel_; }
    ui::Label& moreLabel() const { return *moreLabel_; }
    ui::Button& playButton() const { return *playButton_; }
    ui::Button& downloadButton() const { return *downloadButton_; }
    ui::ActivityIndicatorView& activityIndicator() const { return *activityIndicator_; }

    // Expanded: the details show all their lines, the gap under them (the distance
    // constraint) is on and the "more" hint is hidden.
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    bool isDistanceConstraintActive() const { return expanded_; }

    void prepareForReuse() override;
    ui::Size sizeThatFits(ui::Size size) const override;
    void layoutSubviews() override;

    static constexpr double kEstimatedHeight = 85;

private:
    // The width left to the texts beside the buttons.
    double textWidth(double width) const;
    std::shared_ptr<ui::Label> titleLabel_, detailsLabel_, moreLabel_;
    std::shared_ptr<ui::Button> playButton_, downloadButton_;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
    bool expanded_ = false;
};

}  // namespace tunora
