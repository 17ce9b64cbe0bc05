#pragma once
// A page of the football teaser carousel: the two clubs with their logos and club-coloured
// highlights, match day and kick-off time, the score from kick-off on, the live marker while
// the match runs, and the bell that asks for an alert before kick-off. The carousel fills the
// views; the cell owns the bell, its tooltip and the alert.
#include <memory>
#include <string>
#include <string_view>

#include "ui/CollectionViewCell.h"

namespace ui {
class Control;
class ImageView;
class Label;
class StackView;
class TooltipView;
}  // namespace ui

namespace tunora {

class AnimatedButton;

class BundesligaTeaserCell : public ui::CollectionViewCell {
public:
    using Ptr = std::shared_ptr<BundesligaTeaserCell>;
    static constexpr const char* kIdentifier = "BundesligaTeaserCell";
    static constexpr const char* kTimerResetNotification = "BundesligaTeaserTimerReset";
    static constexpr const char* kBellAnimation = "notification_bell";
    // The frame the bell rests on while the alert is on.
    static constexpr double kBellOnFrame = 70;
    static constexpr double kTooltipSeconds = 5;

    explicit BundesligaTeaserCell(const ui::Rect& frame = {});
    ~BundesligaTeaserCell() override;
    const char* className() const override { return "BundesligaTeaserCell"; }

    ui::StackView& liveStack() const { return *liveStack_; }
    ui::ImageView& liveDot() const { return *liveDot_; }
    ui::Label& liveMinute() const { return *liveMinute_; }
    ui::ImageView& homeTeamLogo() const { return *homeTeamLogo_; }
    ui::ImageView& awayTeamLogo() const { return *awayTeamLogo_; }
    ui::Label& timeSpacer() const { return *timeSpacer_; }
    ui::ImageView& matchPattern() const { return *matchPattern_; }
    ui::View& dateGroup() const { return *dateGroup_; }
    ui::Label& homeTeam() const { return *homeTeam_; }
    ui::Label& awayTeam() const { return *awayTeam_; }
    ui::Label& matchDay() const { return *matchDay_; }
    ui::Label& matchTime() const { return *matchTime_; }
    ui::ImageView& homeShine() const { return *homeShine_; }
    ui::ImageView& awayShine() const { return *awayShine_; }
    ui::Label& score() const { return *score_; }
    ui::Label& conferenceTitle() const { return *conferenceTitle_; }
    ui::StackView& conferenceLogos() const { return *conferenceLogos_; }
    ui::ImageView& LivePlayCTA() const { return *livePlayCTA_; }
    AnimatedButton& notificationButton() const { return *notificationButton_; }
    // Horizontal offset of the date group from the card's centre.
    double dategroupCentered() const { return dategroupCentered_; }
    void setDategroupCentered(double constant);

    const std::shared_ptr<ui::TooltipView>& tooltip() const { return tooltip_; }
    const std::string& podcastId() const { return podcastId_; }
    void setPodcastId(std::string_view id) { podcastId_ = std::string(id); }

    // The bell's tap: flag, tooltip and alert on, or all of them off.
    void handleNotificationButton(ui::Control& sender);
    // Makes the bell match the stored flag of the shown match.
    void updateNotificationButton();
    void updateAnimationOnNotificationButtonWithAnimated(bool animated);
    void showNotificationTooltip();
    void scheduleBundesligaNotification();
    void cancelPendingBundesligaNotification();

    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    void alertAnswered(const std::string& matchId, bool pending);

    std::shared_ptr<ui::StackView> liveStack_, conferenceLogos_;
    std::shared_ptr<ui::ImageView> liveDot_, homeTeamLogo_, awayTeamLogo_, matchPattern_,
        homeShine_, awayShine_, livePlayCTA_;
    std::shared_ptr<ui::Label> liveMinute_, timeSpacer_, homeTeam_, awayTeam_, matchDay_,
        matchTime_, score_, conferenceTitle_;
    std::shared_ptr<ui::View> dateGroup_;
    std::shared_ptr<AnimatedButton> notificationButton_;
    std::shared_ptr<ui::TooltipView> tooltip_;
    std::string podcastId_;
    double dategroupCentered_ = 0;
    // Set while a bell tap waits for the alert's answer, so that a refusal can take the
    // tooltip back.
    bool awaitingAnswer_ = false;
};

}  // namespace tunora
