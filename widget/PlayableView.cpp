#include "widget/PlayableView.h"

#include <algorithm>
#include <cmath>

#include "foundation/URL.h"
#include "ui/Font.h"
#include "ui/ImageView.h"
#include "ui/Layer.h"
#include "widget/ImageSizing.h"
#include "widget/WidgetResources.h"

namespace tunora::widget {

namespace {

ui::Color color(std::string_view name, ui::Color fallback) {
    return assetColor(name).value_or(fallback);
}

// The system grey, when the widget's own background colour is missing.
constexpr ui::Color kSystemGray = ui::Color::rgb255(142, 142, 147);

std::shared_ptr<ui::ImageView> roundedImage(ui::Image::Ptr image, double radius) {
    auto view = std::make_shared<ui::ImageView>();
    view->setImage(std::move(image));
    view->setContentMode(ui::ContentMode::Center);
    view->layer()->setCornerRadius(radius);
    view->setClipsToBounds(true);
    return view;
}

ui::Size imageSize(const ui::ImageView& view) {
    auto image = view.image();
    return image ? image->size() : ui::Size{};
}

}  // namespace

void widgetBackground(ui::View& view, ui::Color c) {
    // The container's background (system 17 on) and a background under the safe areas
    // (earlier) fill the same area here: the host's widget has no safe-area insets.
    view.setBackgroundColor(c);
}

ProgressBar::ProgressBar(double value, double maxValue, bool backgroundEnabled,
                         ui::Color backgroundColor, ui::Color foregroundColor)
    : value_(value), maxValue_(maxValue) {
    if (backgroundEnabled) {
        track_ = ui::View::create();
        track_->setBackgroundColor(backgroundColor);
        addSubview(track_);
    }
    fill_ = ui::View::create();
    fill_->setBackgroundColor(foregroundColor);
    addSubview(fill_);
}

double ProgressBar::fraction() const {
    if (!(maxValue_ > 0) || !std::isfinite(value_) || !std::isfinite(maxValue_)) return 0;
    // A position past the length never draws past the bar.
    return std::clamp(value_ / maxValue_, 0.0, 1.0);
}

void ProgressBar::layoutSubviews() {
    const ui::Rect b = bounds();
    const double radius = b.size.height / 2;  // a capsule
    if (track_) {
        track_->setFrame(b);
        track_->layer()->setCornerRadius(radius);
    }
    fill_->setFrame({{0, 0}, {b.size.width * fraction(), b.size.height}});
    fill_->layer()->setCornerRadius(radius);
}

Logos::Logos(const PlayableDetail& episode) {
    logo_ = roundedImage(
        resizeToFit(episode.logo, true, ImageSizing::aspectFit, WidgetMetrics::kLogoSide),
        WidgetMetrics::kLogoCornerRadius);
    auto badge = resizeToFit(assetImage("radio_widget_free"), false, ImageSizing::aspectFit,
                             WidgetMetrics::kBadgeSide);
    const ui::Color badgeTint = color("Grey20", ui::Color::white(0.84));
    if (badge) badge = badge->tinted(badgeTint);
    if (badge) badge = badge->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate);
    badge_ = roundedImage(std::move(badge), WidgetMetrics::kBadgeCornerRadius);
    badge_->setTintColor(badgeTint);
    addSubview(logo_);
    addSubview(badge_);
}

void Logos::layoutSubviews() {
    // Both at their own size, aligned to the top: the logo leading, the badge trailing.
    const ui::Rect b = bounds();
    const ui::Size logo = imageSize(*logo_), badge = imageSize(*badge_);
    logo_->setFrame({{0, 0}, logo});
    badge_->setFrame({{b.size.width - badge.width, 0}, badge});
}

PlayableNameView::PlayableNameView(const PlayableDetail& playable) {
    label_ = std::make_shared<ui::Label>();
    // The title wins whenever it has a character; the name is the fallback.
    label_->setText(playable.title.empty() ? playable.name : playable.title);
    label_->setFont(ui::Font::systemFontOfSize(ui::Font::labelFontSize(), ui::FontWeight::Bold));
    label_->setNumberOfLines(2);
    label_->setMinimumScaleFactor(kMinimumScale);
    label_->setTextAlignment(ui::TextAlignment::Left);
    label_->setTextColor(color("Grey80", ui::Color::rgb255(62, 64, 68)));
    widgetBackground(*this, ui::Color::clear());
    addSubview(label_);
}

void PlayableNameView::layoutSubviews() {
    label_->setFrame(bounds());
    // Two lines of the full size, else the largest size down to half at which the text fits
    // in two lines without cutting a word; only then is it truncated.
    const double width = bounds().size.width;
    const std::string& text = label_->text();
    if (width <= 0 || text.empty()) return;
    const double full = ui::Font::labelFontSize();
    double chosen = full * kMinimumScale;
    for (double size = full; size >= full * kMinimumScale; size -= 0.5) {
        const ui::Font font = ui::Font::systemFontOfSize(size, ui::FontWeight::Bold);
        bool wordsFit = true;
        std::size_t start = 0;
        while (wordsFit && start < text.size()) {
            std::size_t end = text.find(' ', start);
            if (end == std::string::npos) end = text.size();
            if (end > start)
                wordsFit = ui::Label::measure(ui::AttributedString(text.substr(start, end - start)),
                                              font, -1, 1)
                               .width <= width;
            start = end + 1;
        }
        if (wordsFit && ui::Label::measure(ui::AttributedString(text), font, width, 0).height <=
                            2 * font.lineHeight() + 0.5) {
            chosen = size;
            break;
        }
    }
    label_->setFont(ui::Font::systemFontOfSize(chosen, ui::FontWeight::Bold));
}

PlayableView::PlayableView(const PlayableDetail& playable, std::string url) {
    if (foundation::URL::fromString(url)) tapLink_ = std::move(url);
    logos_ = std::make_shared<Logos>(playable);
    progress_ = std::make_shared<ProgressBar>(playable.lastPlayedPosition, playable.duration, true,
                                              color("Grey50", ui::Color::white(0.58)),
                                              color("RadioGreen", ui::Color::rgb255(67, 198, 30)));
    name_ = std::make_shared<PlayableNameView>(playable);
    addSubview(logos_);
    addSubview(progress_);
    addSubview(name_);
    widgetBackground(*this, color("Grey0", kSystemGray));
}

void PlayableView::layoutSubviews() {
    const ui::Rect content = bounds().insetBy(WidgetMetrics::kPadding, WidgetMetrics::kPadding);
    const double logoRow =
        std::max(imageSize(*logos_->logo()).height, imageSize(*logos_->badge()).height);
    logos_->setFrame({content.origin, {content.size.width, logoRow}});
    // The progress bar and the name sit at the bottom; the spacer between takes the rest.
    const double nameY = content.maxY() - WidgetMetrics::kNameHeight;
    const double progressY =
        nameY - WidgetMetrics::kProgressToName - WidgetMetrics::kProgressHeight;
    progress_->setFrame(
        {{content.origin.x, progressY}, {content.size.width, WidgetMetrics::kProgressHeight}});
    name_->setFrame({{content.origin.x, nameY}, {content.size.width, WidgetMetrics::kNameHeight}});
}

}  // namespace tunora::widget
