/*
 * Encoded picture bytes become images of premultiplied 32-bit ARGB words, and such images are
 * scaled, tinted, blurred, averaged or encoded again as PNG or JPEG. Image::decode tells the
 * format by leading bytes and hands over to one decoder, which checks the pixel count before it
 * allocates, then writes into the new image's own memory. Named pictures go through fromFile to
 * decode and may stay in a small cache, which shares gResourceMutex with the folder list. An image
 * drawn from SVG keeps its source text, so that rendered() can draw it afresh at another size.
 */
#include "ui/Image.h"

#include "ui/ImageContext.h"

#include <cairo.h>
#include <gif_lib.h>
#include <jpeglib.h>
// after jpeglib.h, which it needs
#include <jerror.h>
#include <librsvg/rsvg.h>
#include <png.h>
#include <webp/decode.h>

#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <unordered_set>

#include "foundation/Log.h"

namespace ui {
namespace {

constexpr const char* kDomain = "ui.Image";

// The code tells the source of a failure: 0 unknown format, 1 PNG, 2 JPEG, 3 WebP, 4 GIF, 5
// unreadable file, 6 SVG, 7 writing PNG, 8 writing JPEG. An oversized picture carries
// Image::kTooManyPixels instead, whatever its format.
foundation::Error imageError(long long code, std::string message) {
    return foundation::Error{kDomain, code, std::move(message)};
}

// Refuses sizes whose pixels would exceed the bound (or are no size at all).
std::optional<foundation::Error> checkPixelCount(const char* format, double width, double height) {
    // The product is taken in double because it can pass the range of a 32-bit int: 70000 x 70000
    // is 4.9 billion. Zero and negative sides fail the first two tests and are refused as well.
    if (width > 0 && height > 0 && width * height <= double(Image::kMaxPixelCount))
        return std::nullopt;
    return foundation::Error{
        kDomain, Image::kTooManyPixels,
        std::string(format) + ": " + std::to_string(static_cast<long long>(width)) + " x " +
            std::to_string(static_cast<long long>(height)) + " pixels is too large"};
}

// Adding 127 before dividing by 255 rounds to the nearest value: a red of 200 at alpha 128 gives
// (25600 + 127) / 255 = 100. Opaque pixels skip the arithmetic, and alpha 0 turns every channel to
// 0.
inline std::uint32_t premultiply(unsigned r, unsigned g, unsigned b, unsigned a) {
    if (a != 255) {
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
    }
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Turns straight RGBA bytes, decoded into an image's own pixel memory, into its pixels in
// place: the decoders need no second buffer as large as the image.
void premultiplyRGBAInPlace(Image& img) {
    std::uint32_t* px = img.pixels();
    for (std::size_t i = 0, n = std::size_t(img.pixelWidth()) * img.pixelHeight(); i < n; ++i) {
        // The four bytes are copied out before the word over them is written. Reading them as
        // bytes gives R, G, B, A on either byte order, while the result is a native word. A second
        // run over the same image would multiply by alpha twice.
        unsigned char p[4];
        std::memcpy(p, &px[i], 4);
        px[i] = premultiply(p[0], p[1], p[2], p[3]);
    }
}

// Straight RGBA bytes from an image.
std::vector<unsigned char> toRGBA(const Image& img) {
    std::vector<unsigned char> out(std::size_t(img.pixelWidth()) * img.pixelHeight() * 4);
    const std::uint32_t* px = img.pixels();
    for (std::size_t i = 0, n = out.size() / 4; i < n; ++i) {
        std::uint32_t v = px[i];
        unsigned a = v >> 24, r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
        // Alpha 0 is left out to avoid dividing by zero, and 255 needs no change. The way back is
        // not exact at partial alpha: 200 at alpha 128 was stored as 100 and returns as (25500 +
        // 64) / 128 = 199. The bound of 255 covers a channel greater than its alpha.
        if (a && a != 255) {
            r = std::min(255u, (r * 255 + a / 2) / a);
            g = std::min(255u, (g * 255 + a / 2) / a);
            b = std::min(255u, (b * 255 + a / 2) / a);
        }
        out[i * 4] = r, out[i * 4 + 1] = g, out[i * 4 + 2] = b, out[i * 4 + 3] = a;
    }
    return out;
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;

// The surface borrows the image's memory and copies nothing, so the image must outlive it. Cairo's
// ARGB32 is premultiplied and in native byte order, the same layout as the pixels here, so no
// conversion is needed.
SurfacePtr surfaceFor(Image& img) {
    return SurfacePtr(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(img.pixels()), CAIRO_FORMAT_ARGB32, img.pixelWidth(),
        img.pixelHeight(), img.stride()));
}
// Cairo takes only a writable pointer, hence the cast. A surface made here must serve as a source
// to read from, as in scaledTo, since drawing on it would change a const image.
SurfacePtr surfaceFor(const Image& img) { return surfaceFor(const_cast<Image&>(img)); }

foundation::Result<Image::Ptr> decodePNG(std::string_view data, double scale) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        return imageError(1, std::string("PNG: ") + image.message);
    if (auto tooLarge = checkPixelCount("PNG", image.width, image.height)) {
        // Beginning the read allocated libpng's state, and the call that would normally release
        // it, png_image_finish_read, is not reached on this path.
        png_image_free(&image);
        return *tooLarge;
    }
    image.format = PNG_FORMAT_RGBA;
    auto img =
        std::make_shared<Image>(int(image.width), int(image.height), scale, Image::Unfilled{});
    // A row stride of 0 means rows packed without gaps, which matches a pixel array of exactly
    // width times height words. libpng converts palette, grey and 16-bit files to the requested
    // RGBA by itself.
    if (!png_image_finish_read(&image, nullptr, img->pixels(), 0, nullptr)) {
        std::string msg = image.message;
        png_image_free(&image);
        return imageError(1, "PNG: " + msg);
    }
    premultiplyRGBAInPlace(*img);
    return img;
}

// mgr must stay the first member: libjpeg hands the callbacks a pointer to mgr, and they cast it
// back to the whole struct.
struct JpegErr {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool endedEarly = false;
};
// libjpeg requires that this handler does not return. The text is formatted into err->message
// before the jump, because the code at setjmp destroys cinfo and then builds its error from that
// text.
void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErr*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}
// libjpeg pads data that ends early with grey and only warns: a cut-off file is a bad file.
void jpegNoteEarlyEnd(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<JpegErr*>(cinfo->err);
    // Warnings arrive with a negative level and trace messages with 0 or more. Only the
    // end-of-data warning is noted; others are dropped without a message, and decoding goes on.
    if (level < 0 && err->mgr.msg_code == JWRN_JPEG_EOF) err->endedEarly = true;
}

// The libjpeg calls, apart: its errors longjmp back into this frame, so nothing here but
// libjpeg's own state changes between setjmp and longjmp (the image lives in the caller's).
bool readJPEG(std::string_view data, double scale, Image::Ptr& out, foundation::Error& error) {
    jpeg_decompress_struct cinfo;
    JpegErr err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegNoteEarlyEnd;
    // setjmp returns 0 at first and the steps below run; a libjpeg error comes back here with 1.
    // Resetting out drops an image that may be half filled.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        out.reset();
        error = imageError(2, std::string("JPEG: ") + err.message);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (auto tooLarge = checkPixelCount("JPEG", cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        error = *tooLarge;
        return false;
    }
    // Rows straight into the image in the byte order of its native ARGB words (JPEG has no
    // alpha: libjpeg sets it opaque, so there is nothing to premultiply).
    cinfo.out_color_space =
        std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    // The colour space has to be set before this call, which fixes the output format and fills in
    // output_width and output_height for the allocation below.
    jpeg_start_decompress(&cinfo);
    out = std::make_shared<Image>(int(cinfo.output_width), int(cinfo.output_height), scale,
                                  Image::Unfilled{});
    auto* pixels = reinterpret_cast<unsigned char*>(out->pixels());
    // jpeg_read_scanlines advances output_scanline itself, and the row address is worked out from
    // it on each turn. The source is wholly in memory, so the call does not pause for more input
    // and the loop moves forward.
    while (cinfo.output_scanline < cinfo.output_height) {
        unsigned char* row = pixels + std::size_t(cinfo.output_scanline) * out->stride();
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // The flag is looked at last because the data may run out at any row, and libjpeg still
    // completes the picture normally after its warning.
    if (err.endedEarly) {
        out.reset();
        error = imageError(2, "JPEG: data ends before the image");
        return false;
    }
    return true;
}

foundation::Result<Image::Ptr> decodeJPEG(std::string_view data, double scale) {
    Image::Ptr img;
    foundation::Error error;
    if (!readJPEG(data, scale, img, error)) return error;
    return img;
}

foundation::Result<Image::Ptr> decodeWebP(std::string_view data, double scale) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    int w = 0, h = 0;
    // This reads just the header, so the size can be refused before memory is set aside for the
    // pixels.
    if (!WebPGetInfo(bytes, data.size(), &w, &h)) return imageError(3, "WebP: cannot decode");
    if (auto tooLarge = checkPixelCount("WebP", w, h)) return *tooLarge;
    auto img = std::make_shared<Image>(w, h, scale, Image::Unfilled{});
    const int stride = img->stride();
    if (!WebPDecodeRGBAInto(bytes, data.size(), reinterpret_cast<uint8_t*>(img->pixels()),
                            std::size_t(stride) * std::size_t(h), stride))
        return imageError(3, "WebP: cannot decode");
    premultiplyRGBAInPlace(*img);
    return img;
}

// pos never passes data.size(), so the subtraction in gifRead cannot wrap around.
struct GifReader {
    std::string_view data;
    std::size_t pos = 0;
};
// Near the end of the data this returns fewer bytes than asked, finally 0, which giflib takes as a
// failed read. A negative len counts as 0.
int gifRead(GifFileType* gif, GifByteType* buf, int len) {
    auto* r = static_cast<GifReader*>(gif->UserData);
    std::size_t n = std::min<std::size_t>(std::size_t(std::max(len, 0)), r->data.size() - r->pos);
    std::memcpy(buf, r->data.data() + r->pos, n);
    r->pos += n;
    return int(n);
}

// giflib has no text for some of its codes (nor for the 0 that a failed call may leave).
foundation::Error gifError(int code) {
    const char* text = GifErrorString(code);
    return imageError(4, std::string("GIF: ") + (text ? text : "unreadable data"));
}

// The frame's rows in the order they are stored (interlaced: every 8th from 0, every 8th
// from 4, every 4th from 2, every 2nd from 1).
std::vector<int> gifRowOrder(int height, bool interlaced) {
    std::vector<int> rows;
    rows.reserve(std::size_t(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    // For a height of 10 the passes give 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9: each row
    // once. A pass whose start lies beyond a short frame adds nothing.
    constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
    return rows;
}

// The first frame, drawn into the logical screen. Only the stored rows up to the last one
// that lands on the screen are decoded, one row at a time: a frame may claim any size and
// place beyond the screen, and the screen alone is what the image is.
foundation::Result<Image::Ptr> decodeGIF(std::string_view data, double scale) {
    GifReader reader{data};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, gifRead, &error);
    if (!gif) return gifError(error);
    // Closes the file on every return below, including the error ones. reader is declared earlier
    // and so is still alive when this runs.
    struct Closer {
        GifFileType* g;
        ~Closer() {
            int e;
            DGifCloseFile(g, &e);
        }
    } closer{gif};
    if (auto tooLarge = checkPixelCount("GIF", gif->SWidth, gif->SHeight)) return *tooLarge;
    // Extensions before the frame; the graphic control one names its transparent colour.
    GraphicsControlBlock gcb;
    // The default is a value that no pixel index equals, so a frame without a graphic control
    // block has no transparent colour.
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    for (GifRecordType type = UNDEFINED_RECORD_TYPE; type != IMAGE_DESC_RECORD_TYPE;) {
        if (DGifGetRecordType(gif, &type) != GIF_OK) return gifError(gif->Error);
        if (type == TERMINATE_RECORD_TYPE) return imageError(4, "GIF: no image");
        if (type != EXTENSION_RECORD_TYPE) continue;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) != GIF_OK) return gifError(gif->Error);
        // block[0] holds the length of the sub-block and the content follows it. Only a length of
        // 4, the size of a graphic control block, is unpacked.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4)
            DGifExtensionToGCB(4, block + 1, &gcb);
        // The remaining sub-blocks must be read up to the terminator, where block becomes null;
        // otherwise the next record type would be read from the middle of an extension.
        while (block)
            if (DGifGetExtensionNext(gif, &block) != GIF_OK) return gifError(gif->Error);
    }
    if (DGifGetImageDesc(gif) != GIF_OK) return gifError(gif->Error);
    const GifImageDesc& d = gif->Image;
    if (d.Width <= 0 || d.Height <= 0) return imageError(4, "GIF: empty frame");
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map) return imageError(4, "GIF: no colour map");
    const int W = gif->SWidth, H = gif->SHeight;
    const std::vector<int> order = gifRowOrder(d.Height, d.Interlace);
    // Counts stored rows, not screen rows. An interlaced frame 8 high at the top of a screen 4
    // high is stored as 0, 4, 2, 6, 1, 3, 5, 7; row 3 is the last to land, at index 5, so 6 rows
    // are read. A frame wholly to the right of the screen or below it leaves 0.
    std::size_t rowsToRead = 0;
    if (d.Left < W)
        for (std::size_t i = 0; i < order.size(); ++i)
            if (d.Top + order[i] < H) rowsToRead = i + 1;
    // This bounds the decoding work, which follows the frame's width and not the screen's. No rows
    // is a valid case giving a transparent image, but checkPixelCount would refuse a 0, so it is
    // passed by.
    if (rowsToRead > 0)
        if (auto tooLarge = checkPixelCount("GIF frame", d.Width, double(rowsToRead)))
            return *tooLarge;
    auto img = std::make_shared<Image>(W, H, scale);  // transparent where the frame is not
    std::vector<GifPixelType> line(std::size_t(d.Width));
    // On a screen 100 wide, a frame 30 wide at 90 shows min(30, 100 - 90) = 10 columns. A frame
    // starting beyond the edge gives 0 and not a negative width.
    const int visibleWidth = std::min(d.Width, W - std::min(d.Left, W));
    for (std::size_t i = 0; i < rowsToRead; ++i) {
        if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) return gifError(gif->Error);
        const int y = d.Top + order[i];
        // In an interlaced frame a row below the screen can be stored ahead of a visible one. It
        // must still be decoded, since the compressed data can only be read in sequence, but it is
        // not drawn.
        if (y >= H) continue;
        std::uint32_t* row = img->pixels() + std::size_t(y) * W + d.Left;
        for (int x = 0; x < visibleWidth; ++x) {
            const int idx = line[std::size_t(x)];
            // An index beyond the colour map is treated like the transparent one: the pixel stays
            // clear and the map is not read past its end.
            if (idx == gcb.TransparentColor || idx >= map->ColorCount) continue;
            const GifColorType& c = map->Colors[idx];
            row[x] =
                0xFF000000u | (std::uint32_t(c.Red) << 16) | (std::uint32_t(c.Green) << 8) | c.Blue;
        }
    }
    return img;
}

