#pragma once
// The row of an episode: logo, title with the "new" mark, day and time line, listening
// progress, play and download buttons with the download ring, playlist and share buttons.
#include "lists/PlayableTableCell.h"

namespace ui {
class Button;
class ProgressView;
}  // namespace ui

namespace tunora {

class AnimatedButton;
class PlayPauseButton;
class ProgressCircleView;

class EpisodeListCell : public PlayableTableCell {
public:
    static constexpr const char* kIdentifier = "EpisodeListCellThreeButtons";
    static constexpr const char* kContinueIdentifier = "ContinueListeningCell";
    EpisodeListCell(ui::TableViewCellStyle style, const std::string& identifier);
    const char* className() const override { return "EpisodeListCell"; }

    ui::Label& isNewLabel() const { return *isNewLabel_; }
    PlayPauseButton& playButton() const { return *playButton_; }
    AnimatedButton& downloadButton() const { return *downloadButton_; }
    ProgressCircleView& downloadProgressView() const { return *downloadProgressView_; }
    ui::ProgressView& playProgressView() const { return *playProgressView_; }
    ui::Button& shareEpisodeButton() const { return *shareEpisodeButton_; }
    ui::Button& playlistToggleButton() const { return *playlistToggleButton_; }
    // 11, or −60 while edit mode hides the buttons.
    double infoRightContraint() const { return rightConstant_; }

    // The title with the "new" mark in front of its first line when `isNew`.
    void updateTitle(const std::string& title, bool isNew);

    // Blank texts and no download progress: a row without an episode to show.
    void showNoEpisode();

    void setEditing(bool editing, bool animated = false) override;
    void prepareForReuse() override;
    ui::Size sizeThatFits(ui::Size size) const override;

    static constexpr double kEpisodeHeight = 112;

protected:
    double layoutTrailing(double width, double height) override;
    void layoutInfo(double left, double right, double height) override;
    // At the top of the row.
    ui::Rect logoFrame(double left, double height) const override;
    void applyEditingRules() override;

private:
    // The info column's right edge for a row `width` wide.
    double infoRight(double width) const;
    std::shared_ptr<ui::Label> isNewLabel_;
    std::shared_ptr<PlayPauseButton> playButton_;
    std::shared_ptr<AnimatedButton> downloadButton_;
    std::shared_ptr<ProgressCircleView> downloadProgressView_;
    std::shared_ptr<ui::ProgressView> playProgressView_;
    std::shared_ptr<ui::Button> shareEpisodeButton_, playlistToggleButton_;
    double rightConstant_ = 11;
};

}  // namespace tunora
