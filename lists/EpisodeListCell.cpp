/*
 * Shows a podcast episode as a row with a title, details, a play progress bar and buttons for
 * playing, downloading, sharing and the playlist. The row's height follows its texts, so
 * sizeThatFits measures them at the width that infoRight works out, and layoutTrailing and
 * layoutInfo later place the views by the same sums. Those pairs must change together, or texts
 * wrap differently from how they were measured. Editing state feeds into both through the hidden
 * flags and rightConstant_.
 */
#include "lists/EpisodeListCell.h"

#include <algorithm>
#include <cmath>

#include "foundation/Bundle.h"
#include "lists/ProgressCircleView.h"
#include "toolkit/AnimatedButton.h"
#include "toolkit/PlayPauseButton.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/AttributedString.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/ProgressView.h"

namespace tunora {

namespace {
constexpr double kEpisodeListCellButton = 36;
constexpr double kDownload = 24;
constexpr double kSmallButton = 28;
constexpr double kEpisodeListCellMargin = 16;
constexpr double kProgressHeight = 3;
constexpr double kNewMarkGap = 5;
constexpr double kNewMarkHeight = 16;
}  // namespace

EpisodeListCell::EpisodeListCell(ui::TableViewCellStyle style, const std::string& identifier)
    : PlayableTableCell(style, identifier) {
    logoHeight_ = 64;
    isNewLabel_ = std::make_shared<ui::Label>();
    isNewLabel_->setFont(UIFontRadio::tnr_smallTextFont());
    isNewLabel_->setTextColor(ui::Color::white());
    isNewLabel_->setTextAlignment(ui::TextAlignment::Center);
    isNewLabel_->setHidden(true);
    playButton_ = PlayPauseButton::create();
    playButton_->setupWithSize(kEpisodeListCellButton, kEpisodeListCellButton);
    downloadButton_ = std::make_shared<AnimatedButton>();
    downloadProgressView_ = ProgressCircleView::create({0, 0, kDownload, kDownload});
    // The ring gets the same frame as the download button, so it must not take the touches meant
    // for the button.
    downloadProgressView_->setUserInteractionEnabled(false);
    downloadProgressView_->setHidden(true);
    playProgressView_ = ui::ProgressView::create(ui::ProgressViewStyle::Bar);
    playProgressView_->setProgressTintColor(UIColorRadio::radioGreenColor());
    playProgressView_->setTrackTintColor(UIColorRadio::grey10Color());
    shareEpisodeButton_ = std::make_shared<ui::Button>();
    // Without the image the button simply has no icon. Template mode lets the tint colour below
    // draw it.
    if (auto share = ui::Image::named("share_episode"))
        shareEpisodeButton_->setImage(
            share->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate));
    shareEpisodeButton_->setTintColor(UIColorRadio::grey80Color());
    playlistToggleButton_ = std::make_shared<ui::Button>();
    // Day, time left or "played", and a download's size can need a second line.
    detailsLabel_->setNumberOfLines(2);
    for (const auto& v : std::initializer_list<ui::View::Ptr>{
             isNewLabel_, playProgressView_, downloadProgressView_, downloadButton_, playButton_,
             shareEpisodeButton_, playlistToggleButton_})
        contentView()->addSubview(v);
}

// The "new" mark is a separate label lying over the start of the title, and the title's first line
// is indented to make room for it. The paragraph style is built afresh on each call, so a reused
// row loses the indent when its next episode is not new.
void EpisodeListCell::updateTitle(const std::string& title, bool isNew) {
    isNewLabel_->setHidden(!isNew);
    ui::ParagraphStyle paragraph;
    paragraph.lineBreakMode = ui::LineBreakMode::ByTruncatingTail;
    if (isNew) {
        isNewLabel_->setText(foundation::LocalizedString("tnr_new_episode"));
        isNewLabel_->sizeToFit();
        auto frame = isNewLabel_->frame();
        // The 8 is padding around the text. A text 30 wide gives a mark of 38 and an indent of 38
        // + 5 = 43. layoutInfo keeps this width and only moves the mark.
        frame.size.width += 8;
        frame.size.height = kNewMarkHeight;
        isNewLabel_->setFrame(frame);
        isNewLabel_->setBackgroundColor(ui::Color::clear());
        isNewLabel_->layer()->setBackgroundColor(UIColorRadio::radioGreenColor());
        isNewLabel_->setClipsToBounds(true);
        isNewLabel_->layer()->setCornerRadius(kNewMarkHeight / 2);
        paragraph.firstLineHeadIndent = frame.width() + kNewMarkGap;
    }
    ui::TextAttributes attributes;
    // Font and colour stay the label's own, so that the colour follows the appearance.
    attributes.paragraphStyle = paragraph;
    titleLabel_->setAttributedText(ui::AttributedString(title, attributes));
    setNeedsLayout();
}

void EpisodeListCell::setEditing(bool editing, bool animated) {
    // The base class goes first, because the rules below read the editing state back through
    // isEditing().
    PlayableTableCell::setEditing(editing, animated);
    applyEditingRules();
}

