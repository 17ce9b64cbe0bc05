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
    static constexpr Color withDark(Color light, Color dark) {
        Color c = light;
        c.dr = dark.r, c.dg = dark.g, c.db = dark.b, c.da = dark.a;
        c.dynamic = true;
        return c;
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
