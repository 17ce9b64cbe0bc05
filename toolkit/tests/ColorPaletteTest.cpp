/*
 * Pins the colour palette and the arithmetic on colours: named tokens in light and dark, fixed
 * text and background colours, parsing of hex text, lightening and darkening, team colours and the
 * average of an image. Named colours are dynamic, so they are resolved for one appearance before
 * their channels or hex value are read. An unknown name gives magenta, and the token test uses
 * that to notice an entry that is absent from the palette.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "toolkit/UIColorRadio.h"
#include "ui/GradientLayer.h"
#include "ui/Image.h"
#include "ui/ImageContext.h"

namespace tunora {
namespace {

using namespace UIColorRadio;

// Compares channel by channel with a small tolerance, since values such as 41 / 255 are not exact
// in binary. The text tells which colour failed.
void expectColor(const ui::Color& actual, double r, double g, double b, double a,
                 const std::string& what) {
    EXPECT_NEAR(actual.r, r, 1e-6) << what;
    EXPECT_NEAR(actual.g, g, 1e-6) << what;
    EXPECT_NEAR(actual.b, b, 1e-6) << what;
    EXPECT_NEAR(actual.a, a, 1e-6) << what;
}

TEST(ColorPalette, EveryTokenResolvesInLightAndDark) {
    const ui::Color magenta(1, 0, 1, 1);
    const struct {
        const char* name;
        ui::Color (*token)();
        bool fixed;
    } tokens[] = {
        {"Grey0", grey0Color, false},         {"Grey5", grey5Color, false},
        {"Grey10", grey10Color, false},       {"Grey20", grey20Color, false},
        {"Grey50", grey50Color, false},       {"Grey60", grey60Color, false},
        {"Grey70", grey70Color, false},       {"Grey80", grey80Color, false},
        {"Grey100", grey100Color, false},     {"Grey0Fix", grey0FixColor, true},
        {"Grey80Fix", grey80FixColor, true},  {"Grey100Fix", grey100FixColor, true},
        {"RadioGreen", radioGreenColor, false}, {"BrickRed", brickRedColor, false},
        {"SwipeRed", swipeRedColor, false},   {"VantraPink", vantraPinkColor, false},
    };
    for (const auto& t : tokens) {
        const ui::Color c = t.token();
        // The function and the lookup by name must lead to the same palette entry, which catches a
        // function wired to the wrong name.
        EXPECT_EQ(c, namedColor(t.name)) << t.name;
        EXPECT_NE(c.resolved(false), magenta) << t.name << " is missing from the palette";
        EXPECT_EQ(c.resolved(false).a, 1) << t.name;
        // Fixed tokens must look the same in both appearances; the others must differ, as an equal
        // pair would mean that the dark value is absent.
        if (t.fixed)
            EXPECT_EQ(c.resolved(true), c.resolved(false)) << t.name << " must not follow dark";
        else
            EXPECT_NE(c.resolved(true), c.resolved(false)) << t.name << " has no dark value";
    }
    // The grey scale runs from the background to the text colour and swaps in dark.
    EXPECT_EQ(hexValue(grey0Color().resolved(false)), 0xFFFFFFu);
    EXPECT_EQ(hexValue(grey100Color().resolved(false)), 0x292B2Fu);
    // For dark mode only the direction is pinned: the background end turns dark and the text end
    // turns bright, without tying the test to exact values.
    EXPECT_LT(grey0Color().resolved(true).r, 0.2);
    EXPECT_GT(grey100Color().resolved(true).r, 0.8);
    EXPECT_EQ(hexValue(radioGreenColor().resolved(false)), 0x43C61Eu);
}

TEST(ColorPalette, UnknownNameShowsAsMagenta) {
    EXPECT_EQ(namedColor("NoSuchColour"), ui::Color(1, 0, 1, 1));
}

TEST(ColorPalette, FixedColours) {
    expectColor(tnr_bodyTextColor(), 41 / 255.0, 43 / 255.0, 47 / 255.0, 1, "body");
    expectColor(tnr_secondaryBodyTextColor(), 41 / 255.0, 43 / 255.0, 47 / 255.0, 0.4, "secondary");
    expectColor(tnr_sectionHeaderTextColor(), 41 / 255.0, 43 / 255.0, 47 / 255.0, 0.6, "section");
    expectColor(tnr_viewBackgroundColor(), 245 / 255.0, 245 / 255.0, 245 / 255.0, 1, "view");
    expectColor(tnr_selectionBackgroundColor(), 55 / 255.0, 59 / 255.0, 61 / 255.0, 0.8, "selection");
    expectColor(tnr_mandatoryControlBackgroundColor(), 225 / 255.0, 67 / 255.0, 0, 1, "mandatory");
    auto gradient = tnr_darkBackgroundGradient();
    ASSERT_EQ(gradient->colors().size(), 3u);
    EXPECT_EQ(gradient->locations(), (std::vector<double>{0, 0.04, 1}));
    EXPECT_NE(gradient, tnr_darkBackgroundGradient()) << "a new layer on each call";
}

// Leading spaces and a 0x prefix are accepted, and reading stops at the first character that is no
// hex digit. So 43C61Ezz keeps its six digits, while #FF0000 stops at once and gives black, as do
// the empty text and zz. Of a longer number only the low 24 bits count: 1FF0000 becomes FF0000.
// Alpha is 1 in each case.
TEST(ColorPalette, HexText) {
    const struct {
        const char* text;
        std::uint32_t hex;
    } cases[] = {
        {"FF0000", 0xFF0000}, {"#FF0000", 0x000000}, {"  0x43c61e", 0x43C61E},
        {"43C61Ezz", 0x43C61E}, {"", 0}, {"zz", 0}, {"1FF0000", 0xFF0000},
    };
    for (const auto& c : cases) {
        const ui::Color color = colorFromHexString(c.text);
        EXPECT_EQ(hexValue(color), c.hex) << c.text;
        EXPECT_EQ(color.a, 1) << c.text;
    }
    EXPECT_EQ(hexValue(colorFromHexString("43C61E")), 4441630u);
    EXPECT_EQ(hexValue(colorFromInt(0x43C61E)), 0x43C61Eu);
}

TEST(ColorPalette, DarkerAndLighter) {
    // One step down is 0.1 per channel and stops at 0, so 0.05 becomes 0 and 0.5 becomes 0.4.
    // Alpha 0.3 stays as it was.
    expectColor(darkerColor(ui::Color(0.05, 0.5, 1.0, 0.3)), 0, 0.4, 0.9, 0.3, "darker");
    // The amount is in percent: 50 adds 0.5 to each channel with an upper limit of 1, so 0.8
    // becomes 1 and 0.2 becomes 0.7.
    expectColor(adjustBy(ui::Color(0.8, 0.2, 0), 50), 1, 0.7, 0.5, 1, "adjust");
    // The sign of the amount is ignored, so -10 lightens just as 10 does.
    EXPECT_EQ(lighterBy(ui::Color(0.2, 0.2, 0.2), -10), lighterBy(ui::Color(0.2, 0.2, 0.2), 10));
    // Unlike darkerColor, this one may leave the range: 0.05 - 0.1 stays -0.05.
    expectColor(darkerBy(ui::Color(0.2, 0.5, 0.05), 10), 0.1, 0.4, -0.05, 1, "no lower bound");
    // A dynamic colour changes in both appearances.
    const ui::Color darker = darkerColor(grey100Color());
    EXPECT_NEAR(darker.resolved(true).r, grey100Color().resolved(true).r - 0.1, 1e-9);
}

// The team is found inside a longer text and also in capitals. When a text names two teams one of
// them wins: the Hertha and Bayern fixture gets D4011D, not Bayern's DC052D. Without a match the
// fixed purple is returned.
TEST(ColorPalette, TeamColours) {
    const struct {
        const char* team;
        std::uint32_t hex;
    } cases[] = {
        {"1. FC Köln", 0xED1C24},        {"FC Bayern München", 0xDC052D},
        {"Hertha Berlin vs Bayern", 0xD4011D}, {"Borussia Mönchengladbach", 0xE2001A},
        {"SV WERDER BREMEN", 0x1D9053},  {"VfL Wolfsburg", 0x52A600},
    };
    for (const auto& c : cases) EXPECT_EQ(hexValue(colorForTeamName(c.team)), c.hex) << c.team;
    EXPECT_EQ(colorForTeamName("Unknown United"), ui::Color::rgb255(175, 82, 222));
}

TEST(ColorPalette, AverageOfAnImageIsOnePremultipliedPixel) {
    ui::ImageContext context({4, 2}, 1, false);
    // Fills four of the eight pixels; the tolerance below leaves room for 8-bit rounding, where a
    // half becomes 128 / 255, about 0.502.
    context.fillRect({0, 0, 2, 2}, ui::Color(1, 0, 0, 1));
    auto image = context.image();
    const ui::Color avg = tnr_averageColorFromImage(*image);
    // Half the pixels red and opaque, half clear: premultiplied red 0.5 at alpha 0.5.
    EXPECT_NEAR(avg.r, 0.5, 0.01);
    EXPECT_NEAR(avg.g, 0, 0.01);
    EXPECT_NEAR(avg.a, 0.5, 0.01);
}

}  // namespace
}  // namespace tunora
