/*
 * Builds a match card, places its views and runs its alert bell. The views are created once in the
 * constructor, and each layout pass computes their frames from the card's size and from whether
 * the conference title is hidden. A bell tap flips the button, stores the subscription under
 * podcastId_ and schedules or cancels the alert; the scheduler's answer comes back later and may
 * undo the tap. The match id ties these steps together, so it must be set before the bell is
 * refreshed or tapped.
 */
#include "football/BundesligaTeaserCell.h"

#include <algorithm>

#include "catalogue/EntityManager.h"
#include "football/MatchAlerts.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "toolkit/AnimatedButton.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/AnimationView.h"
#include "ui/Control.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/StackView.h"
#include "ui/TooltipView.h"

namespace tunora {

namespace {
constexpr double kLogo = 56;
constexpr double kBell = 36;

// A font that cannot be found by name is replaced by the fallback in the same size, so the fixed
// label frames keep fitting.
ui::Font font(const char* name, double size, const ui::Font& fallback) {
    return ui::Font::fontWithName(name, size).value_or(fallback.fontWithSize(size));
}

// Centred text cut at the tail is the shared default; the live minute, match day and match time
// get another alignment later.
std::shared_ptr<ui::Label> label(const ui::Font& f, const char* id) {
    auto l = std::make_shared<ui::Label>();
    l->setFont(f);
    l->setTextColor(UIColorRadio::grey0FixColor());
    l->setTextAlignment(ui::TextAlignment::Center);
    l->setLineBreakMode(ui::LineBreakMode::ByTruncatingTail);
    l->setAccessibilityIdentifier(id);
    return l;
}

std::shared_ptr<ui::ImageView> imageView(ui::ContentMode mode, const char* id) {
    auto v = std::make_shared<ui::ImageView>();
    v->setContentMode(mode);
    v->setAccessibilityIdentifier(id);
    return v;
}
}  // namespace

BundesligaTeaserCell::BundesligaTeaserCell(const ui::Rect& frame)
    : ui::CollectionViewCell(kIdentifier) {
    setFrame(frame);
    setBackgroundColor(ui::Color::rgb255(14, 58, 40));
    // The highlights are laid out beyond the card's edges on purpose, and clipping trims them to
    // the card.
    setClipsToBounds(true);
    matchPattern_ =
        imageView(ui::ContentMode::ScaleAspectFill, "BundesligaTeaserCell.matchPattern");
    matchPattern_->setClipsToBounds(true);
    homeShine_ = imageView(ui::ContentMode::ScaleToFill, "BundesligaTeaserCell.homeShine");
    awayShine_ = imageView(ui::ContentMode::ScaleToFill, "BundesligaTeaserCell.awayShine");
    homeTeamLogo_ = imageView(ui::ContentMode::ScaleAspectFit, "BundesligaTeaserCell.homeTeamLogo");
    awayTeamLogo_ = imageView(ui::ContentMode::ScaleAspectFit, "BundesligaTeaserCell.awayTeamLogo");
    const auto bold = UIFontRadio::tnr_offcBoldFont();
    homeTeam_ = label(font("DINOffcPro-Bold", 14, bold), "BundesligaTeaserCell.homeTeam");
    awayTeam_ = label(font("DINOffcPro-Bold", 14, bold), "BundesligaTeaserCell.awayTeam");
    for (auto& name : {homeTeam_, awayTeam_}) name->setNumberOfLines(2);
    score_ = label(font("DINOffcPro-Bold", 34, bold), "BundesligaTeaserCell.score");
    matchDay_ = label(font("DINOffcPro-Bold", 16, bold), "BundesligaTeaserCell.matchDay");
    const auto regular = UIFontRadio::tnr_offcFont();
    timeSpacer_ = label(font("DINOffcPro", 13, regular), "BundesligaTeaserCell.timeSpacer");
    timeSpacer_->setText("|");
    matchTime_ = label(font("DINOffcPro", 13, regular), "BundesligaTeaserCell.matchTime");
    dateGroup_ = ui::View::create();
    dateGroup_->setAccessibilityIdentifier("BundesligaTeaserCell.dateGroup");
    // These three are children of the date group, so their frames are relative to it and they move
    // together when the group is shifted.
    for (const auto& v : {matchDay_, timeSpacer_, matchTime_}) dateGroup_->addSubview(v);

    liveDot_ = imageView(ui::ContentMode::Center, "BundesligaTeaserCell.liveDot");
    liveMinute_ = label(font("DINOffcPro-Bold", 13, bold), "BundesligaTeaserCell.liveMinute");
    liveMinute_->setTextAlignment(ui::TextAlignment::Left);
    liveStack_ = std::make_shared<ui::StackView>(std::vector<ui::View::Ptr>{liveDot_, liveMinute_});
    liveStack_->setSpacing(4);
    liveStack_->setAccessibilityIdentifier("BundesligaTeaserCell.liveStack");
    livePlayCTA_ = imageView(ui::ContentMode::ScaleAspectFit, "BundesligaTeaserCell.LivePlayCTA");
    livePlayCTA_->setImage(ui::Image::named("live-play-cta"));

    conferenceTitle_ =
        label(font("DINOffcPro-Bold", 18, bold), "BundesligaTeaserCell.conferenceTitle");
    conferenceTitle_->setText(foundation::LocalizedString("tnr_label_bundesliga_conference"));
    conferenceLogos_ = std::make_shared<ui::StackView>(std::vector<ui::View::Ptr>{});
    conferenceLogos_->setSpacing(6);
    conferenceLogos_->setDistribution(ui::StackViewDistribution::FillEqually);
    conferenceLogos_->setAlignment(ui::StackViewAlignment::Center);
    conferenceLogos_->setAccessibilityIdentifier("BundesligaTeaserCell.conferenceLogos");

    notificationButton_ = std::make_shared<AnimatedButton>();
    notificationButton_->setAccessibilityIdentifier("BundesligaTeaserCell.notificationButton");
    notificationButton_->setupWithAnimation(kBellAnimation, kBell, kBell);
    // The handler holds a plain this. An owning pointer would close a cycle from cell to button
    // and back, and weak_from_this() still yields nothing inside a constructor.
    notificationButton_->addTarget(
        this, ui::ControlEventTouchUpInside,
        [this](ui::Control& sender, unsigned) { handleNotificationButton(sender); });

    // An empty tooltip until the bell asks for one.
    tooltip_ = std::make_shared<ui::TooltipView>(ui::View::create(), ui::Color::white(),
                                                 UIColorRadio::grey80FixColor(),
                                                 ui::TooltipArrowDirection::Down);
    // The order is the stacking order: the pattern covers the whole card and goes in first, then
    // the highlights, then the logos and texts that must stay visible above them.
    for (const ui::View::Ptr& v : std::initializer_list<ui::View::Ptr>{
             matchPattern_, homeShine_, awayShine_, homeTeamLogo_, awayTeamLogo_, homeTeam_,
             awayTeam_, conferenceTitle_, conferenceLogos_, dateGroup_, score_, liveStack_,
             livePlayCTA_, notificationButton_})
        contentView()->addSubview(v);
}

BundesligaTeaserCell::~BundesligaTeaserCell() {
    if (tooltip_) tooltip_->dismiss(false);
}

// The offset is read only during layout, so without the layout request a new value would not show.
void BundesligaTeaserCell::setDategroupCentered(double constant) {
    dategroupCentered_ = constant;
    setNeedsLayout();
}

// Clearing the waiting flag makes alertAnswered drop an answer meant for the previous match. The
// id and the bell's state are left as they were, so whoever refills the cell has to set the id and
// then call updateNotificationButton.
void BundesligaTeaserCell::prepareForReuse() {
    ui::CollectionViewCell::prepareForReuse();
    if (tooltip_) tooltip_->dismiss(false);
    awaitingAnswer_ = false;
}

void BundesligaTeaserCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    const double w = b.width(), h = b.height();
    matchPattern_->setFrame({0, 0, w, h});
    // A club column takes 30 percent of the width but at least 80: a card 300 wide gives 90, one
    // 200 wide gives 80 instead of 60.
    const double side = std::max(80.0, w * 0.3);
    // Clubs at the sides, each over its highlight; the middle column holds date and time,
    // or score and live marker, and the bell.
    homeShine_->setFrame({-side * 0.25, -h * 0.1, side * 1.1, h * 1.2});
    // Mirror image of the home highlight: it starts 0.85 of a column before the right edge and
    // ends 0.25 of a column beyond it.
    awayShine_->setFrame({w - side * 0.85, -h * 0.1, side * 1.1, h * 1.2});
    // Each logo is centred in its column, which is inset by 8. At width 300 the home logo starts
    // at 25 and the away logo ends at 275, so both keep the same margin.
    homeTeamLogo_->setFrame({(side - kLogo) / 2 + 8, 22, kLogo, kLogo});
    awayTeamLogo_->setFrame({w - 8 - side + (side - kLogo) / 2, 22, kLogo, kLogo});
    homeTeam_->setFrame({8, 22 + kLogo + 8, side, 36});
    awayTeam_->setFrame({w - 8 - side, 22 + kLogo + 8, side, 36});
    // What remains between the columns: 104 at width 300. At width 160 the sum would be -16, hence
    // the floor of zero.
    const double mx = 8 + side, mw = std::max(0.0, w - 2 * (8 + side));
    score_->setFrame({mx, 34, mw, 40});
    const double groupWidth = 150;
    // "day | time" on one line, the separator in the middle.
    matchDay_->setFrame({0, 12, groupWidth / 2 - 6, 22});
    matchDay_->setTextAlignment(ui::TextAlignment::Right);
    // With a group width of 150 the day spans 0 to 69, the separator 71 to 79 and the time 81 to
    // 150, leaving gaps of 2 on both sides.
    timeSpacer_->setFrame({groupWidth / 2 - 4, 12, 8, 22});
    matchTime_->setFrame({groupWidth / 2 + 6, 12, groupWidth / 2 - 6, 22});
    matchTime_->setTextAlignment(ui::TextAlignment::Left);
    conferenceTitle_->setFrame({16, 10, w - 32, 24});
    // The title's hidden flag selects the layout. Score and date group share one band here, as do
    // play button and bell, and this method hides none of them, so the code filling the card must
    // choose which are visible.
    if (conferenceTitle_->isHidden()) {
        liveStack_->setFrame({w / 2 - 24, 80, 60, 18});
        livePlayCTA_->setFrame({w / 2 - 18, 104, 36, 36});
        dateGroup_->setFrame({(w - groupWidth) / 2 + dategroupCentered_, 36, groupWidth, 46});
        notificationButton_->setFrame({(w - kBell) / 2, 96, kBell, kBell});
    } else {
        // The conference: its title, the row of logo pairs under it, then date and bell side
        // by side (the date group moved left), or the live marker.
        liveStack_->setFrame({w / 2 - 24, 82, 60, 18});
        livePlayCTA_->setFrame({w / 2 - 18, 106, 36, 36});
        dateGroup_->setFrame({(w - groupWidth) / 2 + dategroupCentered_, 84, groupWidth, 46});
        // The bell starts 50 right of the centre, while an unshifted date group reaches 75 right
        // of it. They stay apart only when dategroupCentered_ is -25 or less.
        notificationButton_->setFrame({w / 2 + 50, 88, kBell, kBell});
    }
    // Dot, gap of 4 and minute add up to the 60 given to the live stack: 10 + 4 + 46.
    liveDot_->setFrame({0, 0, 10, 18});
    liveMinute_->setFrame({14, 0, 46, 18});
    const auto n = static_cast<double>(conferenceLogos_->arrangedSubviews().size());
    // Four logos with spacing 6 need 4 * 30 + 3 * 6 = 138. Nine would need 318 and are capped at
    // 276 on a card 300 wide. The check for none matters because the formula would give -6.
    const double rowWidth =
        std::min(w - 24, n > 0 ? n * 30 + (n - 1) * conferenceLogos_->spacing() : 0);
    conferenceLogos_->setFrame({(w - rowWidth) / 2, 42, rowWidth, 30});
}

