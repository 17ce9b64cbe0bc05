#pragma once
// A bitmap image in points: premultiplied 32-bit ARGB pixels (native byte order) plus a
// scale. Decodes PNG, JPEG, WebP, GIF (first frame) and SVG; encodes PNG and JPEG; scales,
// tints, blurs and reads colours. Independent of the rest of the view layer.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Result.h"
#include "ui/Color.h"
#include "ui/Geometry.h"

namespace ui {

enum class ImageRenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };

class Image {
public:
    using Ptr = std::shared_ptr<Image>;

    // A transparent bitmap of the given pixel size.
    Image(int pixelWidth, int pixelHeight, double scale = 1);
    // Its pixels left as allocated, for a caller that paints every one of them (a frame under
    // an opaque root): clearing a screen-sized buffer costs as much as drawing a list's frame.
    struct Unfilled {};
    Image(int pixelWidth, int pixelHeight, double scale, Unfilled);

    // Images with more pixels than this are refused before any pixel memory is taken
    // (error kTooManyPixels): a few bytes of downloaded data can claim any size.
    static constexpr long long kMaxPixelCount = 40'000'000;
    static constexpr long long kTooManyPixels = 7;

    // Decodes PNG, JPEG, WebP, GIF or SVG data (told by content, not by name).
    static foundation::Result<Ptr> decode(std::string_view data, double scale = 1);
    static foundation::Result<Ptr> decode(const std::vector<std::uint8_t>& data, double scale = 1);
    static foundation::Result<Ptr> fromFile(const std::string& path);
    // SVG drawn at `size` points (its own size when zero) and `scale`.
    static foundation::Result<Ptr> fromSVG(std::string_view svg, Size size = {}, double scale = 1);

    // Named images from the resource folders: name@2x.png, name.png, name.jpg,
    // name.webp, name.gif, name.svg, in that order; nullptr when none exists.
    static Ptr named(std::string_view name);
    static void setResourceDirectories(std::vector<std::string> dirs);
    static const std::vector<std::string>& resourceDirectories();
    // A platform symbol name ("timer", "ladybug" ...) from the installed icon set, as a
    // template image of 24 points; nullptr for unknown names.
    static Ptr systemImageNamed(std::string_view symbol);
    // The same at a point size; "<name>.circle.fill" symbols are the glyph cut out of a
    // filled circle.
    static Ptr systemImageNamed(std::string_view symbol, double pointSize);
    // The icon file a symbol name maps to ("" when unknown).
    static std::string symbolPath(std::string_view symbol);

    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    double scale() const { return scale_; }
    Size size() const { return {width_ / scale_, height_ / scale_}; }
    std::uint32_t* pixels() { return pixels_.data(); }
    const std::uint32_t* pixels() const { return pixels_.data(); }
    int stride() const { return width_ * 4; }
    // Un-premultiplied colour of one pixel.
    Color pixelColor(int x, int y) const;

    ImageRenderingMode renderingMode() const { return mode_; }
    Ptr withRenderingMode(ImageRenderingMode mode) const;
    // Vector images keep their source so that drawing at another size stays sharp.
    bool isVector() const { return !svg_.empty(); }
    // The vector source redrawn at `size` points and `scale` (a copy for bitmaps).
    Ptr rendered(Size size, double scale) const;

    foundation::Result<std::vector<std::uint8_t>> pngData() const;
    // quality 0..1.
    foundation::Result<std::vector<std::uint8_t>> jpegData(double quality) const;

    // Stretched into `size` points at `scale` (the image's own scale when 0).
    Ptr scaledTo(Size size, double scale = 0) const;
    // A one-colour silhouette: the colour wherever the image has coverage.
    Ptr tinted(Color color) const;
    // Gaussian blur with the given radius in points, cropped to the image's extent.
    Ptr blurred(double radius) const;
    // The mean colour over all pixels (alpha-weighted), nullopt for an empty image.
    std::optional<Color> averageColor() const;

private:
    int width_ = 0, height_ = 0;
    double scale_ = 1;
    // Makes the elements of vector(n) without a value (see Unfilled).
    template <class T>
    struct PixelAllocator : std::allocator<T> {
        template <class U>
        struct rebind {
            using other = PixelAllocator<U>;
        };
        PixelAllocator() = default;
        template <class U>
        PixelAllocator(const PixelAllocator<U>&) noexcept {}
        template <class U>
        void construct(U* p) noexcept {
            ::new (static_cast<void*>(p)) U;
        }
        template <class U, class... Args>
        void construct(U* p, Args&&... args) {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    };
    std::vector<std::uint32_t, PixelAllocator<std::uint32_t>> pixels_;
    ImageRenderingMode mode_ = ImageRenderingMode::Automatic;
    std::string svg_;
};

}  // namespace ui