// The tag is normally sought in the first 512 bytes. When these show an XML declaration, the whole
// text is searched, as long comments or a doctype may push the tag further down.
bool looksLikeSVG(std::string_view data) {
    std::string_view head = data.substr(0, 512);
    return head.find("<svg") != std::string_view::npos ||
           (head.find("<?xml") != std::string_view::npos &&
            data.find("<svg") != std::string_view::npos);
}

const foundation::Logger& imageLog() {
    static const foundation::Logger log("ui", "Image");
    return log;
}

// A bad file is logged once per content: the lists decode the same stored logo on each reload.
void logDecodeFailure(std::string_view data, const foundation::Error& error) {
    // The set holds hashes, not contents, and is emptied at 1024 entries, after which a content
    // already reported can be logged once more. The lock ends before the logging call.
    static std::mutex mutex;
    static std::unordered_set<std::size_t> reported;
    const std::size_t key = std::hash<std::string_view>{}(data);
    {
        std::lock_guard lock(mutex);
        if (reported.size() >= 1024) reported.clear();
        if (!reported.insert(key).second) return;
    }
    imageLog().error("Image not decoded (" + std::to_string(data.size()) +
                     " bytes): " + error.message);
}

// Guards the folder list and the cache of named images together: setResourceDirectories changes
// both in one step, and named() relies on that when it compares the folders before storing.
std::mutex gResourceMutex;
std::vector<std::string>& resourceDirs() {
    static std::vector<std::string> dirs;
    return dirs;
}

