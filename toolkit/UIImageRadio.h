#pragma once
// Drawing and lookup helpers of the image category "Radio" shared by screens, cells, the
// sharing sheet, the toasts, the player and the catalogue. Each returns a new image.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Color.h"
#include "ui/Geometry.h"

namespace ui {
class Image;
}

namespace tunora::UIImageRadio {

using ImagePtr = std::shared_ptr<ui::Image>;

// The size filled with the colour (scale 1, not opaque).
ImagePtr tnr_imageWithColor(ui::Color color, ui::Size size);
// The same; an empty image when the size cannot be drawn.
ImagePtr generateWithColor(ui::Color color, ui::Size size);
// A one-colour silhouette of the image (its alpha as mask), scale 1.
ImagePtr imageWithColor(const ui::Image& image, ui::Color color);
// Clipped to a rounded rectangle of radius 4 points, scale 1.
ImagePtr imageWithRoundedCorners(const ui::Image& image);
// Luminosity on white, the image's own transparency kept.
ImagePtr convertToGrayscale(const ui::Image& image);
// Flattened onto white.
ImagePtr opaqueImage(const ui::Image& image);
// A Gaussian blur of radius 15, cropped to the image and flattened onto white, scale 1.
ImagePtr blurredImage(const ui::Image& image);
// The image with its edge stroked (centred on the edge) in the colour and width.
ImagePtr imageBorderedWithColor(const ui::Image& image, ui::Color color, double borderWidth);
// `insets` is read as (left, top, right, bottom) in its origin and size; the image drawn at
// (left, top) on a canvas grown by the insets, at the screen's scale.
ImagePtr imageWithInsets(const ui::Rect& insets, const ui::Image& image);
// The image on a canvas grown by the insets, same scale and rendering mode.
ImagePtr with(const ui::Image& image, const ui::EdgeInsets& insets);
// Stretched into width x height points (aspect ratio not kept), opaque, at `scale`
// (the screen's when 0).
ImagePtr imageByScalingDownToWidth(const ui::Image& image, double width, double height,
                                   double scale = 0);
// Scaled so that its longer side becomes `length` points (both sides fit the length).
ImagePtr imageForLength(const ui::Image& image, double length, double scale = 0);
// A canvas of `size` with the image at its own size in the centre, moved by the offsets.
ImagePtr imageFitInCenterForSize(ui::Size size, const ui::Image& image, double xOffset,
                                 double yOffset);

// The brand logo of the listener's language and region ("logo_tunora_<edition>"), the
// international "logo_tunora" for other editions or when the edition's asset is missing.
ImagePtr localizedLogo();
// The asset name localizedLogo looks for first.
std::string localizedLogoName();

// The mean colour of the image's pixels; nothing for an empty image.
std::optional<ui::Color> averageColor(const ui::Image& image);
// The dominant colours, most frequent first.
std::vector<ui::Color> domColors(const ui::Image& image);
// The first dominant colour; clear when there is none.
ui::Color domColor(const ui::Image& image);
// The light-vibrant swatch of the image's palette; clear when the palette has none.
ui::Color vibColor(const ui::Image& image);

}  // namespace tunora::UIImageRadio