// The button is flipped first because everything after it, including the animation, goes by its
// new state. The tooltip is shown before scheduling so that a refusal, however early, finds it and
// can remove it.
void BundesligaTeaserCell::handleNotificationButton(ui::Control&) {
    auto& bell = *notificationButton_;
    bell.setSelected(!bell.isSelected());
    const bool on = bell.isSelected();
    if (on) {
        MatchAlerts::setSubscriptionOnForMatchId(podcastId_);
        showNotificationTooltip();
        scheduleBundesligaNotification();
    } else {
        MatchAlerts::setSubscriptionOffForMatchId(podcastId_);
        // An answer still under way from the earlier tap is ignored while the bell stays off.
        awaitingAnswer_ = false;
        if (tooltip_) tooltip_->dismiss(true);
        cancelPendingBundesligaNotification();
    }
    EntityManager::sharedInstance().enqueueNotificationCoalescedOnName(kTimerResetNotification);
    updateAnimationOnNotificationButtonWithAnimated(true);
}

// The stored subscription decides, not the button. The animation plays only if the state changes;
// otherwise the bell jumps straight to its resting frame, as when a refilled cell shows a match
// with the same setting.
void BundesligaTeaserCell::updateNotificationButton() {
    const bool on = MatchAlerts::subscriptionActiveForMatchId(podcastId_);
    const bool was = notificationButton_->isSelected();
    notificationButton_->setSelected(on);
    updateAnimationOnNotificationButtonWithAnimated(was != on);
}

