/*
 * Checks how sliders, buttons and page controls size themselves and choose their content when
 * given custom images or attributed titles. Two small helpers paint the test images in memory, so
 * the sizes in the assertions follow from the numbers passed to them. The numeric tests read
 * geometry and current content back from the controls, while the last test puts all three kinds in
 * one window and compares it with a stored reference. Where sliders or page controls are used, a
 * virtual clock is installed before they are created.
 */
#include <gtest/gtest.h>

#include "SnapshotCheck.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Button.h"
#include "ui/ImageContext.h"
#include "ui/Label.h"
#include "ui/PageControl.h"
#include "ui/Slider.h"
#include "ui/Window.h"

using namespace ui;
using foundation::RunLoop;

namespace {
Image::Ptr disc(double size, Color color) {
    ImageContext ctx({size, size}, 2);
    ctx.fillEllipse({0, 0, size, size}, color);
    return ctx.image();
}
Image::Ptr bar(double w, double h) {
    ImageContext ctx({w, h}, 2);
    // A radius of half the height rounds the ends fully: bar(20, 6) is a capsule whose ends have
    // radius 3.
    ctx.fillRoundedRect({0, 0, w, h}, h / 2, Color::black());
    return ctx.image();
}
}  // namespace

TEST(Slider, AThumbImageSetsTheThumbsSizeAndStillDrags) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    auto slider = Slider::create({20, 100, 300, 31});
    window->addSubview(slider);
    slider->setThumbImage(disc(12, Color::white()));
    Rect b = slider->bounds();
    // With an image set, the thumb rectangle must take the image's 12 points instead of
    // kThumbSize.
    Rect thumb = slider->thumbRectForBounds(b, slider->trackRectForBounds(b), 0);
    EXPECT_DOUBLE_EQ(thumb.width(), 12);
    EXPECT_DOUBLE_EQ(thumb.height(), 12);
    // A highlighted state without its own image shows the normal one.
    EXPECT_EQ(slider->thumbImageForState(ControlStateHighlighted), nullptr);
    slider->setHighlighted(true);
    EXPECT_EQ(slider->currentThumbImage(), slider->thumbImageForState(ControlStateNormal));
    slider->setHighlighted(false);
    // The thumb's centre runs 6 points inside each end: from 26 to 314 in the window.
    window->sendTouch(1, TouchPhase::Began, {26, 115});
    RunLoop::main().advance(0.02);
    // The centre travels 314 - 26 = 288 points, so 144 points from the left end is half the range.
    // The touch began exactly on the thumb's centre, so there is no grab offset to allow for.
    window->sendTouch(1, TouchPhase::Moved, {26 + 144, 115});
    window->sendTouch(1, TouchPhase::Ended, {26 + 144, 115});
    EXPECT_NEAR(slider->value(), 0.5, 1e-4);
    // Clearing the image must bring the default size back rather than keep the last 12 points.
    slider->setThumbImage(nullptr);
    thumb = slider->thumbRectForBounds(b, slider->trackRectForBounds(b), 0);
    EXPECT_DOUBLE_EQ(thumb.width(), Slider::kThumbSize);
}

TEST(Button, AttributedTitlesWinOverPlainOnesPerState) {
    auto button = Button::create(ButtonType::Custom);
    button->setTitle("1.0 x");
    TextAttributes bold;
    bold.font = Font::boldSystemFontOfSize(15);
    // The plain title stays stored underneath: titleForState still returns "1.0 x" while
    // currentTitle and the label show the attributed text.
    button->setAttributedTitle(AttributedString("1.5 x", bold));
    EXPECT_EQ(button->currentTitle(), "1.5 x");
    EXPECT_EQ(button->titleForState(ControlStateNormal), "1.0 x");
    ASSERT_TRUE(button->titleLabel()->attributedText().has_value());
    EXPECT_EQ(button->titleLabel()->text(), "1.5 x");
    // Highlighted falls back to the normal attributed title.
    button->setHighlighted(true);
    EXPECT_EQ(button->currentTitle(), "1.5 x");
    button->setHighlighted(false);
    // Removed: the plain title is back, without attributes.
    button->setAttributedTitle(std::nullopt);
    EXPECT_EQ(button->currentTitle(), "1.0 x");
    EXPECT_FALSE(button->titleLabel()->attributedText().has_value());
    EXPECT_EQ(button->titleLabel()->text(), "1.0 x");
}

