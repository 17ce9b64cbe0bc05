// Images come from outside servers: a file that is cut off, damaged or made to harm must end
// as an error the caller can replace with its placeholder, logged, and never take more
// memory than the image bound allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "ui/AnimationView.h"
#include "ui/Image.h"

using namespace ui;

namespace {

std::string fixtureBytes(const std::string& name) {
    std::ifstream in(std::string(TEST_FIXTURES_DIR) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void put16(std::string& out, int v) {
    out += char(v & 255);
    out += char((v >> 8) & 255);
}

void putBE32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 255);
}

// A GIF of one frame, written by hand so that the frame may be placed and sized anyhow and
// its data cut off after some stored rows. Pixels are coded as plain LZW literals (a clear
// code every 250 of them keeps the code width at 9 bits).
struct GifSpec {
    int screenWidth = 4, screenHeight = 4;
    int left = 0, top = 0, width = 4, height = 4;
    bool interlaced = false;
    int transparentIndex = -1;                 // a graphic control extension when >= 0
    std::size_t storedRows = std::size_t(-1);  // rows written before the file just ends
    std::function<int(int x, int y)> pixel = [](int, int) { return 1; };
};

// Palette: 0 black, 1 red, 2 green, 3 blue.
constexpr std::uint32_t kGifColours[] = {0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};

std::string gifFile(const GifSpec& spec) {
    std::string out = "GIF89a";
    put16(out, spec.screenWidth);
    put16(out, spec.screenHeight);
    out += char(0x81);  // global colour table of 4 entries
    out += '\0';
    out += '\0';
    for (std::uint32_t c : kGifColours) {
        out += char((c >> 16) & 255);
        out += char((c >> 8) & 255);
        out += char(c & 255);
    }
    if (spec.transparentIndex >= 0) {
        out += "\x21\xF9\x04\x01";
        out += std::string(2, '\0');
        out += char(spec.transparentIndex);
        out += '\0';
    }
    out += ',';
    put16(out, spec.left);
    put16(out, spec.top);
    put16(out, spec.width);
    put16(out, spec.height);
    out += char(spec.interlaced ? 0x40 : 0);
    out += char(8);  // LZW minimum code size
    std::string packed;
    std::uint32_t bits = 0;
    int count = 0;
    auto code = [&](int c) {
        bits |= std::uint32_t(c) << count;
        count += 9;
        while (count >= 8) {
            packed += char(bits & 255);
            bits >>= 8;
            count -= 8;
        }
    };
    std::vector<int> rows;
    if (spec.interlaced) {
        for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int y = start; y < spec.height; y += step) rows.push_back(y);
    } else {
        for (int y = 0; y < spec.height; ++y) rows.push_back(y);
    }
    const bool complete = spec.storedRows >= rows.size();
    rows.resize(std::min(rows.size(), spec.storedRows));
    int sinceClear = 0;
    code(256);
    for (int y : rows)
        for (int x = 0; x < spec.width; ++x) {
            if (sinceClear == 250) {
                code(256);
                sinceClear = 0;
            }
            code(spec.pixel(x, y));
            ++sinceClear;
        }
    if (complete) code(257);
    if (count > 0) packed += char(bits & 255);
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
        out += char(n);
        out += packed.substr(at, n);
    }
    if (complete) out += std::string("\0;", 2);
    return out;
}

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

std::string pngChunk(const std::string& type, const std::string& body) {
    std::string out;
    putBE32(out, std::uint32_t(body.size()));
    out += type + body;
    putBE32(out, crc32(type + body));
    return out;
}

// A PNG signature and header claiming the size (colour type 6, 8 bits), then a little data.
std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
    std::string ihdr;
    putBE32(ihdr, width);
    putBE32(ihdr, height);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
           pngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
}

// A baseline JPEG's start of frame claiming the size, and a scan header.
std::string jpegClaiming(int width, int height) {
    std::string out("\xFF\xD8", 2);
    out += std::string("\xFF\xC0\x00\x11\x08", 5);
    out += char(height >> 8), out += char(height & 255);
    out += char(width >> 8), out += char(width & 255);
    out += std::string("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10);
    out += std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 14);
    out += std::string(16, '\0');
    return out;
}

