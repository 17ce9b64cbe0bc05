/*
 * Builds the table cells of the search screens and lays them out in code. Both station cells get
 * their common views from makeRow at construction and copy the pointers into their own members. On
 * a layout pass they hand those pointers to layoutRow, which works out the frames from the content
 * view's bounds. The result cell adds an equaliser image placed relative to the play button.
 */
#include "screens/browse/SearchCells.h"

#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TextField.h"

namespace tunora {
namespace {

constexpr int kDetailsLines = 2;
constexpr double kSearchCellsLogo = 56, kSearchCellsMargin = 16, kPlay = 44;

// The field order matters: the cells fill this by position as title, details, play, activity,
// logo. Title and details share a type, so swapping them would still compile and exchange their
// places on screen.
struct RowParts {
    std::shared_ptr<ui::Label> title, details;
    std::shared_ptr<ui::Button> play;
    std::shared_ptr<ui::ActivityIndicatorView> activity;
    std::shared_ptr<ui::ImageView> logo;
};

RowParts makeRow(ui::View& content) {
    RowParts p;
    p.logo = std::make_shared<ui::ImageView>();
    p.title = std::make_shared<ui::Label>();
    p.title->setFont(UIFontRadio::tnr_stationTextFont());
    p.title->setTextColor(UIColorRadio::grey100Color());
    p.details = std::make_shared<ui::Label>();
    p.details->setFont(UIFontRadio::tnr_descriptionTextFont());
    p.details->setTextColor(UIColorRadio::grey80Color());
    p.details->setNumberOfLines(kDetailsLines);
    p.play = ui::Button::create(ui::ButtonType::Custom);
    p.activity = ui::ActivityIndicatorView::create();
    for (const std::shared_ptr<ui::View>& v : std::initializer_list<std::shared_ptr<ui::View>>{
             p.logo, p.title, p.details, p.play, p.activity})
        content.addSubview(v);
    return p;
}

// The text gets what is left between logo and play button. At a width of 375 it starts at 16 + 56
// + 12 = 84 and is 375 - 84 - 44 - 16 = 231 wide; below a width of 144 the result would be
// negative, so it is held at 0.
void layoutRow(const RowParts& p, const ui::Rect& b) {
    const double textX = kSearchCellsMargin + kSearchCellsLogo + 12;
    const double textW = std::max(0.0, b.width() - textX - kPlay - kSearchCellsMargin);
    p.logo->setFrame({kSearchCellsMargin, (b.height() - kSearchCellsLogo) / 2, kSearchCellsLogo,
                      kSearchCellsLogo});
    p.title->setFrame({textX, b.height() / 2 - 22, textW, 22});
    p.details->setFrame({textX, b.height() / 2, textW, 36});
    p.play->setFrame(
        {b.width() - kSearchCellsMargin - kPlay, (b.height() - kPlay) / 2, kPlay, kPlay});
    // The indicator shares the play button's place, so this has to follow the button's own frame.
    p.activity->setFrame(p.play->frame());
}

}  // namespace

StationResultsCell::StationResultsCell(const std::string& identifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, identifier) {
    auto p = makeRow(*contentView());
    title_ = p.title;
    details_ = p.details;
    play_ = p.play;
    activity_ = p.activity;
    logo_ = p.logo;
    equaliser_ = std::make_shared<ui::ImageView>();
    equaliser_->setHidden(true);
    contentView()->addSubview(equaliser_);
    awakeFromNib();
}

void StationResultsCell::awakeFromNib() { details_->setNumberOfLines(kDetailsLines); }

// A line limit or selection left from the cell's last row must not show in the next one, so both
// are reset after the base class has done its part.
void StationResultsCell::prepareForReuse() {
    ui::TableViewCell::prepareForReuse();
    details_->setNumberOfLines(kDetailsLines);
    setSelected(false);
}

void StationResultsCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    layoutRow({title_, details_, play_, activity_, logo_}, contentView()->bounds());
    // Reads the frame layoutRow has just given the play button. The 16 point image ends 8 points
    // left of the button and is centred on its height.
    equaliser_->setFrame({play_->frame().minX() - 24, play_->frame().midY() - 8, 16, 16});
}

StationCell::StationCell(const std::string& identifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, identifier) {
    auto p = makeRow(*contentView());
    title_ = p.title;
    details_ = p.details;
    play_ = p.play;
    activity_ = p.activity;
    logo_ = p.logo;
}

void StationCell::prepareForReuse() {
    ui::TableViewCell::prepareForReuse();
    details_->setNumberOfLines(kDetailsLines);
    setSelected(false);
}

void StationCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    layoutRow({title_, details_, play_, activity_, logo_}, contentView()->bounds());
}

RecentSearchHeaderCell::RecentSearchHeaderCell(const std::string& identifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, identifier) {
    field_ = std::make_shared<ui::TextField>();
    button_ = ui::Button::create(ui::ButtonType::System);
    contentView()->addSubview(field_);
    contentView()->addSubview(button_);
}

}  // namespace tunora
