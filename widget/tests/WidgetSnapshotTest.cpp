// Renders the home widget and the live-activity forms to PNG, light and dark, for review
// beside the test program; checks what must show in the pixels.
#include <gtest/gtest.h>

#include "extension/ActivityViewContext.h"
#include "foundation/Clock.h"
#include "foundation/FilePaths.h"
#include "playback/SleepTimerAttributes.h"
#include "testsupport/TempDir.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/ImageContext.h"
#include "ui/Renderer.h"
#include "widget/PlayableView.h"
#include "widget/SleepTimerWidget.h"

using namespace tunora::widget;

namespace {

// Lays the view out in the given appearance and returns its snapshot, or a null pointer when there
// is none. The PNG is a by-product: when it cannot be encoded or opened, the image is returned all
// the same, so the checks do not depend on the file.
ui::Image::Ptr render(const ui::View::Ptr& view, ui::Size size, bool dark,
                      const std::string& name) {
    // Appearance and frame are set before the layout, so that the snapshot shows both.
    view->setOverrideUserInterfaceStyle(dark ? ui::UserInterfaceStyle::Dark
                                             : ui::UserInterfaceStyle::Light);
    view->setFrame({{0, 0}, size});
    view->layoutIfNeeded();
    // Two pixels per point: a view of 170 points gives 340 pixels.
    auto image = ui::Renderer::snapshot(*view, 2);
    if (image) {
        auto png = image->pngData();
        if (png) {
            const std::string path =
                std::string(TEST_BINARY_DIR) + "/" + name + (dark ? "-dark" : "-light") + ".png";
            FILE* f = std::fopen(path.c_str(), "wb");
            if (f) {
                std::fwrite(png->data(), 1, png->size(), f);
                std::fclose(f);
            }
        }
    }
    return image;
}

// Builds an item with a logo of known colours, so that the tests can look for them in the picture.
// The fields not set here keep their defaults.
PlayableDetail item(bool radio, std::string title, std::string name, double position,
                    double duration) {
    PlayableDetail d;
    d.isRadio = radio;
    d.title = std::move(title);
    d.name = std::move(name);
    d.lastPlayedPosition = position;
    d.duration = duration;
    // A red field with a white circle in its middle. Drawn 70 points wide it shrinks by 0.35, so
    // the circle covers 24.5 to 45.5 across, and the station test's probe, 5 points from the left
    // edge, falls on red.
    ui::ImageContext logo({200, 100}, 1, false);
    logo.fillRect({0, 0, 200, 100}, ui::Color::rgb255(200, 30, 60));
    logo.fillEllipse({70, 20, 60, 60}, ui::Color::white());
    d.logo = logo.image();
    return d;
}

// Whether a pixel of the image near a point (in points) has about the given colour.
bool near(const ui::Image& image, double x, double y, ui::Color c) {
    // Points turn into pixels by the image's own scale: (21, 33) at scale 2 reads pixel (42, 66).
    // The point has to lie inside the image.
    const auto p = image.pixelColor(int(x * image.scale()), int(y * image.scale()));
    // The three differences are added up, and alpha is left out.
    return std::abs(p.r - c.r) + std::abs(p.g - c.g) + std::abs(p.b - c.b) < 0.1;
}

}  // namespace

