/*
 * Builds font values and derives their sizes and metrics. The factories translate a platform
 * weight, a face name or a text style into one family plus a numeric weight, slant and width, so
 * faces differ in these fields and not in family. Text styles go through contentSizeScale and then
 * systemFontOfSize, while scaledFont applies the same factor to an existing font. Metrics are not
 * stored: each getter measures the font again through fontMetrics.
 */
#include "ui/Font.h"

#include <cmath>

#include "ui/internal/TextLayout.h"

namespace ui {

namespace {
// The bounds lie between neighbouring FontWeight constants, so values near a constant share its
// class. Semibold, 0.3, is not below 0.27 but is below 0.35, which gives 600; Black, 0.62, passes
// every bound and gives 900.
int cssWeight(double w) {
    if (w <= -0.7) return 100;
    if (w <= -0.5) return 200;
    if (w <= -0.2) return 300;
    if (w < 0.2) return 400;
    if (w < 0.27) return 500;
    if (w < 0.35) return 600;
    if (w < 0.5) return 700;
    if (w < 0.6) return 800;
    return 900;
}
}  // namespace

Font::Font(std::string name, std::string family, double pointSize, int weight, bool italic,
           bool condensed)
    : name_(std::move(name)),
      family_(std::move(family)),
      size_(pointSize),
      weight_(weight),
      italic_(italic),
      condensed_(condensed) {}

Font Font::systemFontOfSize(double size, double weight) {
    int w = cssWeight(weight);
    // Only two face names are used here, split at 700. A semibold font is therefore named
    // ".SFUI-Regular" while its weight field holds 600, so read the weight and not the name.
    return Font(w >= 700 ? ".SFUI-Bold" : ".SFUI-Regular", kFamily, size, w, false);
}

Font Font::boldSystemFontOfSize(double size) {
    return Font(".SFUI-Bold", kFamily, size, 700, false);
}

Font Font::italicSystemFontOfSize(double size) {
    return Font(".SFUI-Italic", kFamily, size, 400, true);
}

std::optional<Font> Font::fontWithName(std::string_view name, double size) {
    struct Face {
        const char* name;
        int weight;
        bool italic, condensed;
    };
    static const Face kFaces[] = {
        {"DINOffcPro", 400, false, false},       {"DINOffcPro-Regular", 400, false, false},
        {"DINOffcPro-Light", 300, false, false}, {"DINOffcPro-LightItalic", 300, true, false},
        {"DINOffcPro-Bold", 700, false, false},  {"DINOffcPro-Medium", 500, false, false},
        {"DINOffcPro-Cond", 400, false, true},   {".SFUI-Regular", 400, false, false},
        {".SFUI-Bold", 700, false, false},       {"DejaVuSans", 400, false, false},
        {"DejaVuSans-Bold", 700, false, false},
    };
    // Names must match exactly, including case. The stored name stays the requested one although
    // the family is the same for each face.
    for (const auto& f : kFaces)
        if (name == f.name) return Font(f.name, kFamily, size, f.weight, f.italic, f.condensed);
    return std::nullopt;
}

double Font::contentSizeScale(std::string_view c) {
    struct Step {
        const char* name;
        double body;
    };
    static const Step kSteps[] = {
        {"UICTContentSizeCategoryXS", 14},
        {"UICTContentSizeCategoryS", 15},
        {"UICTContentSizeCategoryM", 16},
        {"UICTContentSizeCategoryL", 17},
        {"UICTContentSizeCategoryXL", 19},
        {"UICTContentSizeCategoryXXL", 21},
        {"UICTContentSizeCategoryXXXL", 23},
        {"UICTContentSizeCategoryAccessibilityM", 28},
        {"UICTContentSizeCategoryAccessibilityL", 33},
        {"UICTContentSizeCategoryAccessibilityXL", 40},
        {"UICTContentSizeCategoryAccessibilityXXL", 47},
        {"UICTContentSizeCategoryAccessibilityXXXL", 53},
    };
    // Factors are relative to the 17-point body of category L: XL gives 19 / 17, about 1.12. An
    // unknown or empty category falls through to 1.0, the same as L.
    for (const auto& s : kSteps)
        if (c == s.name) return s.body / 17.0;
    return 1.0;
}

Font Font::preferredFontForTextStyle(FontTextStyle style, std::string_view category) {
    double size = 17;
    double weight = FontWeight::Regular;
    switch (style) {
        case FontTextStyle::LargeTitle:
            size = 34;
            break;
        case FontTextStyle::Title1:
            size = 28;
            break;
        case FontTextStyle::Title2:
            size = 22;
            break;
        case FontTextStyle::Title3:
            size = 20;
            break;
        case FontTextStyle::Headline:
            size = 17, weight = FontWeight::Semibold;
            break;
        case FontTextStyle::Subheadline:
            size = 15;
            break;
        case FontTextStyle::Body:
            size = 17;
            break;
        case FontTextStyle::Callout:
            size = 16;
            break;
        case FontTextStyle::Footnote:
            size = 13;
            break;
        case FontTextStyle::Caption1:
            size = 12;
            break;
        case FontTextStyle::Caption2:
            size = 11;
            break;
    }
    // Rounds to whole points: Footnote at XL is 13 * 19 / 17 = 14.53, which becomes 15.
    return systemFontOfSize(std::round(size * contentSizeScale(category)), weight);
}

Font Font::scaledFont(const Font& font, std::string_view category) {
    // Doubling before rounding and halving after keeps half points: 13 points at XL is 14.53,
    // doubled 29.06, rounded 29, so 14.5.
    return font.fontWithSize(std::round(font.pointSize() * contentSizeScale(category) * 2) / 2);
}

Font Font::fontWithSize(double size) const {
    Font f = *this;
    f.size_ = size;
    return f;
}

double Font::ascender() const {
    double a, d, h;
    fontMetrics(*this, a, d, h);
    return a;
}

double Font::descender() const {
    double a, d, h;
    fontMetrics(*this, a, d, h);
    // The measured descent is a distance, so the sign is flipped to place it below the baseline.
    return -d;
}

double Font::lineHeight() const {
    double a, d, h;
    fontMetrics(*this, a, d, h);
    return h;
}

}  // namespace ui
