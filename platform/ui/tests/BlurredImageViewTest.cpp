#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ui/BlurredImageView.h"
#include "ui/ImageContext.h"
#include "ui/ImageView.h"
#include "ui/Layer.h"
#include "ui/Renderer.h"
#include "ui/VisualEffectView.h"

using namespace ui;

namespace {

const BlurEffect kDark(BlurEffectStyle::Dark);
const Color kGrey = Color::rgb255(60, 60, 60);

// Four coloured quadrants: edges for the blur to soften.
Image::Ptr quadrants(double side) {
    ImageContext ctx({side, side}, 1, true);
    const double h = side / 2;
    ctx.fillRect({0, 0, h, h}, Color::rgb255(220, 30, 30));
    ctx.fillRect({h, 0, h, h}, Color::rgb255(30, 200, 40));
    ctx.fillRect({0, h, h, h}, Color::rgb255(20, 40, 230));
    ctx.fillRect({h, h, h, h}, Color::rgb255(250, 240, 20));
    return ctx.image();
}

// The same look built from an image view under a blur view.
View::Ptr imageUnderBlur(const Image::Ptr& image, Size size) {
    auto root = View::create({0, 0, size.width, size.height});
    root->setBackgroundColor(kGrey);
    root->setClipsToBounds(true);
    if (image) {
        auto view = std::make_shared<ImageView>(image);
        view->setContentMode(ContentMode::ScaleAspectFill);
        view->setFrame(root->bounds());
        root->addSubview(view);
    }
    root->addSubview(VisualEffectView::create(kDark, root->bounds()));
    return root;
}

struct Difference {
    double mean = 0;
    int max = 0;
};

Difference difference(const Image& a, const Image& b) {
    Difference d;
    const long n = long(a.pixelWidth()) * a.pixelHeight();
    for (long i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c) {
            const int v = std::abs(int((a.pixels()[i] >> (8 * c)) & 255) -
                                   int((b.pixels()[i] >> (8 * c)) & 255));
            d.mean += v;
            d.max = std::max(d.max, v);
        }
    d.mean /= double(n) * 4;
    return d;
}

}  // namespace

// The image enlarged to fill the view, as a logo fills the screen.
TEST(BlurredImageView, LooksLikeAnImageUnderABlurView) {
    struct Case {
        Size size;
        double logo, scale;
    } cases[] = {{{390, 844}, 300, 2}, {{390, 844}, 100, 1}, {{120, 60}, 40, 2}, {{75, 75}, 40, 2}};
    for (const auto& c : cases) {
        auto logo = quadrants(c.logo);
        auto expected = Renderer::snapshot(*imageUnderBlur(logo, c.size), c.scale);
        auto view = std::make_shared<BlurredImageView>(logo, kDark, kGrey,
                                                       Rect{0, 0, c.size.width, c.size.height});
        auto actual = Renderer::snapshot(*view, c.scale);
        ASSERT_EQ(actual->pixelWidth(), expected->pixelWidth());
        ASSERT_EQ(actual->pixelHeight(), expected->pixelHeight());
        // The blur of the picture drawn at the reduced size rounds a little differently.
        const auto d = difference(*actual, *expected);
        EXPECT_LT(d.mean, 0.5) << c.size.width << " at " << c.scale;
        EXPECT_LE(d.max, 12) << c.size.width << " at " << c.scale;
    }
}

TEST(BlurredImageView, WithoutAnImageItShowsTheTintedBackground) {
    for (double scale : {1.0, 2.0}) {
        auto expected = Renderer::snapshot(*imageUnderBlur(nullptr, {90, 60}), scale);
        auto view = std::make_shared<BlurredImageView>(nullptr, kDark, kGrey, Rect{0, 0, 90, 60});
        auto actual = Renderer::snapshot(*view, scale);
        EXPECT_LE(difference(*actual, *expected).max, 1) << scale;
    }
}

TEST(BlurredImageView, APictureMadeAheadIsTheOneDrawn) {
    auto logo = quadrants(50);
    const Size size{80, 120};
    long taken = BlurredImageView::preparedPicturesTaken();
    long made = BlurredImageView::picturesMadeWhileDrawing();
    BlurredImageView::prepare(logo, size, 2, kDark, false, kGrey);
    auto view =
        std::make_shared<BlurredImageView>(logo, kDark, kGrey, Rect{{0, 0}, size});
    Renderer renderer(2);
    auto frame = renderer.render(*view);
    // Taken, or made by the view itself while a worker was still at it: the same pixels.
    const long drawnFirst = BlurredImageView::preparedPicturesTaken() - taken +
                            BlurredImageView::picturesMadeWhileDrawing() - made;
    EXPECT_EQ(drawnFirst, 1);
    made = BlurredImageView::picturesMadeWhileDrawing();
    taken = BlurredImageView::preparedPicturesTaken();
    const auto direct = BlurredImageView::picture(logo, size, 2, kDark, false, kGrey);
    EXPECT_EQ(difference(*frame, *direct).max, 0);
    // Drawn again, the view keeps its picture; at another scale it makes its own.
    view->layer()->setNeedsDisplay();
    renderer.render(*view);
    EXPECT_EQ(BlurredImageView::picturesMadeWhileDrawing(), made);
    Renderer::snapshot(*view, 1);
    EXPECT_EQ(BlurredImageView::picturesMadeWhileDrawing(), made + 1);
    EXPECT_EQ(BlurredImageView::preparedPicturesTaken(), taken);
}

