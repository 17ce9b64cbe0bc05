#include "screens/browse/OnboardingCell.h"

#include <algorithm>

#include "toolkit/UIColorRadio.h"
#include "ui/Button.h"
#include "ui/Font.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/LayoutConstraint.h"
#include "ui/StackView.h"
#include "ui/TextView.h"
#include "ui/VisualEffectView.h"

namespace tunora {
namespace {

constexpr double kMargin = 16;

// The width a text needs in a font.
double textWidth(const std::string& text, const ui::Font& font) {
    ui::Label measure;
    measure.setFont(font);
    measure.setText(text);
    return measure.sizeThatFits({10000, 100}).width;
}
constexpr double kChipHeight = 20;

std::shared_ptr<ui::TextView> makeChip() {
    auto chip = std::make_shared<ui::TextView>();
    chip->setEditable(false);
    chip->setFont(
        ui::Font::fontWithName("DINOffcPro-Bold", 11).value_or(ui::Font::systemFontOfSize(11)));
    chip->setTextColor(ui::Color::white());
    chip->setBackgroundColor(ui::Color::white(1, 0.2));
    return chip;
}

}  // namespace

OnboardingCell::OnboardingCell(std::string identifier)
    : ui::CollectionViewCell(std::move(identifier)) {
    auto content = contentView();
    content->setBackgroundColor(UIColorRadio::grey100FixColor());
    setClipsToBounds(true);
    bgLogoIV_ = std::make_shared<ui::ImageView>();
    bgLogoIV_->setContentMode(ui::ContentMode::ScaleAspectFill);
    bgLogoIV_->setClipsToBounds(true);
    bgLogoBlurContainer_ = ui::View::create();
    podcastImageView_ = std::make_shared<ui::ImageView>();
    podcastImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    podcastImageView_->setClipsToBounds(true);
    podcastImageView_->layer()->setCornerRadius(4);
    categoryContainerView_ = ui::View::create();
    categoryTextView_ = makeChip();
    categoryTextViewTwo_ = makeChip();
    categoryContainerView_->addSubview(categoryTextView_);
    categoryRow_ = ui::View::create();
    categoryRow_->addSubview(categoryContainerView_);
    categoryRow_->addSubview(categoryTextViewTwo_);
    headlineLabel_ = std::make_shared<ui::Label>();
    headlineLabel_->setFont(
        ui::Font::fontWithName("DINOffcPro-Bold", 17).value_or(ui::Font::systemFontOfSize(17)));
    headlineLabel_->setTextColor(ui::Color::white());
    headlineLabel_->setNumberOfLines(2);
    textLabel_ = std::make_shared<ui::Label>();
    textLabel_->setTextColor(ui::Color::white(0.9));
    textLabel_->setNumberOfLines(3);
    infoStack_ = std::make_shared<ui::StackView>();
    infoStack_->setAxis(ui::StackViewAxis::Vertical);
    infoStack_->setSpacing(4);
    infoStack_->setAlignment(ui::StackViewAlignment::Fill);
    infoStack_->addArrangedSubview(headlineLabel_);
    infoStack_->addArrangedSubview(textLabel_);
    actionButton_ = std::make_shared<ui::Button>();
    actionButton_->setUserInteractionEnabled(false);  // the card's tap is the action
    for (const auto& v :
         std::vector<std::shared_ptr<ui::View>>{bgLogoIV_, bgLogoBlurContainer_, podcastImageView_,
                                                categoryRow_, infoStack_, actionButton_})
        content->addSubview(v);
}

ui::View* OnboardingCell::bgLogoBlurContainer() const {
    return bgLogoBlurContainer_ && bgLogoBlurContainer_->superview() ? bgLogoBlurContainer_.get()
                                                                     : nullptr;
}

void OnboardingCell::removeBlurContainer() {
    if (bgLogoBlurContainer_) bgLogoBlurContainer_->removeFromSuperview();
}

void OnboardingCell::configureChip(ui::TextView& chip, const std::string& text) {
    chip.setText(text);
    chip.setTextContainerInset({2, 10, 0, 10});
    chip.setClipsToBounds(true);
    chip.layer()->setCornerRadius(kChipHeight / 2);
    ui::TextView::TextContainer container;
    container.maximumNumberOfLines = 1;
    container.lineBreakMode = ui::LineBreakMode::ByTruncatingTail;
    chip.setTextContainer(container);
    chip.setNeedsLayout();
}

void OnboardingCell::setupStage() {
    if (bgLogoBlurContainer_->superview() == nullptr)
        contentView()->insertSubviewAbove(bgLogoBlurContainer_, bgLogoIV_.get());
    for (const auto& sub : std::vector<std::shared_ptr<ui::View>>(bgLogoBlurContainer_->subviews()))
        sub->removeFromSuperview();
    std::shared_ptr<ui::View> layer;
    std::string name;
    if (ui::VisualEffectView::isReduceTransparencyEnabled()) {
        layer = ui::View::create();
        layer->setBackgroundColor(ui::Color::black().withAlpha(0.8));
        name = "darkenView";
    } else {
        layer = ui::VisualEffectView::create(ui::BlurEffect(ui::BlurEffectStyle::Dark));
        name = "blurEffectView";
    }
    layer->setTranslatesAutoresizingMaskIntoConstraints(false);
    bgLogoBlurContainer_->addSubview(layer);
    std::vector<std::shared_ptr<ui::LayoutConstraint>> constraints;
    for (const char* format : {"V:|[%]|", "H:|[%]|"}) {
        std::string f = format;
        f.replace(f.find('%'), 1, name);
        auto made =
            ui::LayoutConstraint::constraintsWithVisualFormat(f, {}, {}, {{name, layer.get()}});
        constraints.insert(constraints.end(), made.begin(), made.end());
    }
    ui::LayoutConstraint::activateConstraints(constraints);
}

void OnboardingCell::prepareForReuse() {
    ui::CollectionViewCell::prepareForReuse();
    podcastId_.reset();
    bgLogoIV_->setImage(nullptr);
    podcastImageView_->setImage(nullptr);
}

void OnboardingCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    bgLogoIV_->setFrame(b);
    bgLogoBlurContainer_->setFrame(b);
    const double logo = std::clamp(b.height() - 2 * kMargin - 52, 40.0, 100.0);
    podcastImageView_->setFrame({kMargin, kMargin, logo, logo});
    const double x = kMargin + logo + 12;
    const double width = std::max(0.0, b.width() - x - kMargin);
    categoryRow_->setFrame({x, kMargin, width, kChipHeight});
    double chipX = 0;
    const std::shared_ptr<ui::View> chips[] = {categoryContainerView_, categoryTextViewTwo_};
    for (const auto& view : chips) {
        if (view->isHidden()) continue;
        ui::TextView& chip =
            view == categoryContainerView_ ? *categoryTextView_ : *categoryTextViewTwo_;
        const double fit = textWidth(chip.text(), chip.font()) + 32;
        const double w = std::min(std::max(fit, 40.0), std::max(0.0, width - chipX));
        view->setFrame({chipX, 0, w, kChipHeight});
        if (view == categoryContainerView_) categoryTextView_->setFrame({0, 0, w, kChipHeight});
        chipX += w + 6;
    }
    const double buttonHeight = 32;
    const double infoTop = kMargin + kChipHeight + 8;
    infoStack_->setFrame(
        {x, infoTop, width, std::max(0.0, b.height() - infoTop - buttonHeight - kMargin - 8)});
    double titleWidth = 0;
    if (const auto title = actionButton_->attributedTitleForState(ui::ControlStateNormal))
        titleWidth = textWidth(
            title->string(), title->attributesAt(0).font.value_or(ui::Font::systemFontOfSize(14)));
    actionButton_->setFrame({x, b.height() - kMargin - buttonHeight,
                             std::min(width, std::max(titleWidth + 28, 80.0)), buttonHeight});
}

}  // namespace tunora
