/*
 * Checks the image helpers: scaling, shrinking of downloaded data, insets, recolouring, colour
 * picking, the choice of logo and the equalizer frames. Most input is drawn in memory, and png,
 * pngClaiming and decodedPixels turn it into encoded data and back. The logo and equalizer tests
 * read real files instead, through resource directories set for the whole process. They put these
 * settings back at their end, so that later tests start from the defaults.
 */
#include <gtest/gtest.h>

#include "foundation/Locale.h"
#include "toolkit/NSDataRadio.h"
#include "toolkit/UIImageRadio.h"
#include "toolkit/UIImageViewRadio.h"
#include "ui/Image.h"
#include "ui/ImageContext.h"

namespace tunora {
namespace {

// Draws at scale 1, so the given size is the pixel size. A failed encoding is recorded with
// EXPECT, because ASSERT cannot be used in a function that returns a value; the caller then gets
// an empty vector.
std::vector<std::uint8_t> png(double width, double height) {
    ui::ImageContext context({width, height}, 1, true);
    context.fillRect({{0, 0}, {width, height}}, ui::Color{1, 0, 0, 1});
    auto data = context.image()->pngData();
    EXPECT_TRUE(data.ok());
    return data.ok() ? data.value() : std::vector<std::uint8_t>{};
}

// The CRC-32 that PNG chunks carry, worked out bit by bit without a table. The register starts
// with all bits set and is inverted at the end; for no bytes at all the result is 0.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

// A small real PNG whose header claims another size (the CRC made to match), as a hostile
// or broken server could send.
std::vector<std::uint8_t> pngClaiming(std::uint32_t width, std::uint32_t height) {
    auto data = png(4, 4);
    // Writes the highest byte first, as PNG requires: 60000 is 0xEA60 and becomes 00 00 EA 60.
    auto put = [&](std::size_t at, std::uint32_t v) {
        data[at] = v >> 24, data[at + 1] = v >> 16 & 255, data[at + 2] = v >> 8 & 255,
        data[at + 3] = v & 255;
    };
    // Signature (8), length (4), "IHDR" (4), width and height, 5 more bytes, CRC.
    put(16, width);
    put(20, height);
    // Must come after both sizes are written. The sum covers the 4 type bytes and 13 header bytes
    // from offset 12, and is stored right behind them at 12 + 17 = 29.
    put(29, crc32(data.data() + 12, 17));
    return data;
}

// A failed decode is recorded and gives an empty size.
ui::Size decodedPixels(const std::vector<std::uint8_t>& data) {
    auto image = ui::Image::decode(data);
    EXPECT_TRUE(image.ok());
    return image.ok() ? ui::Size{double(image.value()->pixelWidth()),
                                 double(image.value()->pixelHeight())}
                      : ui::Size{};
}

// The length applies to the longer side and the other follows in proportion: 301 by 200 at 300
// gives a height of 200 * 300 / 301, about 199.3. The tolerance of 0.5 leaves room for whole
// pixels. Small images are enlarged here, as 20 by 10 at 40 shows.
TEST(ImageHelpers, LongerSideBecomesTheLength) {
    const struct {
        double w, h, length, outW, outH;
    } cases[] = {
        {200, 100, 50, 50, 25},  {100, 200, 50, 25, 50},  {300, 300, 100, 100, 100},
        {20, 10, 40, 40, 20},    {301, 200, 300, 300, 200 * 300 / 301.0},
    };
    for (const auto& c : cases) {
        ui::Image source(static_cast<int>(c.w), static_cast<int>(c.h));
        auto scaled = UIImageRadio::imageForLength(source, c.length, 2);
        ASSERT_TRUE(scaled);
        EXPECT_NEAR(scaled->size().width, c.outW, 0.5) << c.w << "x" << c.h;
        EXPECT_NEAR(scaled->size().height, c.outH, 0.5) << c.w << "x" << c.h;
        EXPECT_EQ(scaled->scale(), 2);
    }
    // With a side of zero there is no proportion to keep, so no image comes back.
    EXPECT_FALSE(UIImageRadio::imageForLength(ui::Image(0, 10), 50));
}

// A longer side equal to the limit passes unchanged. Above it, the shorter side is rounded: 500 *
// 175 / 1000 = 87.5 becomes 88. It does not fall below one pixel: 10 * 100 / 4000 = 0.25 becomes
// 1.
TEST(ImageHelpers, DownloadedDataIsReducedInPixelsAndNeverEnlarged) {
    const struct {
        double w, h, max;
        double outW, outH;  // 0: the data passes through unchanged
    } cases[] = {
        {300, 300, 300, 0, 0},   {299, 120, 300, 0, 0},     {301, 200, 300, 300, 199},
        {200, 301, 300, 199, 300}, {1000, 500, 175, 175, 88}, {4000, 10, 100, 100, 1},
    };
    for (const auto& c : cases) {
        const auto data = png(c.w, c.h);
        const auto out = NSDataRadio::imageDataMaxLength(data, c.max, "http://127.0.0.1/l.png", "x");
        if (c.outW == 0) {
            EXPECT_EQ(out, data) << c.w << "x" << c.h;
            continue;
        }
        ASSERT_NE(out, data) << c.w << "x" << c.h;
        EXPECT_EQ(decodedPixels(out), (ui::Size{c.outW, c.outH})) << c.w << "x" << c.h;
    }
    // Bytes that cannot be decoded come back as they went in.
    const std::vector<std::uint8_t> notAnImage{'n', 'o', 'p', 'e'};
    EXPECT_EQ(NSDataRadio::imageDataMaxLength(notAnImage, 10, "", ""), notAnImage);
}

TEST(ImageHelpers, HugeClaimedSizesAreRefusedBeforeDecoding) {
    const auto hostile = pngClaiming(60000, 60000);
    auto decoded = ui::Image::decode(hostile);
    // The error code matters as much as the failure: the file holds data for just 4 by 4 pixels,
    // so it would fail later on anyway.
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().code, ui::Image::kTooManyPixels);
    // The store keeps such data as it came, like any data that is no image.
    EXPECT_EQ(NSDataRadio::imageDataMaxLength(hostile, 300, "http://127.0.0.1/big.png", "big"),
              hostile);
    // A size just inside the bound is still read (and here fails only for lack of data).
    auto inside = ui::Image::decode(pngClaiming(4000, 3000));
    ASSERT_FALSE(inside.ok());
    EXPECT_NE(inside.error().code, ui::Image::kTooManyPixels);
}

TEST(ImageHelpers, InsetsAndCentring) {
    ui::ImageContext context({100, 100}, 1, false);
    context.fillRect({0, 0, 100, 100}, ui::Color(0, 0, 1, 1));
    auto blue = context.image();

    // Here the insets run left, top, right, bottom: 100 + 10 + 30 = 140 wide and 100 + 20 + 40 =
    // 160 high.
    auto padded = UIImageRadio::imageWithInsets({10, 20, 30, 40}, *blue);
    EXPECT_EQ(padded->size(), (ui::Size{140, 160}));
    // Pixel positions are multiplied by the result's own scale, which need not be 1.
    const double s = padded->scale();
    EXPECT_EQ(padded->pixelColor(int(9 * s), int(50 * s)).a, 0);
    EXPECT_EQ(padded->pixelColor(int(11 * s), int(21 * s)).b, 1);

    // This helper reads its insets in another order, top, left, bottom, right: 100 + 2 + 4 = 106
    // wide and 100 + 1 + 3 = 104 high. The rendering mode must survive the redraw.
    auto with = UIImageRadio::with(*blue->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate),
                                   {1, 2, 3, 4});
    EXPECT_EQ(with->size(), (ui::Size{106, 104}));
    EXPECT_EQ(with->renderingMode(), ui::ImageRenderingMode::AlwaysTemplate);

