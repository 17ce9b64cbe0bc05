#pragma once
// Reading fixture files and filling in their placeholders.
#include <string>
#include <string_view>

namespace devbackend::textfiles {

// The whole file; false when it cannot be read.
bool readFile(const std::string& path, std::string* out);
void replaceAll(std::string& text, std::string_view from, std::string_view to);

}  // namespace devbackend::textfiles
