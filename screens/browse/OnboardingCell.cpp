/*
 * Builds a stage card in code and places its parts by hand. The constructor makes the views once,
 * with their fixed looks, and layoutSubviews works out the frames anew on each pass from the
 * content view's size, the texts and whether the first chip is hidden. Texts and images are left
 * to whoever fills the card. setupStage is a separate step that the constructor does not take:
 * until it is called, the container over the background stays empty.
 */
#include "screens/browse/OnboardingCell.h"

#include <algorithm>

#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/LayoutConstraint.h"
#include "ui/StackView.h"
#include "ui/TextView.h"
#include "ui/VisualEffectView.h"

namespace tunora {

namespace {
constexpr double kOnboardingCellLogo = 96;
constexpr double kOnboardingCellChipHeight = 20;

std::shared_ptr<ui::TextView> chip(const char* id) {
    auto t = std::make_shared<ui::TextView>();
    t->setEditable(false);
    t->setSelectable(false);
    // When the named font cannot be found, the radio bold font steps in at the same size.
    t->setFont(ui::Font::fontWithName("DINOffcPro-Bold", 11)
                   .value_or(UIFontRadio::tnr_offcBoldFont().fontWithSize(11)));
    t->setTextColor(ui::Color::white());
    t->setBackgroundColor(ui::Color::white(1, 0.2));
    t->setAccessibilityIdentifier(id);
    return t;
}
}  // namespace

OnboardingCell::OnboardingCell(const ui::Rect& frame) : ui::CollectionViewCell(kIdentifier) {
    setFrame(frame);
    setBackgroundColor(UIColorRadio::grey100FixColor());
    setClipsToBounds(true);
    bgLogoIV_ = std::make_shared<ui::ImageView>();
    bgLogoIV_->setContentMode(ui::ContentMode::ScaleAspectFill);
    bgLogoIV_->setClipsToBounds(true);
    bgLogoIV_->setAccessibilityIdentifier("OnboardingCell.bgLogoIV");
    bgLogoBlurContainer_ = ui::View::create();
    bgLogoBlurContainer_->setAccessibilityIdentifier("OnboardingCell.bgLogoBlurContainer");
    categoryTextView_ = chip("OnboardingCell.categoryTextView");
    categoryTextViewTwo_ = chip("OnboardingCell.categoryTextViewTwo");
    categoryContainerView_ = ui::View::create();
    categoryContainerView_->setAccessibilityIdentifier("OnboardingCell.categoryContainerView");
    categoryContainerView_->addSubview(categoryTextView_);
    headlineLabel_ = std::make_shared<ui::Label>();
    headlineLabel_->setFont(ui::Font::fontWithName("DINOffcPro-Bold", 18)
                                .value_or(UIFontRadio::tnr_offcBoldFont().fontWithSize(18)));
    headlineLabel_->setTextColor(ui::Color::white());
    headlineLabel_->setNumberOfLines(2);
    headlineLabel_->setAccessibilityIdentifier("OnboardingCell.headlineLabel");
    textLabel_ = std::make_shared<ui::Label>();
    textLabel_->setTextColor(ui::Color::white(0.9));
    textLabel_->setNumberOfLines(3);
    textLabel_->setAccessibilityIdentifier("OnboardingCell.textLabel");
    actionButton_ = std::make_shared<ui::Button>();
    actionButton_->setAccessibilityIdentifier("OnboardingCell.actionButton");
    // Taps go to the card: the carousel's selection handles them.
    actionButton_->setUserInteractionEnabled(false);
    infoStack_ =
        std::make_shared<ui::StackView>(std::vector<ui::View::Ptr>{headlineLabel_, textLabel_});
    infoStack_->setAxis(ui::StackViewAxis::Vertical);
    infoStack_->setSpacing(4);
    infoStack_->setAccessibilityIdentifier("OnboardingCell.infoStack");
    podcastImageView_ = std::make_shared<ui::ImageView>();
    podcastImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    podcastImageView_->setAccessibilityIdentifier("OnboardingCell.podcastImageView");
    // The order is the stacking order: the image lies at the bottom, the blur container covers it,
    // and chips, texts, button and logo come above both. The first chip is missing here because it
    // sits inside categoryContainerView_, while the second is added directly.
    for (const ui::View::Ptr& v : std::initializer_list<ui::View::Ptr>{
             bgLogoIV_, bgLogoBlurContainer_, categoryContainerView_, categoryTextViewTwo_,
             infoStack_, actionButton_, podcastImageView_})
        contentView()->addSubview(v);
}

// Can be called again: what an earlier call put into the container is removed first, so layers
// never pile up. The Reduce Transparency setting is read only here, so a change shows after the
// next call.
void OnboardingCell::setupStage() {
    auto& container = *bgLogoBlurContainer_;
    // Loops over a copy, because removing a view changes the container's own list.
    for (auto v : std::vector<ui::View::Ptr>(container.subviews())) v->removeFromSuperview();
    ui::View::Ptr layer;
    std::string name;
    if (ui::VisualEffectView::isReduceTransparencyEnabled()) {
        layer = ui::View::create();
        layer->setBackgroundColor(ui::Color(0, 0, 0, 0.8));
        name = "darkenView";
    } else {
        layer = ui::VisualEffectView::create(ui::BlurEffect(ui::BlurEffectStyle::Dark));
        name = "blurEffectView";
    }
    layer->setAccessibilityIdentifier("OnboardingCell." + name);
    // Without this, constraints made from the layer's autoresizing mask would compete with the
    // edge constraints below.
    layer->setTranslatesAutoresizingMaskIntoConstraints(false);
    container.addSubview(layer);
    // The key has to equal the name inside the format string, as in "V:|[blurEffectView]|", which
    // pins top and bottom; the "H:" pass pins the sides.
    const std::map<std::string, ui::View*> views{{name, layer.get()}};
    for (const char* axis : {"V:|[", "H:|["})
        ui::LayoutConstraint::activateConstraints(ui::LayoutConstraint::constraintsWithVisualFormat(
            std::string(axis) + name + "]|", 0, {}, views));
}

void OnboardingCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    const double w = b.width(), h = b.height();
    bgLogoIV_->setFrame({0, 0, w, h});
    bgLogoBlurContainer_->setFrame({0, 0, w, h});
    // Full size from a height of 128 up; a card 100 high gets a logo of 68, which leaves 16 above
    // and below.
    const double logo = std::min(kOnboardingCellLogo, h - 32);
    podcastImageView_->setFrame({w - 16 - logo, (h - logo) / 2, logo, logo});
    // Takes off the logo with its right margin of 16, then 32 for the left margin and the gap
    // before the logo. A card 343 wide with a 96 logo leaves 199; a very narrow one gives 0, not a
    // negative width.
    const double textWidth = std::max(0.0, w - 16 - logo - 32);
    // Chips: the second sits after the first, or in its place when the first is hidden.
    double x = 16;
    // A chip is as wide as its text and insets, at most half the text column.
    auto width = [&](const ui::TextView& t) {
        ui::Label measure;
        measure.setFont(t.font());
        measure.setText(t.text());
        const auto inset = t.textContainerInset();
        const double fits = measure.sizeThatFits({1000, kOnboardingCellChipHeight}).width +
                            inset.left + inset.right + 2 * t.textContainer().lineFragmentPadding;
        // The upper limit wins over the minimum of 30: with a text column of 50, a chip is 25
        // wide.
        return std::min(textWidth / 2, std::max(30.0, fits));
    };
    if (!categoryContainerView_->isHidden()) {
        const double cw = width(*categoryTextView_);
        categoryContainerView_->setFrame({x, 14, cw, kOnboardingCellChipHeight});
        categoryTextView_->setFrame({0, 0, cw, kOnboardingCellChipHeight});
        // A first chip 60 wide puts the second at 16 + 60 + 6 = 82.
        x += cw + 6;
    }
    categoryTextViewTwo_->setFrame(
        {x, 14, width(*categoryTextViewTwo_), kOnboardingCellChipHeight});
    for (auto* c : {categoryTextView_.get(), categoryTextViewTwo_.get()})
        c->layer()->setCornerRadius(kOnboardingCellChipHeight / 2);
    // Headline and text from the top of their column, each as tall as it needs.
    const double room = std::max(0.0, h - 42 - 48);
    // Both texts are measured against the whole room, so together they can ask for more than there
    // is, and the stack's height is then cut to the room. On a card 180 high the room is 90: a
    // headline of 44 and a body of 57 need 105 and get 90. The 4 added between them must match the
    // stack's spacing.
    const double headline = headlineLabel_->sizeThatFits({textWidth, room}).height;
    const double body = textLabel_->sizeThatFits({textWidth, room}).height;
    infoStack_->setFrame({16, 42, textWidth, std::min(room, headline + 4 + body)});
    // Ends 14 above the card's lower edge. Its top lies 4 below the lowest point the text stack
    // can reach, h - 48.
    actionButton_->setFrame({16, h - 44, std::min(160.0, textWidth), 30});
}

}  // namespace tunora
