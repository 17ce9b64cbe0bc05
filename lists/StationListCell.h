#pragma once
// The row of a radio station: logo, name, country and genres, the now-playing line with
// its play-state icon, and the favourite button. Rows start playback by their tap.
#include "lists/PlayableTableCell.h"

namespace ui {
class Button;
}

namespace tunora {

class AnimatedButton;
class PlayPauseButton;

class StationListCell : public PlayableTableCell {
public:
    static constexpr const char* kIdentifier = "StationListCell";
    StationListCell(ui::TableViewCellStyle style, const std::string& identifier);
    const char* className() const override { return "StationListCell"; }

    // Null once removed from the row.
    PlayPauseButton* playButton() const;
    AnimatedButton* favButton() const;
    void removePlayButton();
    void removeFavButton();
    ui::View& nowPlayingContainer() const { return *nowPlayingContainer_; }
    ui::ImageView& volumeImage() const { return *volumeImage_; }
    ui::Label& songLabel() const { return *songLabel_; }
    // The info column's distance to the play button: 11, or −20 while it is hidden.
    double infoStackHorizontalPlayContraint() const { return playConstant_; }
    bool infoStackHorizontalFavConstraintActive() const { return favConstraintActive_; }

    void setEditing(bool editing, bool animated = false) override;
    // Tall enough for a two-line name, the details and the now-playing line.
    ui::Size sizeThatFits(ui::Size size) const override;

protected:
    double layoutTrailing(double width, double height) override;
    void layoutInfo(double left, double right, double height) override;
    void applyEditingRules() override;

private:
    // The info column's right edge for a row `width` wide.
    double infoRight(double width) const;
    bool showsNowPlaying() const;
    std::shared_ptr<PlayPauseButton> playButton_;
    std::shared_ptr<AnimatedButton> favButton_;
    std::shared_ptr<ui::View> nowPlayingContainer_;
    std::shared_ptr<ui::ImageView> volumeImage_;
    std::shared_ptr<ui::Label> songLabel_;
    double playConstant_ = 11;
    bool favConstraintActive_ = true;
};

}  // namespace tunora