    // Opaque parts take the new colour and the clear border stays clear.
    auto silhouette = UIImageRadio::imageWithColor(*padded, ui::Color(0, 1, 0, 1));
    EXPECT_EQ(silhouette->scale(), 1);
    EXPECT_EQ(silhouette->pixelColor(50, 50), ui::Color(0, 1, 0, 1));
    EXPECT_EQ(silhouette->pixelColor(2, 2).a, 0);

    // A width of zero still gives an image object, one without pixels.
    auto solid = UIImageRadio::generateWithColor(ui::Color(1, 0, 0, 1), {0, 10});
    EXPECT_EQ(solid->pixelWidth(), 0);
}

TEST(ImageHelpers, DominantAndAverageColours) {
    ui::ImageContext context({40, 40}, 1, false);
    context.fillRect({0, 0, 40, 40}, ui::Color::rgb255(67, 198, 30));
    // The red patch covers 100 of 1600 pixels, one sixteenth. It must not win as the dominant
    // colour, yet it shifts the average red to (15 * 67 + 220) / 16, about 76.6.
    context.fillRect({0, 0, 10, 10}, ui::Color::rgb255(220, 5, 45));
    auto image = context.image();
    const ui::Color dominant = UIImageRadio::domColor(*image);
    EXPECT_NEAR(dominant.g, 198 / 255.0, 0.05);
    EXPECT_NEAR(dominant.r, 67 / 255.0, 0.05);
    ASSERT_GE(UIImageRadio::domColors(*image).size(), 2u);
    auto average = UIImageRadio::averageColor(*image);
    ASSERT_TRUE(average);
    EXPECT_NEAR(average->r, (15 * 67 + 220) / 16.0 / 255, 0.02);

    const ui::Image clear(20, 20);
    // A fully transparent image has no colour to pick, so the answer is clear.
    EXPECT_EQ(UIImageRadio::domColor(clear), ui::Color::clear());
    EXPECT_EQ(UIImageRadio::vibColor(clear), ui::Color::clear());
}

