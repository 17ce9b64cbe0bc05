#pragma once
// A stable 16-hex-digit name for any text (file and folder names made from URLs, identifiers
// and model descriptions). The names are stored on disk and compared across runs: the
// function's values never change.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace foundation {

inline std::string nameHash(std::string_view text) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

}  // namespace foundation
