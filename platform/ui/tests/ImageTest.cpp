/*
 * Checks that pictures decode, encode, draw and recolour as expected, that files are found by
 * name, and that decoded pictures are shared through a cache. The tests draw small pictures or
 * read fixtures, then compare pixels within a tolerance or compare pointers to tell a shared image
 * from a fresh one. The resource folders and the cache are state shared by the whole process. So
 * the tests that set folders replace them again at their end, and the cache tests measure growth
 * and use pictures of their own size or colour.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui/Image.h"
#include "ui/ImageCache.h"
#include "ui/ImageContext.h"
#include "ui/ImagePalette.h"

using namespace ui;

namespace {

std::string imageFixture(const std::string& name) {
    return std::string(TEST_FIXTURES_DIR) + "/" + name;
}

// The tolerance is absolute, for each channel on a scale of 0 to 1, so 0.01 allows between two and
// three steps of an 8-bit channel.
void expectColor(Color c, Color expected, double tol, const std::string& what) {
    EXPECT_NEAR(c.r, expected.r, tol) << what;
    EXPECT_NEAR(c.g, expected.g, tol) << what;
    EXPECT_NEAR(c.b, expected.b, tol) << what;
    EXPECT_NEAR(c.a, expected.a, tol) << what;
}

// At scale 1 a point is a pixel, so the picture has exactly w x h pixels and callers can work out
// its bytes as w * h * 4.
Image::Ptr solid(int w, int h, Color c) {
    ImageContext ctx({double(w), double(h)}, 1);
    ctx.fillRect({0, 0, double(w), double(h)}, c);
    return ctx.image();
}

}  // namespace

TEST(Image, DecodesEachFormat) {
    for (const char* name : {"red_blue.png", "red_blue.jpg", "red_blue.webp", "red_blue.gif"}) {
        auto r = Image::fromFile(imageFixture(name));
        ASSERT_TRUE(r.ok()) << name << ": " << r.error().message;
        const Image& img = *r.value();
        EXPECT_EQ(img.pixelWidth(), 8) << name;
        EXPECT_EQ(img.pixelHeight(), 6) << name;
        // JPEG is lossy and may shift a flat colour, so it gets 0.08 (about 20 steps of 255) where
        // the other formats get 0.01.
        double tol = std::string(name).find(".jpg") != std::string::npos ? 0.08 : 0.01;
        expectColor(img.pixelColor(1, 3), Color(1, 0, 0), tol, name);
        expectColor(img.pixelColor(6, 3), Color(0, 0, 1), tol, name);
    }
    // The PNG's corner pixel is half transparent and stays red after premultiplying.
    auto png = Image::fromFile(imageFixture("red_blue.png")).value();
    EXPECT_NEAR(png->pixelColor(0, 0).a, 128 / 255.0, 0.01);
    // The colour is read with its alpha divided out: the premultiplied red would read about 0.5
    // here.
    EXPECT_NEAR(png->pixelColor(0, 0).r, 1.0, 0.01);
}

TEST(Image, CorruptOrUnknownDataIsAnErrorNotACrash) {
    for (const char* name :
         {"truncated.png", "truncated.jpg", "truncated.webp", "truncated.gif", "garbage.png"}) {
        auto r = Image::fromFile(imageFixture(name));
        EXPECT_FALSE(r.ok()) << name;
        // EXPECT_FALSE lets the test go on after a failure, so the error is read only when there
        // is one.
        if (!r.ok()) {
            EXPECT_FALSE(r.error().message.empty()) << name;
        }
    }
    EXPECT_FALSE(Image::decode(std::string_view()).ok());
    EXPECT_FALSE(Image::fromFile(imageFixture("missing.png")).ok());
    EXPECT_FALSE(Image::fromSVG("<svg><unclosed").ok());
}

TEST(Image, EncodesPNGAndJPEGThatDecodeBack) {
    auto img = Image::fromFile(imageFixture("red_blue.png")).value();
    auto png = img->pngData();
    ASSERT_TRUE(png.ok());
    auto back = Image::decode(png.value()).value();
    // PNG is lossless, so whole pixel words must match, the half transparent corner included. Rows
    // follow each other without padding, hence the index y * 8 + x.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(back->pixels()[y * 8 + x], img->pixels()[y * 8 + x]);
    auto jpeg = solid(16, 16, Color(0, 1, 0))->jpegData(0.9);
    ASSERT_TRUE(jpeg.ok());
    auto decoded = Image::decode(jpeg.value()).value();
    // JPEG does not give the exact colour back, so one pixel in the middle is compared within a
    // tolerance instead of every word.
    expectColor(decoded->pixelColor(8, 8), Color(0, 1, 0), 0.03, "jpeg");
    // A picture without pixels cannot be encoded, and that comes back as an error.
    EXPECT_FALSE(Image(0, 0).pngData().ok());
}

TEST(Image, ScalingTintingAndColours) {
    auto img = Image::fromFile(imageFixture("red_blue.png")).value();
    // The size is in points and the 2 is the scale: 16 x 12 points become 32 x 24 pixels, while
    // size() still answers in points.
    auto big = img->scaledTo({16, 12}, 2);
    EXPECT_EQ(big->pixelWidth(), 32);
    EXPECT_EQ(big->pixelHeight(), 24);
    EXPECT_EQ(big->size(), (Size{16, 12}));
    // Eight source columns became 32, so column 4 comes from source column 1 and column 28 from
    // source column 7, both clear of the middle where scaling may mix the colours.
    expectColor(big->pixelColor(4, 12), Color(1, 0, 0), 0.02, "scaled left");
    expectColor(big->pixelColor(28, 12), Color(0, 0, 1), 0.02, "scaled right");
    auto tinted = img->tinted(Color(0, 1, 0));
    // This pixel was blue: the tint replaces the colour and takes just the alpha from the source.
    expectColor(tinted->pixelColor(6, 3), Color(0, 1, 0), 0.01, "tint");
    EXPECT_NEAR(tinted->pixelColor(0, 0).a, 128 / 255.0, 0.01);  // coverage kept
    auto avg = solid(4, 4, Color(0.2, 0.4, 0.6))->averageColor();
    ASSERT_TRUE(avg);
    expectColor(*avg, Color(0.2, 0.4, 0.6), 0.01, "average");
    // No pixels means no average, given as an empty optional instead of a division by zero.
    EXPECT_FALSE(Image(0, 0).averageColor());
}

TEST(Image, BlurSpreadsAnEdgeAndKeepsFlatAreas) {
    ImageContext ctx({40, 10}, 1);
    ctx.fillRect({0, 0, 20, 10}, Color::black());
    ctx.fillRect({20, 0, 20, 10}, Color::white());
    auto blurred = ctx.image()->blurred(3);
    EXPECT_EQ(blurred->pixelWidth(), 40);
    // The edge lies at x = 20. Columns 1 and 38 are 18 or more pixels away, far beyond a blur of
    // 3, and must stay black and white; column 20 was pure white and must now be a mix.
    double left = blurred->pixelColor(1, 5).r, mid = blurred->pixelColor(20, 5).r,
           right = blurred->pixelColor(38, 5).r;
    EXPECT_LT(left, 0.02);
    EXPECT_GT(right, 0.98);
    EXPECT_GT(mid, 0.3);
    EXPECT_LT(mid, 0.7);
}

TEST(Image, ContextBlendModesAndMaskClip) {
    // Destination-in keeps the destination where the source has coverage.
    auto mask = Image::fromFile(imageFixture("red_blue.png")).value();
    ImageContext ctx({8, 6}, 1);
    ctx.fillRect({0, 0, 8, 6}, Color(0, 1, 0));
    // The clip affects what is drawn after it, so the green laid down before covers the whole
    // picture and the yellow lands by the mask's alpha. At (3, 3) a red channel of 1 shows that
    // the second fill went through.
    ctx.clipToMask(*mask, {0, 0, 8, 6});
    ctx.fillRect({0, 0, 8, 6}, Color(1, 1, 0));
    auto out = ctx.image();
    expectColor(out->pixelColor(3, 3), Color(1, 1, 0), 0.01, "masked fill");
    // Luminosity then destination-in (the greyscale recipe) turns red grey.
    ImageContext grey({8, 6}, 1);
    grey.fillRect({0, 0, 8, 6}, Color::white());
    // Luminosity keeps the hue and saturation of what is already there, here white with none, and
    // takes the brightness of the picture, which gives grey. Destination-in then cuts the white
    // ground back to the picture's own alpha, so the order matters.
    grey.drawImage(*mask, {0, 0, 8, 6}, BlendMode::Luminosity, 1);
    grey.drawImage(*mask, {0, 0, 8, 6}, BlendMode::DestinationIn, 1);
    Color c = grey.image()->pixelColor(2, 3);
    // Equal channels are what makes a grey; its brightness is left open.
    EXPECT_NEAR(c.r, c.g, 0.02);
    EXPECT_NEAR(c.g, c.b, 0.02);
}

TEST(Image, DominantColoursAndPalette) {
    ImageContext ctx({30, 10}, 1);
    ctx.fillRect({0, 0, 20, 10}, Color(0.9, 0.1, 0.1));   // two thirds red
    ctx.fillRect({20, 0, 10, 10}, Color(0.1, 0.2, 0.9));  // one third blue
    auto img = ctx.image();
    auto colors = ImagePalette::dominantColors(*img, 3);
    // Three colours are asked for but the picture has two, so fewer may come back. The order is by
    // share: red covers 200 of the 300 pixels and comes first.
    ASSERT_GE(colors.size(), 2u);
    expectColor(colors[0], Color(0.9, 0.1, 0.1), 0.03, "first");
    expectColor(colors[1], Color(0.1, 0.2, 0.9), 0.03, "second");
    EXPECT_TRUE(ImagePalette::dominantColors(Image(4, 4)).empty());  // transparent

    ImageContext light({10, 10}, 1);
    // In HSL terms this pink has lightness (1.0 + 0.6) / 2 = 0.8 and full saturation: light and
    // vivid, so it fills the light vibrant place and leaves the dark muted one empty.
    light.fillRect({0, 0, 10, 10}, Color(1.0, 0.6, 0.6));
    auto palette = ImagePalette::from(*light.image());
    ASSERT_TRUE(palette.lightVibrant);
    EXPECT_GT(palette.lightVibrant->color.r, 0.9);
    EXPECT_FALSE(palette.darkMuted);
}

// A named image is read and decoded once; a missing name is not looked for again; new
// folders start afresh.
TEST(Image, NamedImagesAreDecodedOnceUntilTheFoldersChange) {
    namespace fs = std::filesystem;
    // The process id keeps test programs running at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("named-images-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The stream is a temporary, closed at the end of the statement, so the file is complete on
    // disk before the next lookup.
    auto writeSvg = [&](const std::string& name, int size) {
        std::ofstream(dir / (name + ".svg"))
            << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << size << "\" height=\""
            << size << "\"><rect width=\"" << size << "\" height=\"" << size
            << "\" fill=\"red\"/></svg>";
    };
    writeSvg("square", 10);
    Image::setResourceDirectories({dir.string()});
    auto first = Image::named("square");
    ASSERT_TRUE(first);
    // Equal pointers show that the second lookup gave the same image object, not an equal copy.
    EXPECT_EQ(Image::named("square"), first);
    // Asked before the file exists, so that the miss is what gets remembered.
    EXPECT_FALSE(Image::named("late"));

    writeSvg("square", 20);
    writeSvg("late", 5);
    // The files on disk have changed, but both answers, the hit and the miss, must stand until the
    // folders are set.
    EXPECT_EQ(Image::named("square"), first);
    EXPECT_FALSE(Image::named("late"));

    // The same folder is set again: the call itself clears what was remembered, even when the list
    // does not change.
    Image::setResourceDirectories({dir.string()});
    ASSERT_TRUE(Image::named("square"));
    EXPECT_EQ(Image::named("square")->pixelWidth(), 20);
    ASSERT_TRUE(Image::named("late"));
    EXPECT_EQ(Image::named("late")->pixelWidth(), 5);
    // The folder list outlives this test, so it is pointed elsewhere before the temporary folder
    // is deleted.
    Image::setResourceDirectories({TEST_FIXTURES_DIR});
    fs::remove_all(dir);
}

TEST(Image, NamedImagesAndSymbols) {
    Image::setResourceDirectories({TEST_FIXTURES_DIR});
    auto named = Image::named("red_blue");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->pixelWidth(), 8);
    EXPECT_FALSE(Image::named("does_not_exist"));
    // A name that climbs out of the folder with ".." must find nothing.
    EXPECT_FALSE(Image::named("../fixtures/red_blue"));
    auto timer = Image::systemImageNamed("timer");
    ASSERT_TRUE(timer) << "the icon set is missing: run scripts/setup.sh";
    EXPECT_EQ(timer->renderingMode(), ImageRenderingMode::AlwaysTemplate);
    EXPECT_EQ(timer->size(), (Size{24, 24}));
    EXPECT_TRUE(timer->isVector());
    // Some ink must have been drawn: a symbol that parsed but rendered nothing would have an
    // average alpha of 0.
    EXPECT_GT(timer->averageColor()->a, 0.05);
    // 48 points at scale 2 give 96 pixels, drawn anew from the vector and not stretched from the
    // 24 point size.
    auto sharp = timer->rendered({48, 48}, 2);
    EXPECT_EQ(sharp->pixelWidth(), 96);
    EXPECT_FALSE(Image::systemImageNamed("no.such.symbol"));
    for (const char* s : {"ladybug", "powersleep", "checkmark.circle", "circle.fill",
                          "exclamationmark.triangle", "eraser", "tv", "airplayvideo"})
        EXPECT_TRUE(Image::systemImageNamed(s)) << s;
    Image::setResourceDirectories({});
}

TEST(ImageCache, GivesOneImagePerContent) {
    const auto png = solid(30, 20, Color::rgb255(10, 200, 30))->pngData().value();
    const auto copy = png;  // other bytes in memory, the same content
    auto first = ImageCache::decode(png);
    ASSERT_TRUE(first.ok());
    auto again = ImageCache::decode(copy);
    ASSERT_TRUE(again.ok());
    // The two vectors have different addresses, so one shared image means that the lookup goes by
    // content.
    EXPECT_EQ(first.value(), again.value());
    EXPECT_EQ(first.value()->pixelWidth(), 30);
    expectColor(first.value()->pixelColor(5, 5), Color::rgb255(10, 200, 30), 0.01, "pixels");
    // Another scale or other bytes are other images.
    auto twice = ImageCache::decode(png, 2);
    ASSERT_TRUE(twice.ok());
    EXPECT_NE(twice.value(), first.value());
    EXPECT_DOUBLE_EQ(twice.value()->scale(), 2);
    // One step of blue (30 to 31) is enough to make other bytes, and so another image.
    auto other = ImageCache::decode(solid(30, 20, Color::rgb255(10, 200, 31))->pngData().value());
    ASSERT_TRUE(other.ok());
    EXPECT_NE(other.value(), first.value());
}

TEST(ImageCache, BadDataIsAnErrorAndRemembersAsUnreadable) {
    auto png = solid(16, 16, Color::black())->pngData().value();
    EXPECT_TRUE(ImageCache::decodes(png));
    // The cut at 40 bytes falls just after the PNG's signature (8) and header chunk (25), so the
    // size can be read but the pixel data is missing. Even the smallest PNG is longer than 40
    // bytes, which keeps begin() + 40 in range.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
    } cases[] = {{"empty", {}},
                 {"not an image", {'h', 'e', 'l', 'l', 'o'}},
                 {"cut short", std::vector<std::uint8_t>(png.begin(), png.begin() + 40)}};
    for (const auto& c : cases) {
        EXPECT_FALSE(ImageCache::decode(c.data).ok()) << c.what;
        // Asked twice: the remembered answer is the same.
        EXPECT_FALSE(ImageCache::decodes(c.data)) << c.what;
        EXPECT_FALSE(ImageCache::decodes(c.data)) << c.what;
    }
}

// A check of a large picture (a station's 960 x 540 backdrop, which no list shows) keeps only
// its verdict; the check of a logo keeps the logo for the list that shows it next.
TEST(ImageCache, ACheckKeepsASmallPictureAndNotALargeOne) {
    // In bytes of pixels the cases are 2,073,600, then 360,000, then 525,624. The limit for
    // keeping a checked picture must therefore lie between the last two.
    struct Case {
        const char* what;
        int w, h;
        bool kept;
    } cases[] = {{"a backdrop", 960, 540, false},
                 {"a list's logo", 300, 300, true},
                 {"just over", 363, 362, false}};
    for (const auto& c : cases) {
        const auto png = solid(c.w, c.h, Color::rgb255(c.w % 256, c.h % 256, 7))->pngData().value();
        // Other tests fill the same cache, so growth is measured and not the total. The difference
        // is exact as long as these pictures push nothing older out.
        const std::size_t before = ImageCache::keptBytes();
        EXPECT_TRUE(ImageCache::decodes(png)) << c.what;
        EXPECT_EQ(ImageCache::keptBytes() - before, c.kept ? std::size_t(c.w) * c.h * 4 : 0)
            << c.what;
        // Shown later, it decodes as well (and is kept then).
        auto shown = ImageCache::decode(png);
        ASSERT_TRUE(shown.ok()) << c.what;
        EXPECT_EQ(shown.value()->pixelWidth(), c.w) << c.what;
        // For the logo the sum is the same as after the check, since it must not be counted twice;
        // for the large ones it grows now.
        EXPECT_EQ(ImageCache::keptBytes() - before, std::size_t(c.w) * c.h * 4) << c.what;
    }
}

TEST(ImageCache, KeepsOnlyWhatFitsTheBudget) {
    // A picture above a quarter of the budget is decoded anew each time, and still readable.
    const int side = 1100;  // 4.8 MB of pixels
    auto big = solid(side, side, Color::white())->pngData().value();
    // Both results are held at once, so they cannot share an address by reuse, and unequal
    // pointers mean two decodes.
    auto a = ImageCache::decode(big), b = ImageCache::decode(big);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a.value(), b.value());
    EXPECT_TRUE(ImageCache::decodes(big));
    // Small ones past the budget push out the least recently used.
    auto firstData = solid(200, 200, Color::rgb255(1, 2, 3))->pngData().value();
    // Holding this pointer to the end keeps the old image alive, so a new decode cannot land at
    // its address and the last comparison is sound.
    auto first = ImageCache::decode(firstData).value();
    // Each picture takes 200 * 200 * 4 = 160,000 bytes, so the budget divided by that, plus two,
    // is more than fits. The pair i % 256 and i / 256 gives each a colour of its own, as equal
    // contents would share one entry.
    for (int i = 0; i < int(ImageCache::kBudget / (200 * 200 * 4)) + 2; ++i)
        ASSERT_TRUE(ImageCache::decode(
                        solid(200, 200, Color::rgb255(i % 256, i / 256, 9))->pngData().value())
                        .ok());
    EXPECT_NE(ImageCache::decode(firstData).value(), first);
}
