/*
 * Creates a podcast row's trailing controls and places them from the right edge inwards. Editing
 * rules decide which controls are hidden, and the layout gives space just to visible ones, so a
 * change of visibility must be followed by a new layout pass.
 */
#include "lists/PodcastListCell.h"

#include "toolkit/AnimatedButton.h"
#include "toolkit/PlayPauseButton.h"
#include "toolkit/UIColorRadio.h"
#include "ui/Label.h"
#include "ui/Switch.h"

namespace tunora {

namespace {
constexpr double kPodcastListCellButton = 36;
constexpr double kPodcastListCellMargin = 16;
}  // namespace

PodcastListCell::PodcastListCell(ui::TableViewCellStyle style, const std::string& identifier)
    : PlayableTableCell(style, identifier) {
    detailsLabel_->setNumberOfLines(2);
    favButton_ = std::make_shared<AnimatedButton>();
    playButton_ = PlayPauseButton::create();
    playButton_->setupWithSize(kPodcastListCellButton, kPodcastListCellButton);
    // Outside sponsored lists a podcast row plays by its tap.
    playButton_->setHidden(true);
    downloadSwitch_ = std::make_shared<ui::Switch>();
    downloadSwitch_->setOnTintColor(UIColorRadio::radioGreenColor());
    // The reuse identifier decides this, so a cell keeps its kind for life.
    downloadSwitch_->setHidden(!hasDownloadSwitch());
    contentView()->addSubview(favButton_);
    contentView()->addSubview(playButton_);
    contentView()->addSubview(downloadSwitch_);
}

// The base class goes first, because the rules read isEditing().
void PodcastListCell::setEditing(bool editing, bool animated) {
    PlayableTableCell::setEditing(editing, animated);
    applyEditingRules();
}

void PodcastListCell::applyEditingRules() {
    // A swipe can also put the row into editing; the controls then stay visible.
    const bool hide = isEditing() && !isSwiping();
    favButton_->setHidden(hide);
    downloadSwitch_->setHidden(hide || !hasDownloadSwitch());
    rightConstant_ = hide ? -20 : 11;
    setNeedsLayout();
}

// Returns the x where the remaining content must end. With width 320 and just the favourite button
// visible, the button starts at 304 - 36 = 268, right becomes 264, and the result is 264 - 11 =
// 253.
double PodcastListCell::layoutTrailing(double width, double height) {
    double right = width - kPodcastListCellMargin;
    if (!downloadSwitch_->isHidden()) {
        const auto size = downloadSwitch_->sizeThatFits({0, 0});
        downloadSwitch_->setFrame(
            {right - size.width, (height - size.height) / 2, size.width, size.height});
        right -= size.width + 8;
    }
    for (ui::View* button :
         {static_cast<ui::View*>(favButton_.get()), static_cast<ui::View*>(playButton_.get())})
        if (!button->isHidden()) {
            button->setFrame({right - kPodcastListCellButton, (height - kPodcastListCellButton) / 2,
                              kPodcastListCellButton, kPodcastListCellButton});
            right -= kPodcastListCellButton + 4;
        }
    // The negative edit-mode constant is not used as a distance; a gap of 4 replaces it.
    return right - (rightConstant_ > 0 ? rightConstant_ : 4);
}

}  // namespace tunora
