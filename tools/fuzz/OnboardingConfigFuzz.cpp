// The remote value "onboarding" (JSON text): decoded all or nothing; each interest tag of a
// decoded value writes back to a value that decodes as the same tag.
#include <cstdlib>
#include <string_view>

#include "FuzzDriver.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "onboarding/OnboardingConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (foundation::log::setStderrEnabled(false), true);
    (void)quiet;
    auto parsed =
        foundation::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed.ok()) return 0;
    auto record = tunora::OnboardingConfig::decode(parsed.value());
    if (!record || !record->screens) return 0;
    for (const auto& screen : *record->screens) {
        if (record->screen(screen.id) == nullptr) std::abort();
        if (!screen.tags) continue;
        for (const auto& tag : *screen.tags) {
            auto again = tunora::OnboardingConfig::decodeTag(tag.encoded());
            if (!again || !(*again == tag)) std::abort();
        }
    }
    return 0;
}