// Full editing hides the buttons and the ring and gives their space to the texts; a swipe also
// counts as editing but leaves the row as it was. Leaving editing brings the two buttons back but
// not the ring, which whoever fills the row must show again.
void EpisodeListCell::applyEditingRules() {
    const bool e = isEditing(), s = isSwiping();
    if (e) {
        playButton_->setHidden(!s);
        downloadButton_->setHidden(!s);
        if (!s) downloadProgressView_->setHidden(true);
        // Any value of zero or less means that the texts run to the margin; the size of -60 itself
        // is not used in the sums here.
        rightConstant_ = s ? 11 : -60;
    } else {
        playButton_->setHidden(false);
        downloadButton_->setHidden(false);
        rightConstant_ = 11;
    }
    setNeedsLayout();
}

// The texts and the download ring stay: every fill sets them, so a row filled again with the
// episode it shows draws nothing again (a blank in between would have it all drawn anew).
void EpisodeListCell::prepareForReuse() {
    PlayableTableCell::prepareForReuse();
    playProgressView_->setClipsToBounds(true);
    playProgressView_->layer()->setCornerRadius(kProgressHeight / 2);
}

// prepareForReuse leaves the old texts in place, so a row without an episode has to clear them
// here.
void EpisodeListCell::showNoEpisode() {
    isNewLabel_->setHidden(true);
    titleLabel_->setAttributedText(std::nullopt);
    titleLabel_->setText("");
    detailsLabel_->setText("");
    downloadProgressView_->setProgress(0);
}

ui::Size EpisodeListCell::sizeThatFits(ui::Size size) const {
    // The info column as layoutInfo stacks it, above the row of small buttons.
    const double width = std::max(0.0, infoRight(size.width) - infoLeft());
    // The height of 1e6 is in effect no limit, so the label reports all the lines it needs at this
    // width.
    const double title = titleLabel_->sizeThatFits({width, 1e6}).height;
    const double details = detailsLabel_->sizeThatFits({width, 1e6}).height;
    // The fixed parts add up to 56, so a title of 20 and details of 32 give 108. At exactly this
    // height layoutInfo leaves a gap of 1 between the progress bar and the small buttons.
    const double content = 10 + title + 2 + details + 6 + kProgressHeight + 1 + kSmallButton + 6;
    return {size.width, std::max(kEpisodeHeight, std::ceil(content))};
}

// Computes what layoutTrailing returns, but without moving any view, as measuring is const. With
// both buttons shown, a width of 390 gives 374 - 44 - 24 - 11 = 295; in full editing it gives 374.
double EpisodeListCell::infoRight(double width) const {
    if (rightConstant_ <= 0) return width - kEpisodeListCellMargin;
    double right = width - kEpisodeListCellMargin;
    if (!playButton_->isHidden()) right -= kEpisodeListCellButton + 8;
    if (!downloadButton_->isHidden() || !downloadProgressView_->isHidden()) right -= kDownload;
    return right - rightConstant_;
}

double EpisodeListCell::layoutTrailing(double width, double height) {
    double right = width - kEpisodeListCellMargin;
    // Centres the play button in the space above the small buttons: a height of 120 gives y = 28.
    // The smaller download box sits 6 lower, so both share the centre line at 46.
    const double y = (height - kSmallButton - kEpisodeListCellButton) / 2;
    if (!playButton_->isHidden()) {
        playButton_->setFrame(
            {right - kEpisodeListCellButton, y, kEpisodeListCellButton, kEpisodeListCellButton});
        right -= kEpisodeListCellButton + 8;
    }
    // Button and ring share one box, which is reserved if either is visible. With the play button
    // hidden, the box moves out to the margin.
    if (!downloadButton_->isHidden() || !downloadProgressView_->isHidden()) {
        const ui::Rect box{right - kDownload, y + (kEpisodeListCellButton - kDownload) / 2,
                           kDownload, kDownload};
        downloadButton_->setFrame(box);
        downloadProgressView_->setFrame(box);
        right -= kDownload;
    }
    return rightConstant_ > 0 ? right - rightConstant_ : width - kEpisodeListCellMargin;
}

ui::Rect EpisodeListCell::logoFrame(double left, double height) const {
    // The logo shrinks in rows lower than 80: a height of 70 gives a side of 54.
    const double side = std::min(logoHeight_, height - 16);
    return {left, 12, side, side};
}

void EpisodeListCell::layoutInfo(double left, double right, double height) {
    // The playlist and share buttons under the info.
    const double width = std::max(0.0, right - left);
    const auto title = titleLabel_->sizeThatFits({width, 1e6});
    double y = 10;
    titleLabel_->setFrame({left, y, width, title.height});
    if (!isNewLabel_->isHidden()) {
        auto frame = isNewLabel_->frame();
        isNewLabel_->setFrame({left, y + 2, frame.width(), kNewMarkHeight});
    }
    y += title.height + 2;
    const auto details = detailsLabel_->sizeThatFits({width, 1e6});
    detailsLabel_->setFrame({left, y, width, details.height});
    y += details.height + 6;
    playProgressView_->setFrame({left, y, std::min(width, 120.0), kProgressHeight});
    // Measured from the bottom edge, so in a row taller than its content the spare space falls
    // between progress bar and buttons.
    const double bottom = height - kSmallButton - 6;
    playlistToggleButton_->setFrame({left - 4, bottom, kSmallButton, kSmallButton});
    shareEpisodeButton_->setFrame({left + kSmallButton + 4, bottom, kSmallButton, kSmallButton});
    // An offset of 5 centres the 18 high flag on the 28 high buttons, give or take nothing: 5 + 9
    // = 14.
    if (!flagContainer_->isHidden())
        flagContainer_->setFrame({left + 2 * kSmallButton + 12, bottom + 5, 60, 18});
}

}  // namespace tunora
