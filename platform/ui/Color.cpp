/*
 * Converts Display-P3 colours to sRGB by decoding to linear light, changing primaries with a
 * matrix and encoding again, because the matrix holds only for linear values.
 */
#include "ui/Color.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// sRGB's transfer function, which Display-P3 shares.
double toLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double toEncoded(double v) {
    // The matrix can leave 0..1: pure P3 red gives sr = 1.2249 and sg = -0.0421, which become 1
    // and 0 here.
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

}  // namespace

Color Color::colorWithDisplayP3Red(double red, double green, double blue, double alpha) {
    const double r = toLinear(std::clamp(red, 0.0, 1.0));
    const double g = toLinear(std::clamp(green, 0.0, 1.0));
    const double b = toLinear(std::clamp(blue, 0.0, 1.0));
    // Linear Display-P3 to linear sRGB (both D65).
    const double sr = 1.2249401 * r - 0.2249404 * g;
    const double sg = -0.0420569 * r + 1.0420571 * g;
    const double sb = -0.0196376 * r - 0.0786361 * g + 1.0982735 * b;
    return Color(toEncoded(sr), toEncoded(sg), toEncoded(sb), std::clamp(alpha, 0.0, 1.0));
}

}  // namespace ui
