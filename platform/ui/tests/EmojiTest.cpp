// Colour emoji in text: glyphs the application's fonts lack come from the system's colour
// emoji font through fontconfig's fallback, drawn in their own colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "foundation/Clock.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/Renderer.h"
#include "ui/Window.h"

using namespace ui;

namespace {

// Pixels with a hue: neither the white ground nor the grey ramp of black text (whose
// channels are equal), so not a missing-glyph box drawn in the text colour.
int colouredPixels(const Image& image, int x0, int x1) {
    int count = 0;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t p =
                image.pixels()[std::size_t(y) * std::size_t(image.pixelWidth()) + std::size_t(x)];
            const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            if (std::max({r, g, b}) - std::min({r, g, b}) > 24) ++count;
        }
    return count;
}

TEST(Emoji, ALabelDrawsColourEmojiNotTheMissingGlyphBox) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 120, 60});
    window->setBackgroundColor(Color::white());
    auto label = std::make_shared<Label>();
    label->setFont(Font::systemFontOfSize(32));
    label->setTextColor(Color::black());
    label->setText("🎵 🫣");
    label->setFrame({10, 5, 100, 50});
    window->addSubview(label);
    window->layoutIfNeeded();
    // Two glyphs and a space: wider than a box pair in the text font would be narrow.
    EXPECT_GT(label->sizeThatFits({1000, 100}).width, 60);

    auto image = Renderer::snapshot(*window, 2);
    ASSERT_TRUE(image);
    auto png = image->pngData();
    ASSERT_TRUE(png.ok());
    std::ofstream(std::string(TEST_BINARY_DIR) + "/emoji_actual.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.value().data()), long(png.value().size()));
    // Each glyph's half has colour; a missing-glyph box is drawn in the text's black.
    const int mid = image->pixelWidth() / 2;
    EXPECT_GT(colouredPixels(*image, 0, mid), 300) << "first glyph";
    EXPECT_GT(colouredPixels(*image, mid, image->pixelWidth()), 300) << "second glyph";
}

}  // namespace