// Named icons and placeholders, decoded once: cells ask for their placeholders on each reload,
// and an SVG read and drawn again each time cost a list's refresh most of its time. Bounded in
// bytes, the least recently asked for going first; large pictures are not kept; a missing name
// is remembered too (under gResourceMutex, cleared when the folders change).
struct NamedImages {
    static constexpr std::size_t kMaxBytes = 1u << 20;
    // 64 KiB at four bytes a pixel is 128 x 128: that size is still kept, and 129 x 128 is not.
    static constexpr std::size_t kMaxImageBytes = 64u << 10;  // icons and placeholders
    // Missing names count as 0 bytes, so the byte limit alone would let them pile up without end.
    static constexpr std::size_t kMaxEntries = 512;
    struct Entry {
        Image::Ptr image;
        std::size_t bytes = 0;
        std::list<std::string>::iterator use;
    };
    // entries and uses hold the same names, and each entry points at its own node in uses. Both
    // must be changed together, or eviction would look up a name that is gone.
    std::map<std::string, Entry, std::less<>> entries;
    std::list<std::string> uses;  // front: most recent
    std::size_t bytes = 0;

    // Moves the name to the front of uses; splicing relinks the node and keeps the stored iterator
    // valid. The returned pointer holds only until the entry is evicted or cleared, so it must be
    // used under the lock. A found entry with a null image means the name is known to be missing.
    const Entry* find(std::string_view name) {
        auto it = entries.find(name);
        if (it == entries.end()) return nullptr;
        uses.splice(uses.begin(), uses, it->second.use);
        return &it->second;
    }
    void add(std::string_view name, Image::Ptr image) {
        const std::size_t size =
            image ? std::size_t(image->pixelWidth()) * std::size_t(image->pixelHeight()) * 4 : 0;
        // Two threads may load the same name at once, as named() reads files without the lock. The
        // second to arrive finds the name present and leaves the first image in place.
        if (size > kMaxImageBytes || entries.count(name)) return;
        uses.emplace_front(name);
        entries[std::string(name)] = {std::move(image), size, uses.begin()};
        bytes += size;
        // Eviction starts at the back, and the new name stands at the front. One image takes at
        // most 64 KiB of the 1 MiB, so the one just added survives.
        while ((bytes > kMaxBytes || entries.size() > kMaxEntries) && !uses.empty()) {
            auto last = entries.find(uses.back());
            bytes -= last->second.bytes;
            entries.erase(last);
            uses.pop_back();
        }
    }
    void clear() {
        entries.clear();
        uses.clear();
        bytes = 0;
    }
};

