/*
 * Draws the app's named colours as a column of swatches, once in light and once in dark style, and
 * compares the picture with a stored reference. Each swatch has its name beside it, set in one of
 * the app's fonts, so one picture covers the colours and the type scale together. The screen's
 * size and idiom must be set before the columns are built, because the fonts are requested during
 * that step. The drawn picture is written to disk before the comparison, so it can be looked at
 * when a check fails.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "toolkit/UIViewRadio.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/Renderer.h"
#include "ui/Screen.h"

namespace tunora {
namespace {

using namespace UIColorRadio;
using namespace UIFontRadio;

// Holds a function instead of a colour, so the colour is requested when a column is built and not
// while the program starts.
struct Token {
    const char* name;
    ui::Color (*color)();
};

// The order here is the order of rows in the picture. A new entry makes the columns 26 points
// taller, so the size check fails until the reference is made anew.
const Token kTokens[] = {
    {"grey0", grey0Color},
    {"grey5", grey5Color},
    {"grey10", grey10Color},
    {"grey20", grey20Color},
    {"grey50", grey50Color},
    {"grey60", grey60Color},
    {"grey70", grey70Color},
    {"grey80", grey80Color},
    {"grey100", grey100Color},
    {"grey0Fix", grey0FixColor},
    {"grey80Fix", grey80FixColor},
    {"grey100Fix", grey100FixColor},
    {"radioGreen", radioGreenColor},
    {"brickRed", brickRedColor},
    {"swipeRed", swipeRedColor},
    {"vantraPink", vantraPinkColor},
    {"bodyText", tnr_bodyTextColor},
    {"secondaryBodyText", tnr_secondaryBodyTextColor},
    {"sectionHeaderText", tnr_sectionHeaderTextColor},
    {"boxText", tnr_boxTextColor},
    {"highlightText", tnr_highlightTextColor},
    {"buttonEnabledBg", tnr_buttonEnabledBackgroundColor},
    {"buttonDisabledBg", tnr_buttonDisabledBackgroundColor},
    {"viewBackground", tnr_viewBackgroundColor},
    {"selectionBackground", tnr_selectionBackgroundColor},
    {"headerBackground", tnr_headerBackgroundColor},
    {"logoFrame", tnr_logoFrameColor},
    {"mandatoryControlBg", tnr_mandatoryControlBackgroundColor},
    {"tableViewSeparator", tnr_tableViewSeparatorColor},
};

// The type scale, one name per size, so every font shows once beside a swatch.
ui::Font fontForRow(std::size_t row) {
    using F = ui::Font (*)();
    // The 14 fonts go round by row number: row 14 starts again with the header font. With 29
    // colour rows each font is used at least twice.
    static const F kFonts[] = {tnr_headerTextFont,      tnr_articleBoldTextFont,
                               tnr_articleTextFont,     tnr_mediumTextFont,
                               tnr_mediumBoldTextFont,  tnr_bodyTextFont,
                               tnr_bodyTextFontBold,    tnr_descriptionTextFont,
                               tnr_stationTextFont,     tnr_smallTextFont,
                               tnr_tinyTextFont,        tnr_offcLightFont,
                               tnr_offcLightItalicFont, tnr_offcCondFont};
    return kFonts[row % std::size(kFonts)]();
}

// The 44 points on top hold the title, which ends at 10 + 26 = 36. With 29 rows and 12 points
// below, a column is 44 + 754 + 12 = 810 high.
constexpr double kRow = 26, kColumnWidth = 260, kTop = 44;

ui::View::Ptr column(bool dark) {
    auto view = ui::View::create({dark ? kColumnWidth : 0, 0, kColumnWidth,
                                  kTop + kRow * std::size(kTokens) + 12});
    // The style is set on the column itself, so colours that depend on it can differ between two
    // columns of one picture.
    view->setOverrideUserInterfaceStyle(dark ? ui::UserInterfaceStyle::Dark
                                             : ui::UserInterfaceStyle::Light);
    view->setBackgroundColor(grey0Color());

    auto title = std::make_shared<ui::Label>(ui::Rect{12, 10, kColumnWidth - 24, 26});
    view->addSubview(title);
    title->setFont(tnr_largeTextFont());
    title->setTextColor(grey100Color());
    title->setText(dark ? "Dark" : "Light");

    for (std::size_t i = 0; i < std::size(kTokens); ++i) {
        const double y = kTop + kRow * i;
        // 3 points above and below centre the 20 point swatch in its 26 point row.
        auto swatch = ui::View::create({12, y + 3, 40, kRow - 6});
        view->addSubview(swatch);
        swatch->setBackgroundColor(kTokens[i].color());
        swatch->layer()->setBorderWidth(1);
        // The border colour is resolved by hand for this column, while the background above is
        // passed on unresolved and relies on the column's style.
        swatch->layer()->setBorderColor(grey50Color().resolved(dark));
        UIViewRadio::roundCorners(*swatch, ui::AllCorners, 4);

        // The name starts 8 points after the swatch, which ends at 52, and stops 8 points before
        // the column's edge.
        auto name = std::make_shared<ui::Label>(ui::Rect{60, y, kColumnWidth - 68, kRow});
        view->addSubview(name);
        name->setFont(fontForRow(i));
        name->setTextColor(grey100Color());
        name->setText(kTokens[i].name);
    }
    return view;
}

// Averages the absolute difference over all pixels and their four channels, on a scale of 0 to
// 255. If one channel is off by 4 in every pixel and the others match, the result is 1. Only the
// size of a is read, so b must be equally large, and there must be at least one pixel.
double meanDifference(const ui::Image& a, const ui::Image& b) {
    double mean = 0;
    const long n = long(a.pixelWidth()) * a.pixelHeight();
    // Each channel is cut out as a byte and cast to int before subtracting, because an unsigned
    // difference would wrap round when b is brighter.
    for (long i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            mean += std::abs(int((a.pixels()[i] >> (8 * c)) & 255) -
                             int((b.pixels()[i] >> (8 * c)) & 255));
    return mean / (double(n) * 4);
}

TEST(PaletteSnapshot, EveryTokenInLightAndDarkMatchesTheReviewedReference) {
    // A medium phone, so the type scale takes its usual sizes.
    ui::Screen::mainScreen().setBounds({0, 0, 390, 844});
    ui::Screen::mainScreen().setIdiom(ui::UserInterfaceIdiom::Phone);

    auto light = column(false), dark = column(true);
    // Two columns side by side: 520 points wide, and as high as the light one, since both have the
    // same rows.
    auto screen = ui::View::create({0, 0, 2 * kColumnWidth, light->frame().height()});
    screen->addSubview(light);
    screen->addSubview(dark);
    screen->layoutIfNeeded();

    auto image = ui::Renderer::snapshot(*screen, 1);
    auto png = image->pngData();
    ASSERT_TRUE(png.ok());
    const std::string actual = std::string(TEST_BINARY_DIR) + "/palette_actual.png";
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // check below can end the test.
    std::ofstream(actual, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.value().data()), long(png.value().size()));

    auto reference = ui::Image::fromFile(std::string(TEST_FIXTURES_DIR) + "/palette_reference.png");
    ASSERT_TRUE(reference.ok()) << "reference missing; see " << actual;
    // The sizes must agree before meanDifference walks both pixel arrays with one index.
    ASSERT_EQ(reference.value()->pixelWidth(), image->pixelWidth());
    ASSERT_EQ(reference.value()->pixelHeight(), image->pixelHeight());
    // Small tolerance for font rasteriser differences between library versions.
    EXPECT_LT(meanDifference(*reference.value(), *image), 1.0) << "see " << actual;
}

}  // namespace
}  // namespace tunora
