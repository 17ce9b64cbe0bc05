#pragma once
// Percent encoding of URL components, as the platform's string methods do it.
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

class CharacterSet;

// Every character outside the allowed set is written as %XX per UTF-8 byte (upper-case hex).
std::string addingPercentEncoding(std::string_view s, const CharacterSet& allowed);
// Decodes every %XX; nothing when an escape is malformed or the bytes are not UTF-8.
std::optional<std::string> removingPercentEncoding(std::string_view s);

}  // namespace foundation