// A lossless WebP header claiming the size (at most 16384 a side).
std::string webpClaiming(int width, int height) {
    std::string vp8l("\x2F", 1);
    const std::uint32_t bits = std::uint32_t(width - 1) | (std::uint32_t(height - 1) << 14);
    for (int i = 0; i < 4; ++i) vp8l += char((bits >> (8 * i)) & 255);
    vp8l += std::string(11, '\0');
    std::string chunk = "VP8L";
    put16(chunk, int(vp8l.size()));
    chunk += std::string(2, '\0') + vp8l;
    std::string out = "RIFF";
    put16(out, int(chunk.size() + 4));
    out += std::string(2, '\0') + "WEBP" + chunk;
    return out;
}

struct LogLines {
    LogLines() {
        foundation::log::setSink([this](foundation::LogLevel, std::string_view subsystem,
                                        std::string_view category, std::string_view message) {
            if (subsystem == "ui" && category == "Image") lines.emplace_back(message);
        });
    }
    ~LogLines() { foundation::log::setSink({}); }
    std::vector<std::string> lines;
};

}  // namespace

TEST(ImageDecodeFaults, MalformedFilesOfEachFormatAreErrors) {
    const std::string png = fixtureBytes("red_blue.png");
    const std::string jpeg = fixtureBytes("red_blue.jpg");
    const std::string webp = fixtureBytes("red_blue.webp");
    const std::string gif = fixtureBytes("red_blue.gif");
    // The intact files decode to their 8 x 6 picture: each case below fails only by its damage.
    for (const std::string* intact : {&png, &jpeg, &webp, &gif}) {
        auto image = Image::decode(*intact);
        ASSERT_TRUE(image.ok()) << image.error().message;
        ASSERT_EQ((*image)->pixelWidth(), 8);
        ASSERT_EQ((*image)->pixelHeight(), 6);
    }
    std::string badCrc = png;
    badCrc[29] = char(badCrc[29] ^ 0x55);
    std::string badFilter = png;  // the compression method of the header, then its CRC
    badFilter[26] = 7;
    badFilter.replace(29, 4, [&] {
        std::string crc;
        putBE32(crc, crc32(badFilter.substr(12, 17)));
        return crc;
    }());
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        // The file that crashed the program: a frame of no size, whose failure giflib
        // leaves without an error text.
        {"GIF87a, frame of 0 x 0", std::string("GIF87a\x01\x00\x01\x00\x00\x00\x00"
                                               ",\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                                               "\x02\x02\x4c\x01",
                                               27)},
        {"GIF, signature only", "GIF89a"},
        {"GIF, screen only", gif.substr(0, 13)},
        {"GIF, no frame", gif.substr(0, 25) + ";"},
        {"GIF, unknown record", gif.substr(0, 25) + "x"},
        {"GIF, frame without a colour map",
         std::string("GIF89a\x04\x00\x04\x00\x00\x00\x00,\x00\x00\x00\x00\x04\x00\x04\x00\x00"
                     "\x02\x02\x44\x01\x00;",
                     29)},
        {"GIF, LZW code size 12", gif.substr(0, 35) + std::string("\x0c\x02\x44\x01\x00;", 6)},
        {"GIF, frame cut off", gif.substr(0, gif.size() - 8)},
        {"GIF, frame of 65535 x 65535 in a pixel", gifFile({.screenWidth = 1,
                                                            .screenHeight = 1,
                                                            .width = 65535,
                                                            .height = 65535,
                                                            .storedRows = 0})},
        {"PNG, signature only", png.substr(0, 8)},
        {"PNG, header cut off", png.substr(0, 20)},
        {"PNG, header CRC wrong", badCrc},
        {"PNG, unknown compression method", badFilter},
        {"PNG, data cut off", png.substr(0, png.size() - 20)},
        {"PNG, zero width", pngClaiming(0, 4)},
        {"JPEG, start marker only", jpeg.substr(0, 3)},
        {"JPEG, tables cut off", jpeg.substr(0, 100)},
        {"JPEG, scan cut off", jpeg.substr(0, jpeg.size() - 40)},
        {"JPEG, zero height", jpegClaiming(8, 0)},
        {"JPEG, no tables", jpegClaiming(8, 8)},
        {"WebP, container only", std::string("RIFF\x04\x00\x00\x00WEBP", 12)},
        {"WebP, cut off", webp.substr(0, webp.size() - 10)},
        {"WebP, unknown chunk", std::string("RIFF\x0c\x00\x00\x00WEBPXXXX\x00\x00\x00\x00", 20)},
        {"WebP, lossless header without data", webpClaiming(8, 8)},
        {"SVG, unclosed", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect"},
        {"SVG, not XML", "<svg <<< >>>"},
        {"SVG, cut off declaration", "<?xml version=\"1.0\"?><svg"},
        {"empty", ""},
        {"unknown", "hello, world"},
    };
    foundation::log::setStderrEnabled(false);
    for (const auto& c : cases) {
        auto decoded = Image::decode(c.bytes);
        ASSERT_FALSE(decoded.ok()) << c.name;
        EXPECT_FALSE(decoded.error().message.empty()) << c.name;
    }
    foundation::log::setStderrEnabled(true);
}