// Callers hold gResourceMutex for as long as they use the cache, which has no lock of its own.
NamedImages& namedImages() {
    static NamedImages cache;
    return cache;
}

// ok is settled by opening the file, before anything is read. An empty file therefore gives ok and
// an empty string, which decode then refuses as an unknown format.
std::string readFile(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = bool(in);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// Negative sizes become 0 and a scale that is not positive becomes 1. The pixel array is sized
// from width_ and height_, so those must stay declared before it. Zero words make the image fully
// transparent, which the GIF, SVG and scaling code relies on.
Image::Image(int pixelWidth, int pixelHeight, double scale)
    : width_(std::max(0, pixelWidth)),
      height_(std::max(0, pixelHeight)),
      scale_(scale > 0 ? scale : 1),
      pixels_(std::size_t(width_) * height_, 0) {}

// Gives no fill value, so callers must not count on clear pixels. The decoders using it write
// every pixel, or drop the image when they fail.
Image::Image(int pixelWidth, int pixelHeight, double scale, Unfilled)
    : width_(std::max(0, pixelWidth)),
      height_(std::max(0, pixelHeight)),
      scale_(scale > 0 ? scale : 1),
      pixels_(std::size_t(width_) * height_) {}

namespace {
// The format is told by content, not by name.
foundation::Result<Image::Ptr> decodeContent(std::string_view data, double scale) {
    // Each test checks the length before it compares bytes. In a RIFF file bytes 4 to 7 hold a
    // size and are skipped. SVG comes last because it is a text search, which could also match
    // inside a binary file's metadata.
    auto d = reinterpret_cast<const unsigned char*>(data.data());
    if (data.size() >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0)
        return decodePNG(data, scale);
    if (data.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        return decodeJPEG(data, scale);
    if (data.size() >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0)
        return decodeWebP(data, scale);
    if (data.size() >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0))
        return decodeGIF(data, scale);
    if (looksLikeSVG(data)) return Image::fromSVG(data, {}, scale);
    return imageError(0, "unknown image format");
}
}  // namespace

// Failures are logged here and not in the decoders, so a direct call of fromSVG leaves no log
// entry.
foundation::Result<Image::Ptr> Image::decode(std::string_view data, double scale) {
    auto decoded = decodeContent(data, scale);
    if (!decoded.ok()) logDecodeFailure(data, decoded.error());
    return decoded;
}

foundation::Result<Image::Ptr> Image::decode(const std::vector<std::uint8_t>& data, double scale) {
    return decode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), scale);
}

