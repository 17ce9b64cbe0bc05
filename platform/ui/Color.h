#pragma once
// A colour in device RGB (components 0..1, not premultiplied). A dynamic colour carries a
// second value for the dark interface style; `resolved` picks one.
namespace ui {

struct Color {
    double r = 0, g = 0, b = 0, a = 0;
    // Dark-style components, used when `dynamic` is set.
    double dr = 0, dg = 0, db = 0, da = 0;
    bool dynamic = false;

    constexpr Color() = default;
    constexpr Color(double red, double green, double blue, double alpha = 1)
        : r(red), g(green), b(blue), a(alpha) {}

    static constexpr Color white(double level = 1, double alpha = 1) {
        return Color(level, level, level, alpha);
    }
    static constexpr Color black() { return Color(0, 0, 0, 1); }
    static constexpr Color clear() { return Color(0, 0, 0, 0); }
    static constexpr Color rgb255(int red, int green, int blue, double alpha = 1) {
        return Color(red / 255.0, green / 255.0, blue / 255.0, alpha);
    }
    // A colour given in Display-P3 (components 0..1, gamma-encoded as sRGB's), converted to
    // sRGB; components outside sRGB's gamut are clamped.
    static Color colorWithDisplayP3Red(double red, double green, double blue, double alpha = 1);
    static constexpr Color withDark(Color light, Color dark) {
        Color c = light;
        c.dr = dark.r, c.dg = dark.g, c.db = dark.b, c.da = dark.a;
        c.dynamic = true;
        return c;
    }
    // Semantic colours of the stock views: they follow the interface style.
    static constexpr Color systemBackground() { return withDark(white(), black()); }
    static constexpr Color groupedBackground() {
        return withDark(rgb255(242, 242, 247), rgb255(0, 0, 0));
    }
    // Cards and sheets over the background (alerts, grouped cells in dark).
    static constexpr Color elevatedBackground() {
        return withDark(white(0.96), rgb255(44, 44, 46));
    }
    // Bars (navigation, tab, pinned section headers).
    static constexpr Color barBackground() { return withDark(white(0.97), rgb255(28, 28, 30)); }
    static constexpr Color label() { return withDark(black(), white()); }
    static constexpr Color secondaryLabel() {
        return withDark(rgb255(142, 142, 147), rgb255(152, 152, 159));
    }
    static constexpr Color sectionHeaderLabel() {
        return withDark(rgb255(109, 109, 114), rgb255(152, 152, 159));
    }
    static constexpr Color separator() { return withDark(white(0.8), rgb255(56, 56, 58)); }
    static constexpr Color cellSelection() {
        return withDark(rgb255(209, 209, 214), rgb255(58, 58, 60));
    }
    static constexpr Color fieldBackground() {
        return withDark(white(0.93), rgb255(44, 44, 46));
    }

    // The value for a style (true: dark).
    constexpr Color resolved(bool dark) const {
        if (dynamic && dark) return Color(dr, dg, db, da);
        return Color(r, g, b, a);
    }
    constexpr Color withAlpha(double alpha) const {
        Color c = *this;
        c.a = alpha;
        if (dynamic) c.da = alpha;
        return c;
    }
    constexpr bool operator==(const Color&) const = default;
};

}  // namespace ui
