/*
 * Lays out and measures a row by hand from fixed distances, without layout constraints. The
 * constructor makes the subviews once, and layoutSubviews() gives them their frames.
 * sizeThatFits() adds up the same distances in the same order, so a change to one of the two must
 * be made in the other too, or the row is cut off or gets a hole. Both take the text width from
 * textWidth() and depend on the line limit that setExpanded() puts on the details label.
 */
#include "screens/browse/PodcastEpisodeTableViewCell.h"

#include <algorithm>

#include "foundation/Bundle.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Label.h"

namespace tunora {
namespace {

constexpr double kSide = 16;
constexpr double kTop = 12;
constexpr double kButton = 44;
constexpr double kGap = 4;
constexpr double kMoreHeight = 18;
// The gap under expanded details, where the "more" hint was.
constexpr double kDistance = 10;

}  // namespace

PodcastEpisodeTableViewCell::PodcastEpisodeTableViewCell(ui::TableViewCellStyle style,
                                                         const std::string& identifier)
    : ui::TableViewCell(style, identifier) {
    setBackgroundColor(UIColorRadio::grey0Color());
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setFont(UIFontRadio::tnr_offcBoldFont().fontWithSize(15));
    titleLabel_->setTextColor(UIColorRadio::grey100Color());
    titleLabel_->setNumberOfLines(2);
    detailsLabel_ = std::make_shared<ui::Label>();
    detailsLabel_->setFont(UIFontRadio::tnr_offcFont().fontWithSize(13));
    detailsLabel_->setNumberOfLines(2);
    moreLabel_ = std::make_shared<ui::Label>();
    moreLabel_->setFont(UIFontRadio::tnr_offcBoldFont().fontWithSize(13));
    moreLabel_->setTextColor(UIColorRadio::vantraPinkColor());
    moreLabel_->setText(foundation::LocalizedString("tnr_label_more"));
    playButton_ = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    playButton_->setImage(ui::Image::named("list_play"));
    playButton_->setImage(ui::Image::named("list_play_pressed"), ui::ControlStateHighlighted);
    downloadButton_ = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    downloadButton_->setImage(ui::Image::named("list_episode_download_start"));
    activityIndicator_ = ui::ActivityIndicatorView::create();
    activityIndicator_->setColor(UIColorRadio::grey50Color());
    // The indicator is added last so that it is drawn over the play button, whose frame it shares.
    for (const auto& v :
         std::initializer_list<ui::View::Ptr>{titleLabel_, detailsLabel_, moreLabel_,
                                              downloadButton_, playButton_, activityIndicator_})
        contentView()->addSubview(v);
}

PodcastEpisodeTableViewCell::~PodcastEpisodeTableViewCell() = default;

void PodcastEpisodeTableViewCell::setExpanded(bool expanded) {
    expanded_ = expanded;
    // Zero lifts the line limit, so measuring the label then gives the height of the whole text.
    detailsLabel_->setNumberOfLines(expanded ? 0 : 2);
    moreLabel_->setHidden(expanded);
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

void PodcastEpisodeTableViewCell::prepareForReuse() {
    ui::TableViewCell::prepareForReuse();
    setSelected(false, false);
    // A recycled cell must not bring its expansion to another episode.
    setExpanded(false);
    activityIndicator_->stopAnimating();
}

double PodcastEpisodeTableViewCell::textWidth(double width) const {
    // Takes off 120 points: a row 375 wide leaves 255 for the texts, which end at 271, 8 before
    // the download button at 279. The floor of zero keeps rows narrower than 120 from giving a
    // negative width.
    return std::max(0.0, width - 2 * kSide - 2 * kButton);
}

ui::Size PodcastEpisodeTableViewCell::sizeThatFits(ui::Size size) const {
    const double w = textWidth(size.width);
    double h = kTop + titleLabel_->sizeThatFits({w, 0}).height + kGap +
               detailsLabel_->sizeThatFits({w, 0}).height;
    // With a title of 18 and details of 32, a collapsed row is 12 + 18 + 4 + 32 + 4 + 18 + 12 =
    // 100 high.
    h += expanded_ ? kDistance : kGap + kMoreHeight;
    h += kTop;
    // Short texts still leave 68 points, the button with its margin above and below.
    return {size.width, std::max(h, kButton + 2 * kTop)};
}

void PodcastEpisodeTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    const double w = textWidth(b.width());
    double y = kTop;
    const double title = titleLabel_->sizeThatFits({w, 0}).height;
    titleLabel_->setFrame({kSide, y, w, title});
    y += title + kGap;
    const double details = detailsLabel_->sizeThatFits({w, 0}).height;
    detailsLabel_->setFrame({kSide, y, w, details});
    y += details + kGap;
    moreLabel_->setFrame({kSide, y, w, kMoreHeight});
    const double right = b.width() - kSide / 2;
    playButton_->setFrame({right - kButton, kTop, kButton, kButton});
    downloadButton_->setFrame({right - 2 * kButton, kTop, kButton, kButton});
    activityIndicator_->setFrame(playButton_->frame());
}

}  // namespace tunora