foundation::Result<Image::Ptr> Image::fromFile(const std::string& path) {
    bool ok = false;
    std::string data = readFile(path, ok);
    if (!ok) return imageError(5, "cannot read " + path);
    double scale = 1;
    // The marks are sought in the whole path, folders included, and @3x wins if both occur. A file
    // 48 pixels wide marked @2x thus stands for 24 points.
    if (path.find("@2x.") != std::string::npos) scale = 2;
    if (path.find("@3x.") != std::string::npos) scale = 3;
    return decode(data, scale);
}

foundation::Result<Image::Ptr> Image::fromSVG(std::string_view svg, Size size, double scale) {
    GError* err = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &err);
    if (!handle) {
        std::string msg = err ? err->message : "invalid SVG";
        if (err) g_error_free(err);
        return imageError(6, "SVG: " + msg);
    }
    // One missing side is enough to replace both by the drawing's own size. Drawings that give no
    // absolute size, such as those in percentages, become 24 x 24.
    if (size.width <= 0 || size.height <= 0) {
        double w = 0, h = 0;
        if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) || w <= 0 || h <= 0)
            w = h = 24;
        size = {w, h};
    }
    if (scale <= 0) scale = 1;
    // Rounding up keeps a fraction of a pixel from being cut: 25 points at scale 1.5 are 37.5 and
    // become 38. The check works on the doubles, ahead of the casts to int, which huge values
    // would overflow.
    if (auto tooLarge =
            checkPixelCount("SVG", std::ceil(size.width * scale), std::ceil(size.height * scale))) {
        g_object_unref(handle);
        return *tooLarge;
    }
    auto img = std::make_shared<Image>(int(std::ceil(size.width * scale)),
                                       int(std::ceil(size.height * scale)), scale);
    auto surface = surfaceFor(*img);
    CairoPtr cr(cairo_create(surface.get()));
    RsvgRectangle viewport{0, 0, img->width_ * 1.0, img->height_ * 1.0};
    bool ok = rsvg_handle_render_document(handle, cr.get(), &viewport, &err);
    // The context is released and the surface flushed so that all drawing has reached the image's
    // memory before anyone reads its pixels.
    cr.reset();
    cairo_surface_flush(surface.get());
    g_object_unref(handle);
    if (!ok) {
        std::string msg = err ? err->message : "cannot render";
        if (err) g_error_free(err);
        return imageError(6, "SVG: " + msg);
    }
    // A copy, as the view belongs to the caller. It is set only after a successful rendering.
    img->svg_ = std::string(svg);
    return img;
}

// The cache goes with the old folders, because a name, even one remembered as missing, may lead to
// another file in the new ones.
void Image::setResourceDirectories(std::vector<std::string> dirs) {
    std::lock_guard lock(gResourceMutex);
    resourceDirs() = std::move(dirs);
    namedImages().clear();
}

const std::vector<std::string>& Image::resourceDirectories() { return resourceDirs(); }