// Runs later on the main queue. The selection is read there rather than captured, so the latest
// state counts, and the weak pointer lets a bell that is gone by then be skipped.
void BundesligaTeaserCell::updateAnimationOnNotificationButtonWithAnimated(bool animated) {
    std::weak_ptr<AnimatedButton> weak = notificationButton_;
    foundation::dispatch::mainAsync([weak, animated] {
        auto bell = weak.lock();
        if (!bell || !bell->animation()) return;
        // Splits one animation into two halves, switching on and switching off. If it had 140
        // frames, the mark would be 70 / 140 = 0.5: on plays 0 to 0.5, off plays 0.5 to 1. The
        // lower bound of 1 prevents a division by zero.
        const double mark = kBellOnFrame / std::max(1.0, bell->totalFrames());
        const double from = bell->isSelected() ? 0 : mark;
        const double to = bell->isSelected() ? mark : 1;
        bell->animation()->stop();
        if (animated)
            bell->animation()->playFromProgress(from, to);
        else
            bell->animation()->setCurrentProgress(to);
    });
}

void BundesligaTeaserCell::showNotificationTooltip() {
    auto text = std::make_shared<ui::Label>(ui::Rect{0, 0, 160, 40});
    text->setNumberOfLines(0);
    text->setTextAlignment(ui::TextAlignment::Center);
    text->setFont(font("DINOffcPro", 14, UIFontRadio::tnr_offcFont()));
    text->setBackgroundColor(ui::Color::white());
    text->setTextColor(ui::Color::black());
    // Notification tool tip for bundesliga match
    text->setText(foundation::LocalizedString("Notification on match start active"));
    // The old bubble has to go before its pointer is replaced, since afterwards the cell could no
    // longer dismiss it.
    if (tooltip_) tooltip_->dismiss(false);
    tooltip_ = std::make_shared<ui::TooltipView>(
        text, ui::Color::white(), UIColorRadio::grey80FixColor(), ui::TooltipArrowDirection::Down);
    tooltip_->setAccessibilityIdentifier("BundesligaTeaserCell.tooltip");
    tooltip_->presentFromView(*notificationButton_, *contentView(), 10, true);
    // After presenting: presenting restarts the bubble's own timer.
    tooltip_->dismissAfter(kTooltipSeconds);
}

