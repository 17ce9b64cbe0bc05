/*
 * Shows four slides in a loop under a fixed logo and headline. create() makes the view and its
 * subviews, start() runs a repeating timer that advances picIndex_ and has showSlide() draw that
 * position, and stop() ends it. Texts and interval come from the shared OnboardingConfig, with
 * built-in values where it gives none. The timer callback refers to the view by a plain pointer,
 * so the timer must not outlive the view.
 */
#include "onboarding/OnboardingValueDetails.h"

#include "foundation/RunLoop.h"
#include "onboarding/OnboardingConfig.h"
#include "onboarding/OnboardingText.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "toolkit/UIImageRadio.h"
#include "ui/Animation.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"

namespace tunora {

namespace {

// The type is matched against the id of a configured slide; the fallback is the key looked up in
// the translation table, not the finished text.
struct Slide {
    OnboardingValuesSlideType type;
    const char* fallback;
};

// The order must match imageNames(), as one position picks from both: position 2 shows
// "headphones-device" with the bus text.
constexpr Slide kSlides[4] = {
    {OnboardingValuesSlideType::home, "Use the app with Airplay or Chromecast at home"},
    {OnboardingValuesSlideType::car, "Use the app with CarPlay or Android Auto on the way"},
    {OnboardingValuesSlideType::bus, "Use the app going by bus with headphones"},
    {OnboardingValuesSlideType::couch, "Use the app with Apple, Android or Fire TV at home"},
};

// Falls back to the bold system font when the named font is not available.
ui::Font boldFont(double size) {
    if (auto font = ui::Font::fontWithName("DINOffcPro-Bold", size)) return *font;
    return ui::Font::boldSystemFontOfSize(size);
}

}  // namespace

const std::array<const char*, 4>& OnboardingValueDetails::imageNames() {
    static const std::array<const char*, 4> names{"airplay-chromecast-device", "auto-device",
                                                  "headphones-device", "tv-device"};
    return names;
}

// Views must be made through here: the constructor alone leaves the subviews null, and
// layoutSubviews() uses them unchecked.
OnboardingValueDetails::Ptr OnboardingValueDetails::create() {
    auto view = std::make_shared<OnboardingValueDetails>();
    view->build();
    return view;
}

OnboardingValueDetails::OnboardingValueDetails() = default;

// Stopping here keeps the timer from firing into a destroyed view.
OnboardingValueDetails::~OnboardingValueDetails() { stop(); }

// Read each time start() creates a timer, so a changed configuration takes effect at the next
// start and not in a running loop.
double OnboardingValueDetails::pagingInterval() {
    const auto& configured = OnboardingConfig::shared().valuesPagingIntervalSeconds;
    if (!configured || *configured <= 0) return kDefaultInterval;
    return static_cast<double>(*configured);
}

// The first configured slide with the matching id decides. If it has no description, the text
// stays empty and the translation is used, just as when no slide matches. The position must not be
// negative; 5 wraps to 1, the car slide.
std::string OnboardingValueDetails::slideText(int position) {
    const Slide& slide = kSlides[position % 4];
    std::string configured;
    if (const auto& slides = OnboardingConfig::shared().valuesSlides)
        for (const auto& s : *slides)
            if (s.id == slide.type) {
                configured = s.description.value_or("");
                break;
            }
    return onboarding_text::configuredOr(configured, slide.fallback);
}

std::string OnboardingValueDetails::headline() {
    return onboarding_text::configuredOr(OnboardingConfig::shared().valuesScreenHeadline,
                                         "All my favorite radios and podcasts in one app.");
}

// Creates the subviews without frames, which layoutSubviews() sets. The headline is read once
// here, whereas slide texts are read anew at each change.
void OnboardingValueDetails::build() {
    setBackgroundColor(ui::Color(0.121, 0.121, 0.121, 1));
    logo_ = std::make_shared<ui::ImageView>();
    logo_->setImage(UIImageRadio::localizedLogo());
    logo_->setContentMode(ui::ContentMode::ScaleAspectFit);
    addSubview(logo_);
    bar_ = ui::View::create();
    bar_->setBackgroundColor(UIColorRadio::radioGreenColor());
    bar_->layer()->setCornerRadius(2);
    addSubview(bar_);
    headline_ = std::make_shared<ui::Label>();
    headline_->setFont(boldFont(24));
    headline_->setTextColor(UIColorRadio::grey0FixColor());
    headline_->setTextAlignment(ui::TextAlignment::Left);
    headline_->setNumberOfLines(2);
    headline_->setText(headline());
    addSubview(headline_);
    picture_ = std::make_shared<ui::ImageView>();
    picture_->setContentMode(ui::ContentMode::ScaleAspectFit);
    addSubview(picture_);
    text_ = std::make_shared<ui::Label>();
    text_->setFont(boldFont(18));
    text_->setTextColor(UIColorRadio::grey0FixColor());
    text_->setTextAlignment(ui::TextAlignment::Center);
    text_->setNumberOfLines(3);
    addSubview(text_);
    // Must come last, since it fills picture_ and text_; it shows position 0 without animation.
    showSlide(false);
}

// For 375 by 812 without a top inset, the header starts at 90 and the picture at max(192, 171.2) =
// 192. With a height of 243.6 it ends at 435.6, and the text follows at 495.6. The h / 10 term
// takes over only above a height of 1020.
void OnboardingValueDetails::layoutSubviews() {
    ui::View::layoutSubviews();
    const double w = bounds().size.width;
    const double h = bounds().size.height;
    const double top = safeAreaInsets().top;
    logo_->setFrame({14, top + 16, w - 28, 50});
    const double headerY = top + 16 + 50 + 24;
    bar_->setFrame({16, headerY, 4, 62});
    headline_->setFrame({16 + 4 + 8, headerY, w - 44, 62});
    const double pictureY = std::max(headerY + 62 + 40, h / 10 + headerY);
    picture_->setFrame({0.1 * w, pictureY, 0.8 * w, 0.3 * h});
    text_->setFrame({0.2 * w, pictureY + 0.3 * h + 60, 0.6 * w, 80});
}

// Draws the slide at picIndex_, which the caller has to set beforehand.
void OnboardingValueDetails::showSlide(bool animated) {
    auto image = ui::Image::named(imageNames()[static_cast<std::size_t>(picIndex_)]);
    if (!animated) {
        picture_->setImage(std::move(image));
        text_->setText(slideText(picIndex_));
        return;
    }
    // Each slide's picture is a view of its own: the new one moves in from the trailing edge
    // while the one before moves out at the leading edge and goes.
    auto outgoing = picture_;
    picture_ = std::make_shared<ui::ImageView>();
    picture_->setContentMode(ui::ContentMode::ScaleAspectFit);
    picture_->setImage(std::move(image));
    // The frame is taken over before the transform is set, so the shift starts from the resting
    // place. At a width of 375 the picture rests at 37.5, enters from 412.5, and the old one
    // leaves to -337.5, both fully outside.
    picture_->setFrame(outgoing->frame());
    const double distance = bounds().size.width;
    picture_->setTransform(ui::AffineTransform::translation(distance, 0));
    insertSubviewAbove(picture_, outgoing.get());
    auto incoming = picture_;
    ui::View::animate(
        kSlideSeconds, 0, ui::AnimationOptionCurveEaseInOut,
        [incoming, outgoing, distance] {
            incoming->setTransform(ui::AffineTransform::identity());
            outgoing->setTransform(ui::AffineTransform::translation(-distance, 0));
        },
        [outgoing](bool) { outgoing->removeFromSuperview(); });
    ui::View::transitionWithView(*text_, kSlideSeconds, ui::AnimationOptionTransitionCrossDissolve,
                                 [this] { text_->setText(slideText(picIndex_)); });
}

// A second call while running changes nothing, so there is never more than one timer. The first
// change comes after a full interval; positions then run 1, 2, 3, 0. The position survives stop(),
// so a restart goes on from the slide last shown.
void OnboardingValueDetails::start() {
    if (timer_) return;
    timer_ = foundation::Timer::scheduledTimer(pagingInterval(), true, [this](foundation::Timer&) {
        picIndex_ = (picIndex_ + 1) % 4;
        showSlide(true);
    });
}

// Invalidating ends the repeated firing; clearing the pointer as well is what lets start() create
// a new timer.
void OnboardingValueDetails::stop() {
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
}

}  // namespace tunora
