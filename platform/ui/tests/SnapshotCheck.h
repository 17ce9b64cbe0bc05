#pragma once
// Renders a window and compares it with a reviewed reference PNG under fixtures/; the
// rendering is written next to the test binary as "<name>_actual.png" for review.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "foundation/RunLoop.h"
#include "ui/Image.h"
#include "ui/Renderer.h"
#include "ui/Window.h"

namespace ui::tests {

// Scale 1 compares with "<name>_reference.png", scale 2 (as shipped) with
// "<name>@2x_reference.png".
inline void checkAgainstReference(Window& window, const std::string& base, double scale = 1) {
    foundation::RunLoop::main().advance(1);
    window.layoutIfNeeded();
    std::string name = scale == 2 ? base + "@2x" : base;
    auto image = Renderer::snapshot(window, scale);
    auto png = image->pngData();
    ASSERT_TRUE(png.ok());
    std::string actual = std::string(TEST_BINARY_DIR) + "/" + name + "_actual.png";
    std::ofstream(actual, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.value().data()), long(png.value().size()));
    auto reference =
        Image::fromFile(std::string(TEST_FIXTURES_DIR) + "/" + name + "_reference.png");
    ASSERT_TRUE(reference.ok()) << "reference missing; see " << actual;
    auto& ref = *reference.value();
    ASSERT_EQ(ref.pixelWidth(), image->pixelWidth());
    ASSERT_EQ(ref.pixelHeight(), image->pixelHeight());
    double mean = 0;
    long n = long(ref.pixelWidth()) * ref.pixelHeight();
    for (long i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            mean += std::abs(int((image->pixels()[i] >> (8 * c)) & 255) -
                             int((ref.pixels()[i] >> (8 * c)) & 255));
    mean /= double(n) * 4;
    // Small tolerance for font rasteriser differences between library versions.
    EXPECT_LT(mean, 1.0) << name;
}

}  // namespace ui::tests
