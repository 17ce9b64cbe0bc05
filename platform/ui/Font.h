#pragma once
// A font: family, weight, slant and point size, resolved through fontconfig. The
// application's font names map to an installed free family (DejaVu Sans).
#include <optional>
#include <string>
#include <string_view>

namespace ui {

enum class FontTextStyle {
    LargeTitle,
    Title1,
    Title2,
    Title3,
    Headline,
    Subheadline,
    Body,
    Callout,
    Footnote,
    Caption1,
    Caption2
};

// The platform's weight scale (-1 ... 1); Regular is 0, Bold 0.4.
namespace FontWeight {
constexpr double UltraLight = -0.8, Thin = -0.6, Light = -0.4, Regular = 0, Medium = 0.23,
                 Semibold = 0.3, Bold = 0.4, Heavy = 0.56, Black = 0.62;
}

class Font {
public:
    // The family every name resolves to (fixed so that rendering is the same everywhere).
    static constexpr const char* kFamily = "DejaVu Sans";

    Font() = default;
    Font(std::string name, std::string family, double pointSize, int cssWeight, bool italic,
         bool condensed = false);

    static Font systemFontOfSize(double size, double weight = FontWeight::Regular);
    static Font boldSystemFontOfSize(double size);
    static Font italicSystemFontOfSize(double size);
    // Digits of one width, so that changing numbers (times, counters) do not jiggle. The
    // family's digits already share one width.
    static Font monospacedDigitSystemFontOfSize(double size, double weight = FontWeight::Regular) {
        return systemFontOfSize(size, weight);
    }
    // The application's font names ("DINOffcPro", "DINOffcPro-Light", "-LightItalic",
    // "-Bold", "-Cond") and the system font's names; nullopt for unknown names.
    static std::optional<Font> fontWithName(std::string_view name, double size);
    static double systemFontSize() { return 14; }
    static double labelFontSize() { return 17; }
    // Dynamic type: the style's size for a content size category (default: large).
    static Font preferredFontForTextStyle(FontTextStyle style,
                                          std::string_view contentSizeCategory = "");
    // Scales a font as the body style scales for the category (font metrics).
    static Font scaledFont(const Font& font, std::string_view contentSizeCategory);
    static double contentSizeScale(std::string_view contentSizeCategory);

    const std::string& fontName() const { return name_; }
    const std::string& familyName() const { return family_; }
    double pointSize() const { return size_; }
    int weight() const { return weight_; }
    bool isItalic() const { return italic_; }
    bool isCondensed() const { return condensed_; }
    Font fontWithSize(double size) const;

    // Metrics in points, measured with Pango.
    double ascender() const;
    double descender() const;  // negative, below the baseline
    double lineHeight() const;

    bool operator==(const Font&) const = default;

private:
    std::string name_ = ".SFUI-Regular";
    std::string family_ = kFamily;
    double size_ = 17;
    int weight_ = 400;
    bool italic_ = false;
    bool condensed_ = false;
};

}  // namespace ui
