#pragma once
// The base of the station, podcast and episode rows: logo, rank number and badge, and the
// swipe and play-button flags the subclasses' edit-mode layout reads.
#include <memory>
#include <string>

#include "ui/Color.h"
#include "ui/TableViewCell.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

namespace tunora {

class PlayableTableCell : public ui::TableViewCell {
public:
    PlayableTableCell(ui::TableViewCellStyle style, const std::string& identifier);
    const char* className() const override { return "PlayableTableCell"; }

    ui::ImageView& logo() const { return *logo_; }
    ui::Label& idxLabel() const { return *idxLabel_; }
    ui::View& flagContainer() const { return *flagContainer_; }
    ui::Label& flagLabel() const { return *flagLabel_; }
    ui::Label& titleLabel() const { return *titleLabel_; }
    ui::Label& detailsLabel() const { return *detailsLabel_; }
    // The logo's side (points); the sponsored lists and tablets raise it.
    double logoHeightConstraint() const { return logoHeight_; }
    void setLogoHeightConstraint(double height);

    bool isSwiping() const { return swiping_; }
    void setIsSwiping(bool swiping);
    bool shouldHidePlayButton() const { return shouldHidePlayButton_; }
    void setShouldHidePlayButton(bool hide) { shouldHidePlayButton_ = hide; }

    // Shows the rank number.
    void updateIndexLabel(long index);
    // Shows the badge with the text on the colour.
    void updateFlag(const std::string& text, ui::Color color);

    void setEditing(bool editing, bool animated = false) override;
    void prepareForReuse() override;
    ui::Size sizeThatFits(ui::Size size) const override;
    void layoutSubviews() override;

    static constexpr double kHeight = 72;
    static constexpr double kLogoSide = 56;

protected:
    // Lays out the info column between `left` and `right`; subclasses place their buttons
    // first and hand over what is left.
    virtual void layoutInfo(double left, double right, double height);
    // The right edge of the info column after the trailing controls.
    virtual double layoutTrailing(double width, double height) = 0;
    // The logo's frame in a row `height` tall, from `left`: centred by default. Placed once
    // per layout, so that a row laid out again where it is changes nothing.
    virtual ui::Rect logoFrame(double left, double height) const;
    // Where the info column starts, and how tall its texts are at `width`, for measuring a
    // row before it is laid out.
    double infoLeft() const;
    double infoHeight(double width) const;
    static constexpr double kInfoVerticalMargin = 8;
    // Re-applies the subclass's edit-mode rules (after a swipe starts or ends).
    virtual void applyEditingRules() {}

    std::shared_ptr<ui::ImageView> logo_;
    std::shared_ptr<ui::Label> idxLabel_, flagLabel_, titleLabel_, detailsLabel_;
    std::shared_ptr<ui::View> flagContainer_;
    double logoHeight_ = kLogoSide;
    bool swiping_ = false, shouldHidePlayButton_ = false;
};

}  // namespace tunora
