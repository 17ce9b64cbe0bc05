// The now-playing answer the widget asks for: its first title, if any.
#include <string_view>

#include "FuzzDriver.h"
#include "widget/NetworkAPI.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)tunora::widget::NetworkAPI::nowPlayingTitle(
        std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