// A list redraws the same stored logo again and again: each bad content is logged once.
TEST(ImageDecodeFaults, AFailureIsLoggedOncePerContent) {
    LogLines log;
    // Contents no other test decodes (a failure already logged is not logged again).
    const std::string marker = "\x01ImageDecodeFaults.AFailureIsLoggedOncePerContent";
    std::vector<std::string> bad;
    for (const char* name : {"red_blue.png", "red_blue.jpg", "red_blue.webp", "red_blue.gif"})
        bad.push_back(fixtureBytes(name).substr(0, 20) + marker);
    bad.push_back("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect" + marker);
    bad.push_back(marker);
    for (const auto& bytes : bad) {
        log.lines.clear();
        auto decoded = Image::decode(bytes);
        ASSERT_FALSE(decoded.ok()) << bytes;
        ASSERT_EQ(log.lines.size(), 1u) << bytes;
        EXPECT_NE(log.lines[0].find(decoded.error().message), std::string::npos) << log.lines[0];
        EXPECT_FALSE(Image::decode(bytes).ok());
        EXPECT_EQ(log.lines.size(), 1u) << bytes;
    }
}

// Every prefix of a valid file of each format, and the file with any one byte inverted,
// gives an error or an image no larger than the bound: never a crash.
TEST(ImageDecodeFaults, EveryCutAndFlippedByteEndsInAnErrorOrAnImage) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : {"red_blue.png", "red_blue.jpg", "red_blue.webp", "red_blue.gif"})
        files.emplace_back(name, fixtureBytes(name));
    files.emplace_back("svg",
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"6\">"
                       "<rect width=\"4\" height=\"6\" fill=\"red\"/></svg>");
    files.emplace_back("interlaced gif", gifFile({.height = 9, .interlaced = true}));
    foundation::log::setStderrEnabled(false);
    for (const auto& [name, bytes] : files) {
        ASSERT_TRUE(Image::decode(bytes).ok()) << name;
        std::vector<std::string> variants;
        for (std::size_t n = 0; n < bytes.size(); ++n) variants.push_back(bytes.substr(0, n));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            std::string flipped = bytes;
            flipped[i] = char(~flipped[i]);
            variants.push_back(flipped);
        }
        for (std::size_t v = 0; v < variants.size(); ++v) {
            auto decoded = Image::decode(variants[v]);
            if (decoded.ok()) {
                const Image& image = *decoded.value();
                EXPECT_LE(double(image.pixelWidth()) * image.pixelHeight(),
                          double(Image::kMaxPixelCount))
                    << name << " variant " << v;
            } else {
                EXPECT_FALSE(decoded.error().message.empty()) << name << " variant " << v;
            }
        }
    }
    foundation::log::setStderrEnabled(true);
}

// A header may claim any size for a few bytes: past the bound it is refused before the
// pixels are taken.
TEST(ImageDecodeFaults, HugeClaimedSizesAreRefusedBeforeDecoding) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"GIF screen of 65535 x 65535",
         gifFile({.screenWidth = 65535, .screenHeight = 65535, .storedRows = 0})},
        // Interlaced, the screen's last row is stored after half the frame's rows.
        {"GIF frame of 65535 x 65535 interlaced", gifFile({.screenWidth = 100,
                                                           .screenHeight = 100,
                                                           .width = 65535,
                                                           .height = 65535,
                                                           .interlaced = true,
                                                           .storedRows = 0})},
        {"GIF frame of 65535 x 700 under a screen of 10 x 700", gifFile({.screenWidth = 10,
                                                                         .screenHeight = 700,
                                                                         .width = 65535,
                                                                         .height = 700,
                                                                         .storedRows = 0})},
        {"PNG of 100000 x 100000", pngClaiming(100000, 100000)},
        {"PNG of 6400 x 6400, just past the bound", pngClaiming(6400, 6400)},
        {"JPEG of 65500 x 65500", jpegClaiming(65500, 65500)},
        {"WebP of 16384 x 16384", webpClaiming(16384, 16384)},
        {"SVG of 100000 x 100000",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\" height=\"100000\"/>"},
    };
    foundation::log::setStderrEnabled(false);
    for (const auto& c : cases) {
        auto decoded = Image::decode(c.bytes);
        ASSERT_FALSE(decoded.ok()) << c.name;
        EXPECT_EQ(decoded.error().code, Image::kTooManyPixels)
            << c.name << ": " << decoded.error().message;
    }
    foundation::log::setStderrEnabled(true);
    // Sizes within the bound are read (and fail here only for want of data).
    auto inside = Image::decode(webpClaiming(6000, 6000));
    ASSERT_FALSE(inside.ok());
    EXPECT_NE(inside.error().code, Image::kTooManyPixels);
}