// Language and region both count. Swedish in Finland gets the Swedish logo, and German gets the
// Austrian one in Austria, but Dutch with an Austrian locale gets the international one.
TEST(ImageHelpers, LogoEditionByLanguageAndRegion) {
    const struct {
        const char* language;
        const char* locale;
        const char* asset;
    } cases[] = {
        {"de-AT", "de_AT", "logo_tunora_at"}, {"de-CH", "de_CH", "logo_tunora_de"},
        {"sv-FI", "fi_FI", "logo_tunora_se"}, {"da", "da_DK", "logo_tunora_dk"},
        {"en-GB", "en_GB", "logo_tunora"},    {"pt-BR", "pt_BR", "logo_tunora_pt"},
        {"nl", "de_AT", "logo_tunora"},
    };
    for (const auto& c : cases) {
        foundation::Locale::setPreferredLanguagesForTesting(std::vector<std::string>{c.language});
        foundation::Locale::setCurrentForTesting(foundation::Locale(c.locale));
        EXPECT_EQ(UIImageRadio::localizedLogoName(), c.asset) << c.language << " " << c.locale;
    }
    // A missing edition asset falls back to the international logo.
    ui::Image::setResourceDirectories({std::string(TEST_FIXTURES_DIR) + "/logos"});
    foundation::Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"fr"});
    auto logo = UIImageRadio::localizedLogo();
    ASSERT_TRUE(logo);
    // The two fixture logos differ in size, which tells which file was loaded.
    EXPECT_EQ(logo->size(), (ui::Size{16, 8}));
    foundation::Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"de"});
    // The table's last row left de_AT as the locale, so the region is set along with the language.
    foundation::Locale::setCurrentForTesting(foundation::Locale("de_DE"));
    EXPECT_EQ(UIImageRadio::localizedLogo()->size(), (ui::Size{8, 8}));
    ui::Image::setResourceDirectories({});
    foundation::Locale::setPreferredLanguagesForTesting(std::nullopt);
    foundation::Locale::setCurrentForTesting(std::nullopt);
}

TEST(ImageHelpers, EqualizerFramesLoadOnce) {
    ui::Image::setResourceDirectories({std::string(TEST_FIXTURES_DIR) + "/../../../resources/images"});
    const auto& frames = UIImageViewRadio::equalizerImages();
    EXPECT_EQ(frames.size(), 8u);
    // Comparing addresses shows that both calls hand out one shared vector; equal contents would
    // not prove that.
    EXPECT_EQ(&frames, &UIImageViewRadio::equalizerImages());
    ui::Image::setResourceDirectories({});
}

}  // namespace
}  // namespace tunora
