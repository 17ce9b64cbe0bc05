#pragma once
// The row of a podcast: logo, name, topics or description, the new-episodes badge, the
// favourite button, a play button for a sponsored episode and, in the downloads list, the
// automatic-download switch.
#include "lists/PlayableTableCell.h"

namespace ui {
class Switch;
}

namespace tunora {

class AnimatedButton;
class PlayPauseButton;

class PodcastListCell : public PlayableTableCell {
public:
    static constexpr const char* kIdentifier = "PodcastListCell";
    static constexpr const char* kDownloadIdentifier = "PodcastDownloadCell";
    PodcastListCell(ui::TableViewCellStyle style, const std::string& identifier);
    const char* className() const override { return "PodcastListCell"; }

    AnimatedButton& favButton() const { return *favButton_; }
    PlayPauseButton& playButton() const { return *playButton_; }
    ui::Switch& downloadSwitch() const { return *downloadSwitch_; }
    bool hasDownloadSwitch() const { return reuseIdentifier() == kDownloadIdentifier; }
    // 11, or −20 while the trailing controls are hidden by edit mode.
    double infoStackRightContraint() const { return rightConstant_; }

    void setEditing(bool editing, bool animated = false) override;

protected:
    double layoutTrailing(double width, double height) override;
    void applyEditingRules() override;

private:
    std::shared_ptr<AnimatedButton> favButton_;
    std::shared_ptr<PlayPauseButton> playButton_;
    std::shared_ptr<ui::Switch> downloadSwitch_;
    double rightConstant_ = 11;
};

}  // namespace tunora