TEST(WidgetSnapshot, HomeWidgetForms) {
    const ui::Size small{170, 170};
    for (bool dark : {false, true}) {
        auto station = render(std::make_shared<PlayableView>(
                                  item(true, "Morning Show with Anna", "Radio One", 0, 0), ""),
                              small, dark, "widget-station");
        ASSERT_TRUE(station);
        // The 2:1 logo is drawn 70 x 35 at the top leading corner: red at its centre.
        EXPECT_TRUE(near(*station, 16 + 5, 16 + 17, ui::Color::rgb255(200, 30, 60)));
        auto quarter = render(std::make_shared<PlayableView>(
                                  item(false, "Episode 12: The long way home", "", 30, 120), ""),
                              small, dark, "widget-episode-quarter");
        ASSERT_TRUE(quarter);
        // The bar (138 wide from x 16) is green to a quarter, grey after it.
        const double barY = 170 - 16 - 40 - 8 - 2;
        // A quarter of 138 is 34.5, so the green ends at x 50.5: the probe 20 points in lies on
        // it, the one 100 points in lies beyond. barY comes to 104. The green differs between
        // light and dark, hence the choice.
        EXPECT_TRUE(
            near(*quarter, 16 + 20, barY,
                 dark ? ui::Color::rgb255(0x52, 0xD4, 0x2C) : ui::Color::rgb255(0x43, 0xC6, 0x1E)));
        EXPECT_FALSE(near(*quarter, 16 + 100, barY, ui::Color::rgb255(0x43, 0xC6, 0x1E)));
        // The form for an empty store, with the link that goes with it. It is only written out to
        // be looked at; no pixel is checked.
        PlayableDetail empty = PlayableDetail::placeholder();
        empty.name.clear();
        render(std::make_shared<PlayableView>(empty, "p//?autoplay=true"), small, dark,
               "widget-empty");
        auto long_ = std::make_shared<PlayableView>(
            item(true,
                 "An extraordinarily long song title that keeps going and going far past two lines",
                 "Radio", 0, 0),
            "");
        // Rendering lays the view out, and only then does the label's font have the size it was
        // shrunk to.
        render(long_, small, dark, "widget-long-title");
        // Shrunk first (never below half size), cut only when half size does not fit.
        const double size = long_->nameView()->label()->font().pointSize();
        // Strictly smaller shows that shrinking took place; the lower limit itself is allowed,
        // because a title still too long there is cut, not shrunk further.
        EXPECT_LT(size, ui::Font::labelFontSize());
        EXPECT_GE(size, ui::Font::labelFontSize() * PlayableNameView::kMinimumScale);
    }
}

TEST(WidgetSnapshot, SleepTimerActivityForms) {
    // Under the virtual clock the end stays 1500 seconds ahead, a countdown of 25:00, however long
    // the rendering takes.
    foundation::ScopedVirtualClock clock;
    extension::ActivityViewContext context;
    context.state =
        tunora::SleepTimerAttributes::ContentState{
            "Radio One with a rather long station name",
            foundation::Date::fromTimeIntervalSince1970(
                foundation::Date::now().timeIntervalSince1970() + 1500)}
            .encode();
    for (bool dark : {false, true}) {
        // From here on only the existence of each picture is asserted; its looks are left to
        // whoever opens the files.
        ASSERT_TRUE(render(SleepTimerWidget::lockScreen(context).view, {360, 160}, dark,
                           "activity-lockscreen"));
        ASSERT_TRUE(render(SleepTimerWidget::expanded(context).view, {360, 160}, dark,
                           "activity-expanded"));
        // The compact form comes as two separate views, so the test sets them on a black strip of
        // its own: x 10 to 120 and 130 to 240 of 250, with 10 points between them and at both
        // ends.
        auto pill = ui::View::create();
        pill->setBackgroundColor(ui::Color::black());
        auto leading = SleepTimerWidget::compactLeading(context).view;
        auto trailing = SleepTimerWidget::compactTrailing(context).view;
        leading->setFrame({10, 4, 110, 28});
        trailing->setFrame({130, 4, 110, 28});
        pill->addSubview(leading);
        pill->addSubview(trailing);
        ASSERT_TRUE(render(pill, {250, 36}, dark, "activity-compact"));
        // A symbol of 24 points at offset 6 leaves an equal margin on all sides of the 36-point
        // square.
        auto minimal = ui::View::create();
        minimal->setBackgroundColor(ui::Color::black());
        auto symbol = SleepTimerWidget::minimal(context).view;
        symbol->setFrame({6, 6, 24, 24});
        minimal->addSubview(symbol);
        ASSERT_TRUE(render(minimal, {36, 36}, dark, "activity-minimal"));
    }
}
