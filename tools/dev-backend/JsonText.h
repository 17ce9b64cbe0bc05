#pragma once
// Small helpers for composing JSON answers from stored record texts.
#include <string>
#include <string_view>
#include <vector>

namespace devbackend::jsontext {

// `text` as a quoted JSON string.
std::string quote(std::string_view text);
// "[a,b,c]" from already encoded elements.
std::string array(const std::vector<std::string>& encodedElements);

}  // namespace devbackend::jsontext
