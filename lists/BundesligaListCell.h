/*
 * The cell owns its subviews and their geometry but not their content: the accessors hand out
 * plain references through which other code sets texts, images and visibility. The references stay
 * valid as long as the cell, because the constructor fills the pointers and nothing replaces them.
 */
#pragma once
// The row of a football match (or of the conference broadcast): before kick-off the time,
// while live the minute line and the play button, afterwards the score.
#include <memory>
#include <string>

#include "ui/TableViewCell.h"

namespace ui {
// Forward declarations are enough here, since the accessors only bind references; code that calls
// into a subview must include its header.
class Button;
class ImageView;
class Label;
class StackView;
}  // namespace ui

namespace tunora {

class PlayPauseButton;

class BundesligaListCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "BundesligaListCell";
    BundesligaListCell(ui::TableViewCellStyle style, const std::string& identifier);
    const char* className() const override { return "BundesligaListCell"; }

    PlayPauseButton& playButton() const { return *playButton_; }
    ui::Label& LivePlayCTA() const { return *livePlayCTA_; }
    ui::Label& score() const { return *score_; }
    ui::View& liveStack() const { return *liveStack_; }
    ui::ImageView& liveDot() const { return *liveDot_; }
    ui::Label& liveMinute() const { return *liveMinute_; }
    ui::Label& matchTime() const { return *matchTime_; }
    ui::Label& homeTeam() const { return *homeTeam_; }
    ui::Label& awayTeam() const { return *awayTeam_; }
    ui::ImageView& homeTeamLogo() const { return *homeTeamLogo_; }
    ui::ImageView& awayTeamLogo() const { return *awayTeamLogo_; }
    ui::StackView& conferenceLogos() const { return *conferenceLogos_; }
    ui::Label& conferenceTitle() const { return *conferenceTitle_; }
    double conferenceLogosToTop() const { return logosToTop_; }
    double conferenceLogosToBottom() const { return logosToBottom_; }
    void setConferenceLogosConstants(double value);

    ui::Size sizeThatFits(ui::Size size) const override;
    void layoutSubviews() override;
    // A fixed height, whatever the row shows. The offsets in layoutSubviews rely on it: the team
    // names end at 74.
    static constexpr double kHeight = 96;

private:
    std::shared_ptr<PlayPauseButton> playButton_;
    std::shared_ptr<ui::Label> livePlayCTA_, score_, liveMinute_, matchTime_, homeTeam_, awayTeam_,
        conferenceTitle_;
    std::shared_ptr<ui::View> liveStack_;
    std::shared_ptr<ui::ImageView> liveDot_, homeTeamLogo_, awayTeamLogo_;
    std::shared_ptr<ui::StackView> conferenceLogos_;
    // -1 stands for "not set" and is laid out as 0, while the getters return it unchanged.
    double logosToTop_ = -1, logosToBottom_ = -1;
};

}  // namespace tunora