Image::Ptr Image::named(std::string_view name) {
    // The name becomes part of a path below, so separators and ".." are refused to keep the search
    // within the resource folders.
    if (name.empty() || name.find('/') != std::string_view::npos ||
        name.find("..") != std::string_view::npos)
        return nullptr;
    static const char* suffixes[] = {"@2x.png", ".png",  "@3x.png", ".jpg",
                                     ".jpeg",   ".webp", ".gif",    ".svg"};
    std::vector<std::string> dirs;
    {
        std::lock_guard lock(gResourceMutex);
        // This hands out the cached object itself, so callers asking for the same name share one
        // image. A remembered missing name returns null here without touching the disk, even if
        // its file has appeared since.
        if (const auto* known = namedImages().find(name)) return known->image;
        dirs = resourceDirs();
    }
    Ptr found;
    // Folders outrank suffixes: an .svg in the first folder wins over an @2x.png in the second. A
    // file that exists but cannot be decoded does not end the search; the next suffix is tried.
    for (const auto& dir : dirs) {
        for (const char* s : suffixes) {
            std::string path = dir + "/" + std::string(name) + s;
            std::error_code ec;
            if (!std::filesystem::is_regular_file(path, ec)) continue;
            if (auto r = fromFile(path)) {
                found = r.value();
                break;
            }
        }
        if (found) break;
    }
    std::lock_guard lock(gResourceMutex);
    // Files were read without the lock, so the folders may have been replaced meanwhile. The
    // result is then returned but not stored, as it would put an old folder's picture into the new
    // cache.
    if (resourceDirs() == dirs) namedImages().add(name, found);
    return found;
}

std::string Image::symbolPath(std::string_view symbol) {
    // Symbol names the screens use, mapped to the Adwaita symbolic icons.
    static const std::map<std::string, std::string, std::less<>> kSymbols = {
        {"ladybug", "categories/applications-engineering-symbolic.svg"},
        {"timer", "status/alarm-symbolic.svg"},
        {"powersleep", "status/night-light-symbolic.svg"},
        {"checkmark.circle", "emblems/emblem-ok-symbolic.svg"},
        {"checkmark", "actions/object-select-symbolic.svg"},
        {"checkmark.square", "ui/checkbox-checked-symbolic.svg"},
        {"circle.fill", "actions/media-record-symbolic.svg"},
        {"exclamationmark.triangle", "status/dialog-warning-symbolic.svg"},
        {"eraser", "actions/edit-clear-symbolic.svg"},
        {"chevron.right", "actions/go-next-symbolic.svg"},
        {"info.circle", "status/dialog-information-symbolic.svg"},
        {"eraser.line.dashed", "actions/edit-clear-all-symbolic.svg"},
        {"repeat", "status/media-playlist-repeat-symbolic.svg"},
        {"repeat.circle.fill", "status/media-playlist-repeat-symbolic.svg"},
        {"repeat.1", "status/media-playlist-repeat-song-symbolic.svg"},
        {"repeat.1.circle.fill", "status/media-playlist-repeat-song-symbolic.svg"},
        {"forward.fill", "actions/media-seek-forward-symbolic.svg"},
        {"location", "actions/find-location-symbolic.svg"},
        {"doc.on.doc", "actions/edit-copy-symbolic.svg"},
        {"safari", "legacy/web-browser-symbolic.svg"},
        {"envelope", "actions/mail-message-new-symbolic.svg"},
        {"tv", "devices/tv-symbolic.svg"},
        {"airplayvideo", "status/screen-shared-symbolic.svg"},
    };
    // Unknown symbols and icons that are not installed both give an empty path, which
    // systemImageNamed turns into null.
    auto it = kSymbols.find(symbol);
    if (it == kSymbols.end()) return {};
    for (const char* root : {"/usr/share/icons/Adwaita/scalable/"}) {
        std::string path = std::string(root) + it->second;
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
    return {};
}

Image::Ptr Image::systemImageNamed(std::string_view symbol) { return systemImageNamed(symbol, 24); }

Image::Ptr Image::systemImageNamed(std::string_view symbol, double pointSize) {
    std::string path = symbolPath(symbol);
    if (path.empty() || pointSize <= 0) return nullptr;
    bool ok = false;
    std::string svg = readFile(path, ok);
    if (!ok) return nullptr;
    constexpr std::string_view kCircled = ".circle.fill";
    // The name must be longer than the suffix. "repeat.circle.fill" gets the cut-out circle, while
    // "circle.fill", which lacks the leading dot, is drawn as a plain icon.
    bool circled = symbol.size() > kCircled.size() &&
                   symbol.substr(symbol.size() - kCircled.size()) == kCircled;
    Image::Ptr image;
    if (circled) {
        // The glyph at 55% of the circle, cut out of it.
        double inner = std::round(pointSize * 0.55);
        auto glyph = fromSVG(svg, {inner, inner}, 2);
        if (!glyph) return nullptr;
        ImageContext ctx({pointSize, pointSize}, 2);
        ctx.fillEllipse({0, 0, pointSize, pointSize}, Color::black());
        double o = (pointSize - inner) / 2;
        ctx.drawImage(*glyph.value(), {o, o, inner, inner}, BlendMode::DestinationOut, 1);
        image = ctx.image();
    } else {
        auto r = fromSVG(svg, {pointSize, pointSize}, 2);
        if (!r) return nullptr;
        image = r.value();
    }
    image->mode_ = ImageRenderingMode::AlwaysTemplate;
    return image;
}

// x and y are pixels, not points, and places outside the image are clear. Colour is divided by
// alpha to undo the premultiplying: red 100 at alpha 128 gives 100 / 128 = 0.78.
Color Image::pixelColor(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color::clear();
    std::uint32_t v = pixels_[std::size_t(y) * width_ + x];
    double a = (v >> 24) / 255.0;
    if (a == 0) return Color::clear();
    return Color(((v >> 16) & 255) / 255.0 / a, ((v >> 8) & 255) / 255.0 / a, (v & 255) / 255.0 / a,
                 a);
}

// The pixels are copied too, so an image shared through the cache keeps its own mode.
Image::Ptr Image::withRenderingMode(ImageRenderingMode mode) const {
    auto copy = std::make_shared<Image>(*this);
    copy->mode_ = mode;
    return copy;
}

// Vector images are drawn anew and stay sharp; the mode is set again because fromSVG does not know
// it. If that fails, the existing pixels are scaled. Sizes of 0 differ between the two: fromSVG
// takes the drawing's own size, scaledTo returns an empty image.
Image::Ptr Image::rendered(Size size, double scale) const {
    if (isVector()) {
        auto r = fromSVG(svg_, size, scale);
        if (r) {
            r.value()->mode_ = mode_;
            return r.value();
        }
    }
    return scaledTo(size, scale);
}

foundation::Result<std::vector<std::uint8_t>> Image::pngData() const {
    if (width_ == 0 || height_ == 0) return imageError(7, "PNG: empty image");
    // PNG stores straight alpha, so the premultiplied words must be converted first.
    std::vector<unsigned char> rgba = toRGBA(*this);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width_);
    image.height = png_uint_32(height_);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer the call only works out the size needed; the second call writes the data and
    // sets size to the bytes used, to which out is then cut.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
        return imageError(7, std::string("PNG: ") + image.message);
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr))
        return imageError(7, std::string("PNG: ") + image.message);
    out.resize(size);
    return out;
}

