#include <gtest/gtest.h>

#include "toolkit/NSDataRadio.h"
#include "toolkit/UIImageRadio.h"
#include "ui/Image.h"
#include "ui/ImageContext.h"

namespace tunora {
namespace {

std::vector<std::uint8_t> png(double width, double height) {
    ui::ImageContext context({width, height}, 1, true);
    context.fillRect({{0, 0}, {width, height}}, ui::Color{1, 0, 0, 1});
    auto data = context.image()->pngData();
    EXPECT_TRUE(data.ok());
    return data.ok() ? data.value() : std::vector<std::uint8_t>{};
}

ui::Size decodedSize(const std::vector<std::uint8_t>& data) {
    auto image = ui::Image::decode(data);
    EXPECT_TRUE(image.ok());
    return image.ok() ? image.value()->size() : ui::Size{};
}

TEST(ImageHelpers, ShorterSideBecomesTheLength) {
    const struct {
        double w, h, length, outW, outH;
    } cases[] = {{200, 100, 50, 100, 50}, {100, 200, 50, 50, 100}};
    for (const auto& c : cases) {
        ui::Image source(static_cast<int>(c.w), static_cast<int>(c.h));
        auto scaled = UIImageRadio::imageForLength(source, c.length);
        ASSERT_TRUE(scaled);
        EXPECT_EQ(scaled->size(), (ui::Size{c.outW, c.outH}));
    }
}

TEST(ImageHelpers, DataWithinTheLimitPassesThrough) {
    const auto exact = png(300, 300);
    EXPECT_EQ(NSDataRadio::imageDataMaxLength(exact, 300, "http://127.0.0.1/a.png", "a"), exact);
    const std::vector<std::uint8_t> notAnImage{'n', 'o', 'p', 'e'};
    EXPECT_EQ(NSDataRadio::imageDataMaxLength(notAnImage, 10, "", ""), notAnImage);
}

TEST(ImageHelpers, LargerImageBecomesSmallerPng) {
    const auto big = png(301, 200);
    const auto reduced = NSDataRadio::imageDataMaxLength(big, 300, "", "", false);
    ASSERT_NE(reduced, big);
    const auto size = decodedSize(reduced);
    EXPECT_EQ(size.height, 300);
    EXPECT_NEAR(size.width, 451.5, 0.5);
}

}  // namespace
}  // namespace tunora