TEST(PageControl, IndicatorImagesAndProgressWidenTheirSlots) {
    foundation::ScopedVirtualClock clock;
    auto pages = PageControl::create({0, 0, 390, PageControl::kHeight});
    pages->setNumberOfPages(3);
    // The width with three default dots is the baseline that the later widths are measured
    // against.
    double dots = pages->intrinsicContentSize().width;
    pages->setPreferredIndicatorImage(disc(6, Color::black()));
    // Each of the three slots shrinks by one point, from a 7 point dot to the 6 point image, and
    // the gaps stay as they were.
    EXPECT_DOUBLE_EQ(pages->intrinsicContentSize().width, dots - 3);
    pages->setPreferredCurrentPageIndicatorImage(bar(20, 6));
    // Only the current page's slot changes, from 6 to 20 points, hence the extra 14.
    EXPECT_DOUBLE_EQ(pages->intrinsicContentSize().width, dots - 3 + 14);
    // Progress above 1 is clamped, so 1.5 reads back as 1.0.
    pages->setCurrentPageProgress(1.5);
    EXPECT_EQ(pages->currentPageProgress(), 1.0);
    // The progress capsule takes the current slot even though a current page image is set. The two
    // other slots keep the 6 point image (-2 in all), and the third goes from 7 points to
    // kProgressWidth.
    EXPECT_DOUBLE_EQ(pages->intrinsicContentSize().width, dots - 2 + PageControl::kProgressWidth - 7);
}

TEST(ControlImages, Snapshot) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 150});
    window->setBackgroundColor(Color::rgb255(28, 28, 30));
    auto slider = Slider::create({20, 10, 350, 31});
    slider->setMinimumTrackTintColor(Color::rgb255(126, 211, 33));
    slider->setMaximumTrackTintColor(Color::rgb255(126, 211, 33, 0.5));
    slider->setThumbImage(disc(14, Color::white()));
    // A value away from both ends leaves the minimum and the maximum track visible in the picture.
    slider->setValue(0.4f);
    window->addSubview(slider);

    auto speed = Button::create(ButtonType::Custom);
    TextAttributes big, small;
    big.font = Font::boldSystemFontOfSize(17);
    big.foregroundColor = Color::white();
    small.font = Font::systemFontOfSize(12);
    small.foregroundColor = Color::white(0.7);
    AttributedString title("1.5", big);
    // One title holds two runs, so the picture covers a change of font and colour within a single
    // label.
    title.append(AttributedString(" x", small));
    speed->setAttributedTitle(title);
    speed->setFrame({20, 50, 80, 36});
    window->addSubview(speed);

    // Small dots from an image; the current page as a filled progress capsule, and a
    // second control with an image for the current page.
    auto dots = PageControl::create({20, 95, 170, PageControl::kHeight});
    dots->setNumberOfPages(4);
    dots->setCurrentPage(1);
    dots->setPreferredIndicatorImage(disc(6, Color::black()));
    dots->setCurrentPageProgress(0.6);
    dots->setPageIndicatorTintColor(Color::white(0.4));
    dots->setCurrentPageIndicatorTintColor(Color::rgb255(126, 211, 33));
    window->addSubview(dots);
    auto bars = PageControl::create({200, 95, 170, PageControl::kHeight});
    bars->setNumberOfPages(4);
    bars->setCurrentPage(2);
    bars->setPreferredIndicatorImage(disc(6, Color::black()));
    bars->setPreferredCurrentPageIndicatorImage(bar(18, 6));
    bars->setPageIndicatorTintColor(Color::white(0.4));
    bars->setCurrentPageIndicatorTintColor(Color::rgb255(126, 211, 33));
    window->addSubview(bars);
    ui::tests::checkAgainstReference(*window, "control_images");
}