TEST(BlurredImageView, OnlyTheLastFewPreparedPicturesAreKept) {
    const Size size{20, 20};
    std::vector<Image::Ptr> logos;
    for (std::size_t i = 0; i <= BlurredImageView::kPrepared; ++i) {
        logos.push_back(quadrants(10 + double(i)));
        BlurredImageView::prepare(logos.back(), size, 1, kDark, false, kGrey);
    }
    const long taken = BlurredImageView::preparedPicturesTaken();
    const long made = BlurredImageView::picturesMadeWhileDrawing();
    for (const auto& logo : logos)
        Renderer::snapshot(*std::make_shared<BlurredImageView>(logo, kDark, kGrey,
                                                                Rect{{0, 0}, size}),
                           1);
    // The first was pushed out by the later ones (a picture a worker is still making is made
    // by its view instead).
    EXPECT_LE(BlurredImageView::preparedPicturesTaken(), taken + long(BlurredImageView::kPrepared));
    EXPECT_GE(BlurredImageView::picturesMadeWhileDrawing(), made + 1);
    EXPECT_EQ(BlurredImageView::preparedPicturesTaken() - taken +
                  BlurredImageView::picturesMadeWhileDrawing() - made,
              long(logos.size()));
}

// Fading in over the previous backdrop: each pixel is the picture blended at the view's alpha
// over what lies below, with or without an image.
TEST(BlurredImageView, AFadingViewBlendsItsPictureOverWhatIsBelow) {
    const Size size{60, 90};
    const Color below = Color::rgb255(200, 40, 90);
    for (bool withImage : {true, false})
        for (double alpha : {0.25, 0.6}) {
            auto logo = withImage ? quadrants(40) : nullptr;
            auto root = View::create({{0, 0}, size});
            root->setBackgroundColor(below);
            auto view = std::make_shared<BlurredImageView>(logo, kDark, kGrey, Rect{{0, 0}, size});
            view->setAlpha(alpha);
            root->addSubview(view);
            auto frame = Renderer::snapshot(*root, 2);
            auto alone = Renderer::snapshot(*std::make_shared<BlurredImageView>(
                                                logo, kDark, kGrey, Rect{{0, 0}, size}),
                                            2);
            ASSERT_EQ(frame->pixelWidth(), alone->pixelWidth());
            int worst = 0;
            const long n = long(frame->pixelWidth()) * frame->pixelHeight();
            const std::uint32_t under = 0xff000000u | (200u << 16) | (40u << 8) | 90u;
            for (long i = 0; i < n; ++i)
                for (int c = 0; c < 3; ++c) {
                    const double pic = (alone->pixels()[i] >> (8 * c)) & 255;
                    const double bg = (under >> (8 * c)) & 255;
                    const int got = int((frame->pixels()[i] >> (8 * c)) & 255);
                    worst = std::max(worst, std::abs(got - int(std::lround(alpha * pic +
                                                                           (1 - alpha) * bg))));
                }
            EXPECT_LE(worst, 1) << withImage << " at " << alpha;
        }
}

// Pictures reuse the memory of pictures let go without clearing it: a new picture must paint
// every pixel, leaving nothing of the one before.
TEST(BlurredImageView, APictureInReusedMemoryShowsNothingOfTheOneBefore) {
    const Size size{60, 90};
    auto bright = BlurredImageView::picture(quadrants(40), size, 2, kDark, false, kGrey);
    ASSERT_GT(bright->pixelWidth(), 0);
    bright.reset();
    auto plain = BlurredImageView::picture(nullptr, size, 2, kDark, false, kGrey);
    auto expectedPlain = Renderer::snapshot(*imageUnderBlur(nullptr, size), 2);
    EXPECT_LE(difference(*plain, *expectedPlain).max, 1);
    plain.reset();
    ImageContext ctx({30, 30}, 1, true);
    ctx.fillRect({0, 0, 30, 30}, Color::rgb255(10, 160, 150));
    auto teal = BlurredImageView::picture(ctx.image(), size, 2, kDark, false, kGrey);
    auto expectedTeal = Renderer::snapshot(*imageUnderBlur(ctx.image(), size), 2);
    EXPECT_LE(difference(*teal, *expectedTeal).max, 2);
}

// A backdrop far larger than any screen (a view stretched by a broken layout or a pull) has
// no picture an image surface can hold: it shows its tinted background, and nothing is
// blurred into memory that was never there.
TEST(BlurredImageView, ABackdropTooLargeForAPictureShowsItsTintedBackground) {
    auto logo = quadrants(40);
    for (Size size : {Size{100000, 20}, Size{20, 100000}, Size{9000, 9000}}) {
        EXPECT_EQ(BlurredImageView::picture(logo, size, 2, kDark, false, kGrey)->pixelWidth(), 0)
            << size.width << " x " << size.height;
        // Drawn inside a small window, at its origin; prepared ahead as well.
        BlurredImageView::prepare(logo, size, 2, kDark, false, kGrey);
        auto root = View::create({0, 0, 20, 20});
        root->setClipsToBounds(true);
        root->addSubview(
            std::make_shared<BlurredImageView>(logo, kDark, kGrey, Rect{{0, 0}, size}));
        auto frame = Renderer::snapshot(*root, 2);
        auto plain = Renderer::snapshot(
            *std::make_shared<BlurredImageView>(nullptr, kDark, kGrey, Rect{0, 0, 20, 20}), 2);
        EXPECT_LE(difference(*frame, *plain).max, 1) << size.width << " x " << size.height;
    }
}