// The image of a GIF is its screen: a frame larger than the screen, or beside it, is cut to
// it, and only the stored rows that reach the screen are decoded.
TEST(ImageDecodeFaults, AGifFrameIsCutToItsScreen) {
    const auto colourAt = [](int x, int y) { return 1 + (x + 2 * y) % 3; };
    const struct {
        const char* name;
        GifSpec spec;
    } cases[] = {
        {"frame as large as the screen", {.pixel = colourAt}},
        {"frame larger than the screen", {.width = 9, .height = 7, .pixel = colourAt}},
        {"frame beyond the right and bottom",
         {.left = 2, .top = 3, .width = 5, .height = 5, .pixel = colourAt}},
        {"frame beside the screen", {.left = 4, .top = 0, .pixel = colourAt}},
        {"frame below the screen", {.left = 0, .top = 9, .pixel = colourAt}},
        {"interlaced frame taller than the screen",
         {.width = 4, .height = 11, .interlaced = true, .pixel = colourAt}},
        {"transparent colour", {.transparentIndex = 2, .pixel = colourAt}},
        // 1.6 billion pixels claimed; only the four rows on the screen are stored, and read.
        {"frame of 40000 x 40000 with the screen's rows only",
         {.width = 40000, .height = 40000, .storedRows = 4, .pixel = colourAt}},
    };
    for (const auto& c : cases) {
        auto decoded = Image::decode(gifFile(c.spec));
        ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.error().message;
        const Image& image = *decoded.value();
        ASSERT_EQ(image.pixelWidth(), c.spec.screenWidth) << c.name;
        ASSERT_EQ(image.pixelHeight(), c.spec.screenHeight) << c.name;
        for (int y = 0; y < image.pixelHeight(); ++y)
            for (int x = 0; x < image.pixelWidth(); ++x) {
                const int fx = x - c.spec.left, fy = y - c.spec.top;
                std::uint32_t expected = 0;
                if (fx >= 0 && fy >= 0 && fx < c.spec.width && fy < c.spec.height) {
                    const int index = c.spec.pixel(fx, fy);
                    if (index != c.spec.transparentIndex) expected = kGifColours[index];
                }
                EXPECT_EQ(image.pixels()[y * image.pixelWidth() + x], expected)
                    << c.name << " at " << x << "," << y;
            }
    }
}

// Animations are read from the program's own resources, but a damaged one is still only a
// view without an animation, and a logged failure.
TEST(ImageDecodeFaults, ACutOffAnimationIsNoAnimation) {
    const std::string json = fixtureBytes("box.json");
    ASSERT_FALSE(json.empty());
    AnimationView view;
    ASSERT_TRUE(view.loadJSON(json, "box-whole"));
    std::vector<std::string> logged;
    foundation::log::setSink([&](foundation::LogLevel, std::string_view subsystem,
                                 std::string_view category, std::string_view message) {
        if (subsystem == "ui" && category == "Animation") logged.emplace_back(message);
    });
    for (std::size_t n = 0; n < json.size(); n += 7) {
        AnimationView cut;
        const std::string key = "box-cut-" + std::to_string(n);
        logged.clear();
        if (cut.loadJSON(json.substr(0, n), key)) {
            EXPECT_GE(cut.endFrame(), cut.startFrame()) << n;
        } else {
            EXPECT_FALSE(cut.hasAnimation()) << n;
            ASSERT_EQ(logged.size(), 1u) << n;
            EXPECT_NE(logged[0].find(key), std::string::npos) << logged[0];
        }
    }
    foundation::log::setSink({});
}
