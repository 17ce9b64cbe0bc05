#pragma once
// Strict reading of the football service's JSON into records: a required key must hold a
// non-null value of its type, an optional one may be missing or null, an integer must be an
// integral number. Internal to football/.
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Result.h"
#include "foundation/Value.h"

namespace tunora::football_coding {

// Thrown inside a decode and turned into a foundation::Error at the record's or answer's
// entry point; it never leaves football/.
struct DecodingFailure {
    foundation::Error error;
};

inline constexpr const char* kErrorDomain = "NSCocoaErrorDomain";
inline constexpr long long kCorruptCode = 4864;
inline constexpr long long kValueNotFoundCode = 4865;

[[noreturn]] void typeMismatch(std::string_view key, std::string_view expected);
[[noreturn]] void keyNotFound(std::string_view key);
[[noreturn]] void valueNotFound(std::string_view key, std::string_view expected);

// The object itself; fails when it is not a JSON object.
const foundation::Value& object(const foundation::Value& v, std::string_view what);

std::optional<std::string> optText(const foundation::Value& o, std::string_view key);
std::string text(const foundation::Value& o, std::string_view key);
std::optional<long long> optInteger(const foundation::Value& o, std::string_view key);
long long integer(const foundation::Value& o, std::string_view key);
std::optional<bool> optBool(const foundation::Value& o, std::string_view key);
// The nested object at key, or nullptr when the key is missing or null.
const foundation::Value* optObject(const foundation::Value& o, std::string_view key);
const foundation::Value& requiredObject(const foundation::Value& o, std::string_view key);

// Parses JSON bytes, turning a parse error into a decoding failure.
foundation::Value parse(std::string_view bytes);
// Reads the whole content of a URL (file URLs and plain paths; http(s) synchronously).
foundation::Result<std::string> readURL(std::string_view url);

template <class F>
auto guarded(F&& f) -> foundation::Result<decltype(f())> {
    try {
        return f();
    } catch (const DecodingFailure& failure) {
        return failure.error;
    }
}

}  // namespace tunora::football_coding
