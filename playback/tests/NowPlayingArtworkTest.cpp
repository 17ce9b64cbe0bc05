// Artwork bytes from outside become a bounded PNG or nothing.
#include "playback/NowPlayingArtwork.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/Image.h"

namespace tunora {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes png(int w, int h) {
    ui::Image image(w, h);
    for (int i = 0; i < w * h; ++i) image.pixels()[i] = 0xff3366cc;
    auto data = image.pngData();
    return data ? *data : Bytes();
}

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A real 1x1 PNG whose header claims `w` x `h` (with a valid checksum).
Bytes claimingSize(std::uint32_t w, std::uint32_t h) {
    Bytes b = png(1, 1);
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put(16, w);  // IHDR data starts after signature (8), length (4) and type (4)
    put(20, h);
    put(29, crc32(b.data() + 12, 17));
    return b;
}

std::pair<int, int> sizeOf(const Bytes& data) {
    auto image = ui::Image::decode(data);
    if (!image || !*image) return {0, 0};
    return {(*image)->pixelWidth(), (*image)->pixelHeight()};
}

TEST(NowPlayingArtworkTest, BoundsDecodesAndRefuses) {
    struct Case {
        std::string name;
        Bytes input;
        std::pair<int, int> size;  // {0, 0}: refused
    };
    const Case cases[] = {
        {"small logo kept at its size", png(175, 175), {175, 175}},
        {"large cover made 512 on its long side", png(1200, 600), {512, 256}},
        {"empty", {}, {0, 0}},
        {"not an image", Bytes(4096, 0x5a), {0, 0}},
        {"header claiming 100000 x 100000", claimingSize(100000, 100000), {0, 0}},
        {"more bytes than any logo", Bytes(NowPlayingArtwork::MaxInputBytes + 1, 0), {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = NowPlayingArtwork::fromImageData(c.input);
        if (c.size == std::pair<int, int>{0, 0}) {
            EXPECT_FALSE(out.has_value());
            continue;
        }
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(sizeOf(*out), c.size);
        // Always our own PNG, whatever came in.
        ASSERT_GE(out->size(), 8u);
        EXPECT_EQ((*out)[1], 'P');
        // The same bytes again give the same answer.
        EXPECT_EQ(NowPlayingArtwork::fromImageData(c.input), out);
    }
}

}  // namespace
}  // namespace tunora
