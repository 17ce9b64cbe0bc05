/*
 * Builds std::strings by concatenation when one operand is a StringRef, copying both sides once
 * into a buffer reserved for their total length, except where a temporary can be extended.
 */
#include "foundation/StringRef.h"

#include <cstring>

namespace foundation {

namespace {

std::string joined(std::string_view a, std::string_view b) {
    std::string s;
    s.reserve(a.size() + b.size());
    s.append(a);
    s.append(b);
    return s;
}

}  // namespace

std::string operator+(StringRef a, StringRef b) { return joined(a, b); }
std::string operator+(StringRef a, const char* b) { return joined(a, b); }
std::string operator+(const char* a, StringRef b) { return joined(a, b); }
std::string operator+(StringRef a, const std::string& b) { return joined(a, b); }
std::string operator+(const std::string& a, StringRef b) { return joined(a, b); }
// Appends to the temporary and moves it out, so a chain a + b + c keeps extending one string.
std::string operator+(std::string&& a, StringRef b) {
    a.append(b);
    return std::move(a);
}
std::string operator+(StringRef a, char b) { return joined(a, std::string_view(&b, 1)); }
std::string operator+(char a, StringRef b) { return joined(std::string_view(&a, 1), b); }

}  // namespace foundation
