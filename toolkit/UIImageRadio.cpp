/*
 * Builds new images by opening an off-screen context, clipping, filling or drawing in it, and
 * returning what it then holds. Each helper chooses the context's scale: some fix it at 1, others
 * take the source's or the screen's, and that decides how many pixels the result has. Sources are
 * only read, and the steps inside a context run in a fixed order because clips and blend modes act
 * on what comes after or lies below. The remaining functions choose a logo asset by language and
 * region, and read colours out of an image.
 */
#include "toolkit/UIImageRadio.h"

#include <algorithm>
#include <string>

#include "foundation/Locale.h"
#include "foundation/StringUtils.h"
#include "ui/Image.h"
#include "ui/ImageContext.h"
#include "ui/ImagePalette.h"
#include "ui/Screen.h"

namespace tunora::UIImageRadio {
namespace {

double screenScale() { return ui::Screen::mainScreen().scale(); }

ui::Rect bounds(ui::Size size) { return ui::Rect{{0, 0}, size}; }

// At scale 1 a point is one pixel, so the area can be compared with the pixel limit directly. Zero
// and negative sides are refused as well.
bool drawable(ui::Size size) {
    return size.width > 0 && size.height > 0 &&
           size.width * size.height <= double(ui::Image::kMaxPixelCount);
}

}  // namespace

ImagePtr tnr_imageWithColor(ui::Color color, ui::Size size) {
    ui::ImageContext context(size, 1, false);
    context.fillRect(bounds(size), color);
    return context.image();
}

ImagePtr generateWithColor(ui::Color color, ui::Size size) {
    // Tested before a context is opened; the caller gets a 0 x 0 image here, not a null pointer.
    if (!drawable(size)) return std::make_shared<ui::Image>(0, 0);
    return tnr_imageWithColor(color, size);
}

ImagePtr imageWithColor(const ui::Image& image, ui::Color color) {
    const ui::Size size = image.size();
    ui::ImageContext context(size, 1, false);
    // The clip has to be in place before the fill. Only the source's alpha counts: a
    // half-transparent pixel receives the colour at half strength, and the source's own colours
    // are lost.
    context.clipToMask(image, bounds(size));
    context.fillRect(bounds(size), color);
    return context.image();
}

ImagePtr imageWithRoundedCorners(const ui::Image& image) {
    const ui::Size size = image.size();
    ui::ImageContext context(size, 1, false);
    // A clip affects only later drawing, so it comes before the image. The corners stay
    // transparent because the context is not opaque.
    context.clipToRoundedRect(bounds(size), 4);
    context.drawImage(image, bounds(size));
    return context.image();
}

ImagePtr convertToGrayscale(const ui::Image& image) {
    const ui::Size size = image.size();
    ui::ImageContext context(size, image.scale(), false);
    // Luminosity takes the brightness from the image and the hue and saturation from what lies
    // below. White has no saturation, so the result is grey.
    context.fillRect(bounds(size), ui::Color::white());
    context.drawImage(image, bounds(size), ui::BlendMode::Luminosity, 1);
    // This must come last: it keeps the drawn grey only as far as the image is opaque, which
    // removes the white backing from transparent areas.
    context.drawImage(image, bounds(size), ui::BlendMode::DestinationIn, 1);
    return context.image();
}

ImagePtr opaqueImage(const ui::Image& image) {
    const ui::Size size = image.size();
    ui::ImageContext context(size, image.scale(), true);
    context.fillRect(bounds(size), ui::Color::white());
    // The first pass lays down the image's brightness in grey, the second adds its hue and
    // saturation while keeping that brightness. Transparent areas stay white.
    context.drawImage(image, bounds(size), ui::BlendMode::Luminosity, 1);
    context.drawImage(image, bounds(size), ui::BlendMode::Color, 1);
    return context.image();
}

ImagePtr blurredImage(const ui::Image& image) {
    auto blurred = image.blurred(15);
    if (!blurred) return nullptr;
    auto flat = opaqueImage(*blurred);
    // The flattened image has the blurred image's scale, so it is redrawn at the same point size
    // only when that scale is not 1.
    return flat->scale() == 1 ? flat : flat->scaledTo(flat->size(), 1);
}

ImagePtr imageBorderedWithColor(const ui::Image& image, ui::Color color, double borderWidth) {
    const ui::Size size = image.size();
    ui::ImageContext context(size, image.scale(), false);
    context.drawImage(image, bounds(size));
    // Half of the stroke falls outside the canvas, so a borderWidth of 4 shows as 2 points, drawn
    // over the image's edge.
    context.strokeRect(bounds(size), color, borderWidth);
    return context.image();
}

ImagePtr imageWithInsets(const ui::Rect& insets, const ui::Image& image) {
    // The rectangle's size fields hold the right and bottom insets, not a width and height. With
    // {{5, 10}, {15, 20}} a 100 x 50 image lands at (5, 10) on a 120 x 80 canvas.
    const double left = insets.origin.x, top = insets.origin.y;
    const double right = insets.size.width, bottom = insets.size.height;
    const ui::Size size = image.size();
    ui::ImageContext context({left + size.width + right, top + size.height + bottom},
                             screenScale(), false);
    context.drawImage(image, ui::Rect{{left, top}, size});
    return context.image();
}

ImagePtr with(const ui::Image& image, const ui::EdgeInsets& insets) {
    const ui::Size size = image.size();
    ui::ImageContext context({size.width + insets.left + insets.right,
                              size.height + insets.top + insets.bottom},
                             image.scale(), false);
    context.drawImage(image, ui::Rect{{insets.left, insets.top}, size});
    // The context yields a new image, so the source's rendering mode is put on it again; a
    // template image stays a template.
    return context.image()->withRenderingMode(image.renderingMode());
}

ImagePtr imageByScalingDownToWidth(const ui::Image& image, double width, double height,
                                   double scale) {
    ui::ImageContext context({width, height}, scale > 0 ? scale : screenScale(), true);
    context.drawImage(image, bounds({width, height}));
    return context.image();
}

ImagePtr imageForLength(const ui::Image& image, double length, double scale) {
    const ui::Size size = image.size();
    // Keeps zero sides out of the divisions below; callers must expect null for an empty image or
    // a length that is not positive.
    if (size.width <= 0 || size.height <= 0 || length <= 0) return nullptr;
    // The longer side meets the length; taking the larger factor would enlarge images that
    // are to be made smaller.
    const double factor = std::min(length / size.width, length / size.height);
    // For 200 x 100 and a length of 50 the factors are 0.25 and 0.5, and 0.25 gives 50 x 25. A 20
    // x 10 image is enlarged by 2.5 to the same size.
    return imageByScalingDownToWidth(image, size.width * factor, size.height * factor, scale);
}

ImagePtr imageFitInCenterForSize(ui::Size size, const ui::Image& image, double xOffset,
                                 double yOffset) {
    const ui::Size own = image.size();
    ui::ImageContext context(size, screenScale(), false);
    // A 40 point wide image on a 100 point canvas with xOffset 5 starts at 30 + 5 = 35. An image
    // larger than the canvas gets a negative origin and is cropped.
    context.drawImage(image, ui::Rect{{(size.width - own.width) / 2 + xOffset,
                                       (size.height - own.height) / 2 + yOffset},
                                      own});
    return context.image();
}

std::string localizedLogoName() {
    const auto languages = foundation::Locale::preferredLanguages();
    // Only the first preferred language counts, cut to two letters: "de-AT" becomes "de". An empty
    // list gives an empty language, which ends at the international logo.
    const std::string language =
        languages.empty() ? std::string()
                          : foundation::StringUtils::lowercase(languages.front()).substr(0, 2);
    const std::string region =
        foundation::StringUtils::lowercase(foundation::Locale::current().regionCode().value_or(""));
    std::string edition = "intl";
    // The region matters only here, and this test must stay ahead of the general "de" branch,
    // which would otherwise take Austria too. German in another region gives "de", English in
    // Austria stays "intl".
    if (region == "at" && language == "de")
        edition = "at";
    else if (language == "sv")
        edition = "se";
    else if (language == "da")
        edition = "dk";
    else if (language == "de" || language == "es" || language == "fr" || language == "it" ||
             language == "pl" || language == "pt")
        edition = language;
    return edition == "intl" ? "logo_tunora" : "logo_tunora_" + edition;
}

ImagePtr localizedLogo() {
    if (auto logo = ui::Image::named(localizedLogoName())) return logo;
    return ui::Image::named("logo_tunora");
}

std::optional<ui::Color> averageColor(const ui::Image& image) { return image.averageColor(); }

std::vector<ui::Color> domColors(const ui::Image& image) {
    return ui::ImagePalette::dominantColors(image);
}

ui::Color domColor(const ui::Image& image) {
    auto colors = domColors(image);
    // Relies on the palette's order, with the most frequent colour at the front.
    return colors.empty() ? ui::Color::clear() : colors.front();
}

ui::Color vibColor(const ui::Image& image) {
    const auto palette = ui::ImagePalette::from(image);
    return palette.lightVibrant ? palette.lightVibrant->color : ui::Color::clear();
}

}  // namespace tunora::UIImageRadio
