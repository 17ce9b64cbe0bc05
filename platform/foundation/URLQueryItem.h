#pragma once
// One name/value pair of a URL query; a pair without "=" has no value.
#include <optional>
#include <string>

namespace foundation {

struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const URLQueryItem& other) const = default;
};

}  // namespace foundation
