#pragma once
// Downsizing of downloaded image data before it is stored (the data category "Radio").
#include <cstdint>
#include <string_view>
#include <vector>

namespace tunora::NSDataRadio {

// The data unchanged when it is no image (or one too large to decode, which is logged) or
// neither side exceeds maxLength pixels; otherwise PNG data of the image scaled so that its
// longer side is maxLength. The URL
// and subdomain only name the image in messages; with trackSize, big images are reported
// on debug runs and test devices.
std::vector<std::uint8_t> imageDataMaxLength(const std::vector<std::uint8_t>& data,
                                             double maxLength, std::string_view url,
                                             std::string_view subdomain, bool trackSize = false);

}  // namespace tunora::NSDataRadio
