/*
 * Loads files byte for byte and substitutes text in place, for fixtures and their placeholders.
 */
#include "TextFiles.h"

#include <fstream>
#include <sstream>

namespace devbackend::textfiles {

bool readFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Skips the inserted text, so a replacement that contains from is not expanded again.
        pos += to.size();
    }
}

}  // namespace devbackend::textfiles
