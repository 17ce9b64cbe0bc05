#pragma once
// Compares a rendered image with its reviewed reference PNG in the fixtures folder; the
// rendering is written beside the test binary ("<name>_actual.png") for review.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "ui/Image.h"

namespace tunora::testing {

inline double meanPixelDifference(const ui::Image& a, const ui::Image& b) {
    double mean = 0;
    const long n = long(a.pixelWidth()) * a.pixelHeight();
    for (long i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            mean += std::abs(int((a.pixels()[i] >> (8 * c)) & 255) -
                             int((b.pixels()[i] >> (8 * c)) & 255));
    return n ? mean / (double(n) * 4) : 0;
}

inline void expectMatchesReference(const ui::Image& image, const std::string& name) {
    auto png = image.pngData();
    ASSERT_TRUE(png.ok());
    const std::string actual = std::string(TEST_BINARY_DIR) + "/" + name + "_actual.png";
    std::ofstream(actual, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.value().data()), long(png.value().size()));
    auto reference =
        ui::Image::fromFile(std::string(TEST_FIXTURES_DIR) + "/" + name + "_reference.png");
    ASSERT_TRUE(reference.ok()) << "reference missing; see " << actual;
    ASSERT_EQ(reference.value()->pixelWidth(), image.pixelWidth()) << "see " << actual;
    ASSERT_EQ(reference.value()->pixelHeight(), image.pixelHeight()) << "see " << actual;
    // Small tolerance for font rasteriser differences between library versions.
    EXPECT_LT(meanPixelDifference(*reference.value(), image), 1.0) << "see " << actual;
}

}  // namespace tunora::testing