// Keeps its own copy of the id, because the cell may show another match when the answer comes. The
// waiting flag is set before the call so that even an immediate answer is accepted. The weak
// pointer avoids keeping the cell alive; if no shared_ptr owns the cell it stays empty and the
// answer is dropped.
void BundesligaTeaserCell::scheduleBundesligaNotification() {
    const std::string matchId = podcastId_;
    awaitingAnswer_ = true;
    std::weak_ptr<BundesligaTeaserCell> weak;
    if (auto self = weak_from_this().lock())
        weak = std::static_pointer_cast<BundesligaTeaserCell>(self);
    MatchAlerts::scheduleBundesligaNotification(matchId, [weak, matchId](bool pending) {
        if (auto self = weak.lock()) self->alertAnswered(matchId, pending);
    });
}

void BundesligaTeaserCell::alertAnswered(const std::string& matchId, bool pending) {
    // The cell may show another match by now; its bell is not this answer's.
    if (matchId != podcastId_ || !awaitingAnswer_) return;
    // One tap takes one answer. If the alert is pending nothing else changes, and the tooltip runs
    // out on its own timer.
    awaitingAnswer_ = false;
    if (pending) return;
    // Nothing will fire (no kick-off ahead, permission refused): the bell goes off again
    // and the tooltip that said otherwise goes away.
    if (tooltip_) tooltip_->dismiss(false);
    // Rereads the stored subscription instead of forcing the bell off, so the bell changes only if
    // that flag has been cleared by now.
    updateNotificationButton();
}

// Cancels for the match shown now, so it must run before the id is replaced.
void BundesligaTeaserCell::cancelPendingBundesligaNotification() {
    MatchAlerts::cancelPendingBundesligaNotification(podcastId_);
}

}  // namespace tunora
