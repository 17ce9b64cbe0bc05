#pragma once
// An offscreen drawing context that produces an Image (the platform's image renderer):
// fills, strokes, images with blend modes and alpha, clipping to rectangles, rounded
// rectangles and image masks.
#include <memory>

#include "ui/Color.h"
#include "ui/Geometry.h"
#include "ui/Image.h"

namespace ui {

enum class BlendMode {
    Normal,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    SoftLight,
    HardLight,
    Difference,
    Exclusion,
    Hue,
    Saturation,
    Color,
    Luminosity,
    Clear,
    Copy,
    SourceIn,
    SourceOut,
    SourceAtop,
    DestinationOver,
    DestinationIn,
    DestinationOut,
    DestinationAtop,
    Xor,
    PlusLighter
};

class ImageContext {
public:
    // `size` in points; pixels are size x scale. Opaque contexts start white.
    ImageContext(Size size, double scale = 1, bool opaque = false);
    ~ImageContext();
    ImageContext(const ImageContext&) = delete;
    ImageContext& operator=(const ImageContext&) = delete;

    Size size() const { return size_; }
    double scale() const { return scale_; }

    void saveState();
    void restoreState();
    void translate(double x, double y);
    void scaleBy(double sx, double sy);
    void setBlendMode(BlendMode mode);
    void setAlpha(double alpha);

    void fillRect(const Rect& rect, Color color);
    void fillRoundedRect(const Rect& rect, double radius, Color color);
    void fillEllipse(const Rect& rect, Color color);
    // The stroke is centred on the rectangle's edge.
    void strokeRect(const Rect& rect, Color color, double lineWidth);
    void drawImage(const Image& image, const Rect& rect);
    void drawImage(const Image& image, const Rect& rect, BlendMode mode, double alpha);

    void clipToRect(const Rect& rect);
    void clipToRoundedRect(const Rect& rect, double radius);
    // Clips to the coverage (alpha) of `mask` drawn into `rect`.
    void clipToMask(const Image& mask, const Rect& rect);

    Image::Ptr image() const;
    // The underlying cairo_t, for the layer's own renderer.
    void* nativeContext() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Size size_;
    double scale_;
};

}  // namespace ui
