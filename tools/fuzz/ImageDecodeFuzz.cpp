// Image data as outside servers send logos, backgrounds and artwork, told apart by content:
// each decodes to an image within the pixel bound or to an error.
#include <cstdlib>
#include <string_view>

#include "FuzzDriver.h"
#include "foundation/Log.h"
#include "ui/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (foundation::log::setStderrEnabled(false), true);
    (void)quiet;
    auto decoded = ui::Image::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!decoded.ok()) {
        if (decoded.error().message.empty()) std::abort();
        return 0;
    }
    const ui::Image::Ptr& image = decoded.value();
    if (!image || image->pixelWidth() < 0 || image->pixelHeight() < 0 ||
        double(image->pixelWidth()) * image->pixelHeight() > double(ui::Image::kMaxPixelCount))
        std::abort();
    return 0;
}
