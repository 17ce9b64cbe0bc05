#pragma once
// Bounded waits sized for a plain build, stretched for the sanitizer builds.
#include <cstdlib>

namespace testsupport {

// `seconds` times TUNORA_TEST_WAIT_SCALE (default 1): the sanitizer presets set it, as their
// programs run several times slower and a wait sized for a plain build ends too early at load.
inline double scaledWait(double seconds) {
    static const double scale = [] {
        const char* text = std::getenv("TUNORA_TEST_WAIT_SCALE");
        const double value = text ? std::strtod(text, nullptr) : 1.0;
        return value >= 1.0 ? value : 1.0;
    }();
    return seconds * scale;
}

}  // namespace testsupport
