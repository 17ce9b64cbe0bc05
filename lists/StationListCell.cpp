/*
 * Lays out a playable row with up to two trailing buttons and an optional now-playing line under
 * the details. Editing state decides which buttons are hidden, and that in turn decides how wide
 * the info column may be. Measuring and layout share infoRight and showsNowPlaying, so a row's
 * computed height matches what is later placed in it.
 */
#include "lists/StationListCell.h"

#include <algorithm>
#include <cmath>

#include "toolkit/AnimatedButton.h"
#include "toolkit/PlayPauseButton.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace tunora {

namespace {
constexpr double kStationListCellButton = 36;
constexpr double kStationListCellMargin = 16;
constexpr double kNowPlayingHeight = 18;
constexpr double kNowPlayingGap = 2;
}  // namespace

StationListCell::StationListCell(ui::TableViewCellStyle style, const std::string& identifier)
    : PlayableTableCell(style, identifier) {
    playButton_ = PlayPauseButton::create();
    playButton_->setupWithSize(kStationListCellButton, kStationListCellButton);
    favButton_ = std::make_shared<AnimatedButton>();
    nowPlayingContainer_ = ui::View::create();
    volumeImage_ = std::make_shared<ui::ImageView>();
    volumeImage_->setContentMode(ui::ContentMode::ScaleAspectFit);
    songLabel_ = std::make_shared<ui::Label>();
    songLabel_->setFont(UIFontRadio::tnr_smallTextFont());
    songLabel_->setTextColor(UIColorRadio::grey50Color());
    songLabel_->setLineBreakMode(ui::LineBreakMode::ByTruncatingTail);
    nowPlayingContainer_->addSubview(volumeImage_);
    nowPlayingContainer_->addSubview(songLabel_);
    contentView()->addSubview(nowPlayingContainer_);
    contentView()->addSubview(favButton_);
    contentView()->addSubview(playButton_);
}

// Being in the view tree is the test for presence. The member still owns a removed button, which
// is why applyEditingRules can go on setting its hidden flag without a null check.
PlayPauseButton* StationListCell::playButton() const {
    return playButton_ && playButton_->superview() ? playButton_.get() : nullptr;
}

AnimatedButton* StationListCell::favButton() const {
    return favButton_ && favButton_->superview() ? favButton_.get() : nullptr;
}

void StationListCell::removePlayButton() {
    if (playButton_) playButton_->removeFromSuperview();
}

void StationListCell::removeFavButton() {
    if (favButton_) favButton_->removeFromSuperview();
}

void StationListCell::setEditing(bool editing, bool animated) {
    PlayableTableCell::setEditing(editing, animated);
    applyEditingRules();
}

// The favourite button follows shouldHidePlayButton_ alone, while the play button is also hidden
// in edit mode unless the row is merely being swiped. The closing setNeedsLayout is needed because
// hidden buttons give their width back to the info column.
void StationListCell::applyEditingRules() {
    const bool e = isEditing(), s = isSwiping();
    favButton_->setHidden(shouldHidePlayButton_);
    favConstraintActive_ = !shouldHidePlayButton_;
    const bool playHidden = (e && !s) ? true : shouldHidePlayButton_;
    playButton_->setHidden(playHidden);
    playConstant_ = playHidden ? -20 : 11;
    setNeedsLayout();
}

// With both buttons shown, a 390-wide row gives 390 - 16 - 40 - 36 - 11 = 287. With both hidden it
// gives 374, since the negative constant is not applied and cannot push the column past the
// margin.
double StationListCell::infoRight(double width) const {
    double right = width - kStationListCellMargin;
    if (favButton() && !favButton_->isHidden()) right -= kStationListCellButton + 4;
    if (playButton() && !playButton_->isHidden()) right -= kStationListCellButton;
    return right - (playConstant_ > 0 ? playConstant_ : 0);
}

// Works from the right edge inwards: at width 390 the favourite button spans 338 to 374 and the
// play button 298 to 334. Without a favourite button the play button moves into its place.
double StationListCell::layoutTrailing(double width, double height) {
    double right = width - kStationListCellMargin;
    if (favButton() && !favButton_->isHidden()) {
        favButton_->setFrame({right - kStationListCellButton, (height - kStationListCellButton) / 2,
                              kStationListCellButton, kStationListCellButton});
        right -= kStationListCellButton + 4;
    }
    if (playButton() && !playButton_->isHidden()) {
        playButton_->setFrame({right - kStationListCellButton,
                               (height - kStationListCellButton) / 2, kStationListCellButton,
                               kStationListCellButton});
    }
    return infoRight(width);
}

bool StationListCell::showsNowPlaying() const {
    return !nowPlayingContainer_->isHidden() && !songLabel_->text().empty();
}

ui::Size StationListCell::sizeThatFits(ui::Size size) const {
    const ui::Size base = PlayableTableCell::sizeThatFits(size);
    const double width = std::max(0.0, infoRight(size.width) - infoLeft());
    // An active now-playing line adds 20 points: its own 18 and the gap of 2.
    const double content =
        infoHeight(width) + (showsNowPlaying() ? kNowPlayingHeight + kNowPlayingGap : 0);
    return {size.width, std::max(base.height, std::ceil(content) + 2 * kInfoVerticalMargin)};
}

void StationListCell::layoutInfo(double left, double right, double height) {
    const bool nowPlaying = showsNowPlaying();
    // The base class must place the labels first, because the now-playing line hangs from the
    // bottom of the details label's new frame.
    PlayableTableCell::layoutInfo(left, right, height - (nowPlaying ? kNowPlayingHeight : 0));
    if (!nowPlaying) return;
    const double width = std::max(0.0, right - left);
    const auto details = detailsLabel_->frame();
    nowPlayingContainer_->setFrame(
        {left, details.maxY() + kNowPlayingGap, width, kNowPlayingHeight});
    // A 12-point icon at y 3 is centred in the 18-point line, and the text starts 4 points after
    // it.
    volumeImage_->setFrame({0, 3, 12, 12});
    songLabel_->setFrame({16, 0, std::max(0.0, width - 16), kNowPlayingHeight});
}

}  // namespace tunora
