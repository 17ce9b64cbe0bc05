#pragma once
// The characters of a string Value, seen in place: a string_view that also offers c_str()
// (the bytes are always followed by a NUL) and turns into a std::string where one is needed.
// It stays valid while the Value it came from lives and is not changed.
#include <cstddef>
#include <string>
#include <string_view>

namespace foundation {

class StringRef : public std::string_view {
public:
    constexpr StringRef() noexcept : std::string_view("", 0) {}
    // `data` must be followed by a NUL at data[size].
    constexpr StringRef(const char* data, std::size_t size) noexcept
        : std::string_view(data, size) {}

    const char* c_str() const noexcept { return data(); }
    std::string str() const { return std::string(data(), size()); }
    operator std::string() const { return str(); }
};

std::string operator+(StringRef a, StringRef b);
std::string operator+(StringRef a, const char* b);
std::string operator+(const char* a, StringRef b);
std::string operator+(StringRef a, const std::string& b);
std::string operator+(const std::string& a, StringRef b);
std::string operator+(std::string&& a, StringRef b);
std::string operator+(StringRef a, char b);
std::string operator+(char a, StringRef b);

}  // namespace foundation