foundation::Result<std::vector<std::uint8_t>> Image::jpegData(double quality) const {
    if (width_ == 0 || height_ == 0) return imageError(8, "JPEG: empty image");
    jpeg_compress_struct cinfo;
    JpegErr err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    // JPEG has no alpha: flatten onto black like the platform (premultiplied RGB).
    std::vector<unsigned char> rgb(std::size_t(width_) * height_ * 3);
    for (std::size_t i = 0, n = pixels_.size(); i < n; ++i) {
        rgb[i * 3] = (pixels_[i] >> 16) & 255;
        rgb[i * 3 + 1] = (pixels_[i] >> 8) & 255;
        rgb[i * 3 + 2] = pixels_[i] & 255;
    }
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        free(mem);
        return imageError(8, std::string("JPEG: ") + err.message);
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &mem, &memSize);
    cinfo.image_width = JDIMENSION(width_);
    cinfo.image_height = JDIMENSION(height_);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Quality runs from 0 to 1: 0.8 becomes 80, and values outside are held between 1 and 100.
    jpeg_set_quality(&cinfo, std::clamp(int(std::lround(quality * 100)), 1, 100), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        unsigned char* row = rgb.data() + std::size_t(cinfo.next_scanline) * width_ * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // mem and memSize are final only after jpeg_finish_compress. The buffer is allocated by
    // libjpeg but belongs to this method, and destroying cinfo does not free it.
    std::vector<std::uint8_t> out(mem, mem + memSize);
    jpeg_destroy_compress(&cinfo);
    free(mem);
    return out;
}

