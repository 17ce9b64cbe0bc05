/*
 * Shrinks encoded image data whose pixel size is over a limit and re-encodes it as PNG, logging
 * what it does. Data passes through decoding, a size check, optional reporting and scaling in that
 * order, and a step that cannot go on hands back the input bytes. Callers therefore need no error
 * path, but cannot tell from the result why nothing was scaled.
 */
#include "toolkit/NSDataRadio.h"

#include <algorithm>
#include <cmath>

#include "foundation/ByteCountFormatter.h"
#include "foundation/Log.h"
#include "foundation/StringFormat.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "toolkit/UIImageRadio.h"
#include "ui/Image.h"

namespace tunora::NSDataRadio {
namespace {

const foundation::Logger& imageLog() {
    static const foundation::Logger log("de.tunora.tunora", "ImageLoader");
    return log;
}

// 100 * 1024 and 1024 * 1024 bytes, held against the encoded length rather than the pixel size.
constexpr std::size_t kBig = 102400;
constexpr std::size_t kVeryBig = 1048576;

}  // namespace

std::vector<std::uint8_t> imageDataMaxLength(const std::vector<std::uint8_t>& data,
                                             double maxLength, std::string_view url,
                                             std::string_view subdomain, bool trackSize) {
    using foundation::Value;
    auto decoded = ui::Image::decode(data);
    if (!decoded.ok()) {
        // Too large to decode safely: kept as it came, like any data that is no image.
        if (decoded.error().code == ui::Image::kTooManyPixels)
            imageLog().error(foundation::stringWithFormat(
                "%@: image from %@ not downsized: %@",
                {subdomain.empty() ? foundation::Value("unknown id") : foundation::Value(subdomain),
                 url.empty() ? foundation::Value("unknown URL") : foundation::Value(url),
                 decoded.error().message}));
        return data;
    }
    if (!decoded.value()) return data;
    const ui::Image& image = *decoded.value();
    const ui::Size size = image.size();
    // Both sides may equal the limit. The reporting below therefore concerns only images that are
    // about to be scaled, however many bytes a smaller one has.
    if (size.width <= maxLength && size.height <= maxLength) return data;

    const std::string formatted = foundation::ByteCountFormatter::stringFromByteCount(
        static_cast<std::int64_t>(data.size()), foundation::ByteCountFormatter::CountStyle::File);
    const Value name = subdomain.empty() ? Value("unknown id") : Value(subdomain);
    const Value where = url.empty() ? Value("unknown URL") : Value(url);
    imageLog().debug(
        foundation::stringWithFormat("%@: downsizing image %@, %@ x %@ from %@",
                                     {name, formatted, size.width, size.height, where}));

    auto& analytics = TNRAnalyticsHelper::sharedInstance();
    if (data.size() > kBig && analytics.isDebugRunOrTestDevice()) {
        const std::string text = foundation::stringWithFormat(
            "Big image for '%@' with %@  %@x%@ ", {name, formatted, size.width, size.height});
        const bool veryBig = data.size() > kVeryBig;
        imageLog().debug(
            foundation::stringWithFormat(veryBig ? "Very big image for '%@' with %@ %@x%@ from %@"
                                                 : "Big image for '%@' with %@ %@x%@ from %@",
                                         {name, formatted, size.width, size.height, where}));
        if (trackSize) {
            if (veryBig)
                analytics.logServerImageOver1MBDescription(text, url);
            else
                analytics.logServerImageOver100KBDescription(text, url);
        }
    }
    // In pixels, and never larger: the longer side becomes the limit.
    const double factor = std::min({maxLength / size.width, maxLength / size.height, 1.0});
    // With a limit of 1000, 3000 x 2000 gives a factor of 1/3 and so 1000 x 667. The floor of 1
    // keeps a thin image from losing a side: 5000 x 2 gives 0.2, and a height of 0.4 would round
    // to 0.
    const double width = std::max(1.0, std::round(size.width * factor));
    const double height = std::max(1.0, std::round(size.height * factor));
    auto scaled = UIImageRadio::imageByScalingDownToWidth(image, width, height, 1);
    if (!scaled) return data;
    auto png = scaled->pngData();
    // A failed encoding falls back to the input, just as a failed scaling does.
    return png.ok() ? png.value() : data;
}

}  // namespace tunora::NSDataRadio
