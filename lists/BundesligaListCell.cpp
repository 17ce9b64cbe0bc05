/*
 * Builds and lays out a table row for one football match or for the conference. The constructor
 * creates the subviews for both kinds of row once and adds them to the content view.
 * layoutSubviews then places them from the row's current size, shown or not. Nothing here hides a
 * view, so code that fills the row has to choose between those that overlap, such as time and
 * score.
 */
#include "lists/BundesligaListCell.h"

#include "foundation/Bundle.h"
#include "toolkit/PlayPauseButton.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/StackView.h"

namespace tunora {

namespace {
constexpr double kBundesligaListCellButton = 36;
constexpr double kLogo = 44;

// Colour and truncation are only defaults: a caller may override them afterwards, as liveMinute_
// does with its red.
std::shared_ptr<ui::Label> label(const ui::Font& font, ui::TextAlignment alignment) {
    auto l = std::make_shared<ui::Label>();
    l->setFont(font);
    l->setTextColor(UIColorRadio::grey100Color());
    l->setTextAlignment(alignment);
    l->setLineBreakMode(ui::LineBreakMode::ByTruncatingTail);
    return l;
}
}  // namespace

BundesligaListCell::BundesligaListCell(ui::TableViewCellStyle style, const std::string& identifier)
    : ui::TableViewCell(style, identifier) {
    playButton_ = PlayPauseButton::create();
    playButton_->setupWithSize(kBundesligaListCellButton, kBundesligaListCellButton);
    livePlayCTA_ = label(UIFontRadio::tnr_smallTextFont(), ui::TextAlignment::Center);
    livePlayCTA_->setText(foundation::LocalizedString("tnr_label_listen_live"));
    score_ = label(UIFontRadio::tnr_largeTextFont(), ui::TextAlignment::Center);
    matchTime_ = label(UIFontRadio::tnr_headerTextFont(), ui::TextAlignment::Center);
    liveStack_ = ui::View::create();
    liveDot_ = std::make_shared<ui::ImageView>();
    liveDot_->setContentMode(ui::ContentMode::Center);
    liveMinute_ = label(UIFontRadio::tnr_smallTextFont(), ui::TextAlignment::Left);
    liveMinute_->setTextColor(UIColorRadio::brickRedColor());
    liveStack_->addSubview(liveDot_);
    liveStack_->addSubview(liveMinute_);
    homeTeam_ = label(UIFontRadio::tnr_mediumBoldTextFont(), ui::TextAlignment::Center);
    awayTeam_ = label(UIFontRadio::tnr_mediumBoldTextFont(), ui::TextAlignment::Center);
    homeTeamLogo_ = std::make_shared<ui::ImageView>();
    awayTeamLogo_ = std::make_shared<ui::ImageView>();
    // The braces copy the shared pointers, not the views, so both settings reach the members' own
    // image views.
    for (auto& logo : {homeTeamLogo_, awayTeamLogo_}) {
        logo->setContentMode(ui::ContentMode::ScaleAspectFit);
        logo->setAlpha(0.1);
    }
    conferenceLogos_ = std::make_shared<ui::StackView>(std::vector<ui::View::Ptr>{});
    conferenceLogos_->setSpacing(4);
    conferenceLogos_->setAlpha(0.1);
    conferenceTitle_ = label(UIFontRadio::tnr_mediumBoldTextFont(), ui::TextAlignment::Center);
    conferenceTitle_->setText(foundation::LocalizedString("tnr_label_bundesliga_conference"));
    for (const auto& v : std::initializer_list<ui::View::Ptr>{
             homeTeamLogo_, awayTeamLogo_, conferenceLogos_, homeTeam_, awayTeam_, score_,
             matchTime_, liveStack_, conferenceTitle_, livePlayCTA_, playButton_})
        contentView()->addSubview(v);
}

// One value sets both margins; layoutSubviews treats zero or less as no margin.
void BundesligaListCell::setConferenceLogosConstants(double value) {
    logosToTop_ = logosToBottom_ = value;
    setNeedsLayout();
}

ui::Size BundesligaListCell::sizeThatFits(ui::Size size) const { return {size.width, kHeight}; }

void BundesligaListCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    const double w = b.width(), h = b.height();
    // Three equal columns share what two button widths and 48 of gaps leave: a row 390 wide gives
    // (390 - 72 - 48) / 3 = 90. They start at 16, 114 and 212, and the last ends at 302, short of
    // the play button at 338.
    const double side = (w - 2 * kBundesligaListCellButton - 48) / 3;
    // Home | centre (time or score, live line) | away; play button at the trailing edge.
    homeTeamLogo_->setFrame({16 + (side - kLogo) / 2, 8, kLogo, kLogo});
    homeTeam_->setFrame({16, 8 + kLogo + 4, side, 18});
    const double cx = 16 + side + 8;
    matchTime_->setFrame({cx, 24, side, 24});
    score_->setFrame({cx, 18, side, 30});
    liveStack_->setFrame({cx, 52, side, 16});
    // These two frames are in liveStack_'s own coordinates, so they start from 0 and not from cx.
    liveDot_->setFrame({0, 0, 12, 16});
    liveMinute_->setFrame({14, 0, side - 14, 16});
    const double ax = cx + side + 8;
    awayTeamLogo_->setFrame({ax + (side - kLogo) / 2, 8, kLogo, kLogo});
    awayTeam_->setFrame({ax, 8 + kLogo + 4, side, 18});
    playButton_->setFrame({w - 16 - kBundesligaListCellButton,
                           (h - kBundesligaListCellButton) / 2 - 8, kBundesligaListCellButton,
                           kBundesligaListCellButton});
    // Reaches 12 past the button on both sides, which keeps the centred caption in line with it.
    livePlayCTA_->setFrame({w - 16 - kBundesligaListCellButton - 12,
                            (h + kBundesligaListCellButton) / 2 - 6, kBundesligaListCellButton + 24,
                            14});
    const double top = logosToTop_ > 0 ? logosToTop_ : 0;
    const double bottom = logosToBottom_ > 0 ? logosToBottom_ : 0;
    conferenceTitle_->setFrame({16, top, w - 2 * kBundesligaListCellButton - 32, 22});
    // The 26 is the title's 22 and a gap of 4. Margins of 10 in a row 96 high leave 96 - 10 - 10 -
    // 26 = 50 for the logos; large margins stop at 0.
    conferenceLogos_->setFrame({16, top + 26, w - 2 * kBundesligaListCellButton - 32,
                                std::max(0.0, h - top - bottom - 26)});
}

}  // namespace tunora