Image::Ptr Image::scaledTo(Size size, double scale) const {
    // A scale that is not positive means the image's own. The result holds pixels without the SVG
    // source, so scaling it again works from these pixels.
    if (scale <= 0) scale = scale_;
    int w = std::max(0, int(std::lround(size.width * scale)));
    int h = std::max(0, int(std::lround(size.height * scale)));
    auto out = std::make_shared<Image>(w, h, scale);
    out->mode_ = mode_;
    if (w == 0 || h == 0 || width_ == 0 || height_ == 0) return out;
    auto dst = surfaceFor(*out);
    auto src = surfaceFor(*this);
    CairoPtr cr(cairo_create(dst.get()));
    // The factors come from the rounded pixel sizes, so the source covers the target exactly: 100
    // pixels drawn at 33.3 points and scale 2 give 67 pixels and a factor of 0.67. Width and
    // height are scaled apart, so proportions can change.
    cairo_scale(cr.get(), double(w) / width_, double(h) / height_);
    cairo_set_source_surface(cr.get(), src.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
    // Samples beyond the border repeat the edge pixels; otherwise the filter would mix in
    // transparency and leave faded edges.
    cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
    cairo_paint(cr.get());
    cr.reset();
    cairo_surface_flush(dst.get());
    return out;
}

// Only the source's alpha is used and its colours are dropped. A pixel of alpha 128 with a tint
// alpha of 0.5 gets alpha 64, and the tint is premultiplied by that. The result carries over
// neither the rendering mode nor the SVG source.
Image::Ptr Image::tinted(Color color) const {
    auto out = std::make_shared<Image>(width_, height_, scale_);
    unsigned r = unsigned(std::lround(std::clamp(color.r, 0.0, 1.0) * 255));
    unsigned g = unsigned(std::lround(std::clamp(color.g, 0.0, 1.0) * 255));
    unsigned b = unsigned(std::lround(std::clamp(color.b, 0.0, 1.0) * 255));
    double ca = std::clamp(color.a, 0.0, 1.0);
    for (std::size_t i = 0; i < pixels_.size(); ++i) {
        unsigned a = unsigned(std::lround((pixels_[i] >> 24) * ca));
        out->pixels_[i] = premultiply(r, g, b, a);
    }
    return out;
}

namespace {
// One box-blur pass over premultiplied ARGB along rows (horizontal) or columns. Integer
// sums; each channel is the window's mean rounded to nearest (a divisor of 2r+1, odd, never
// leaves a remainder of one half).
void boxBlur(const std::uint32_t* src, std::uint32_t* dst, int w, int h, int r, bool horizontal) {
    const int len = horizontal ? w : h, lines = horizontal ? h : w;
    const std::int64_t d = 2 * r + 1;
    const std::size_t step = horizontal ? 1 : std::size_t(w);
    for (int line = 0; line < lines; ++line) {
        const std::uint32_t* in =
            horizontal ? &src[std::size_t(line) * std::size_t(w)] : &src[std::size_t(line)];
        std::uint32_t* out =
            horizontal ? &dst[std::size_t(line) * std::size_t(w)] : &dst[std::size_t(line)];
        // Places outside the line take the value of its first or last pixel, so the window has
        // 2r+1 values even at the edges or when it is wider than the line.
        auto at = [&](int i) { return in[std::size_t(std::clamp(i, 0, len - 1)) * step]; };
        std::int64_t sum[4] = {0, 0, 0, 0};
        for (int i = -r; i <= r; ++i) {
            const std::uint32_t v = at(i);
            for (int c = 0; c < 4; ++c) sum[c] += (v >> (c * 8)) & 255;
        }
        for (int i = 0; i < len; ++i) {
            std::uint32_t value = 0;
            for (int c = 0; c < 4; ++c)
                value |= std::uint32_t(std::clamp<std::int64_t>((2 * sum[c] + d) / (2 * d), 0, 255))
                         << (c * 8);
            out[std::size_t(i) * step] = value;
            // Moving from i to i + 1 takes in i + r + 1 and lets go of i - r. With r = 1, the
            // window 0, 1, 2 around 1 becomes 1, 2, 3.
            const std::uint32_t add = at(i + r + 1), sub = at(i - r);
            for (int c = 0; c < 4; ++c)
                sum[c] +=
                    std::int64_t((add >> (c * 8)) & 255) - std::int64_t((sub >> (c * 8)) & 255);
        }
    }
}
}  // namespace

Image::Ptr Image::blurred(double radius) const {
    auto out = std::make_shared<Image>(*this);
    // With the SVG source kept, rendered() would draw the sharp original again and lose the blur.
    out->svg_.clear();
    double sigma = radius * scale_;
    if (sigma < 0.5 || width_ == 0 || height_ == 0) return out;
    // Three box blurs approximate a Gaussian of this deviation.
    int r = std::max(1, int(std::lround((std::sqrt(12 * sigma * sigma / 3 + 1) - 1) / 2)));
    std::vector<std::uint32_t> tmp(pixels_.size());
    for (int pass = 0; pass < 3; ++pass) {
        // Each pass goes through tmp and back, so the result ends in out's own memory and one
        // spare buffer is enough.
        boxBlur(out->pixels(), tmp.data(), width_, height_, r, true);
        boxBlur(tmp.data(), out->pixels(), width_, height_, r, false);
    }
    return out;
}

// Pixels weigh by their alpha: one opaque red and one clear pixel give pure red at alpha 0.5, not
// a darkened red. An image without pixels has no average, while a wholly transparent one gives a
// clear colour and avoids dividing by 0.
std::optional<Color> Image::averageColor() const {
    if (pixels_.empty()) return std::nullopt;
    double sum[4] = {0, 0, 0, 0};
    for (std::uint32_t v : pixels_) {
        sum[0] += (v >> 16) & 255, sum[1] += (v >> 8) & 255, sum[2] += v & 255;
        sum[3] += v >> 24;
    }
    double n = double(pixels_.size()) * 255;
    // The average of premultiplied pixels, read back as premultiplied components.
    double a = sum[3] / n;
    if (a == 0) return Color(0, 0, 0, 0);
    return Color(sum[0] / n / a, sum[1] / n / a, sum[2] / n / a, a);
}

}  // namespace ui
