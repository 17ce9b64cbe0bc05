/*
 * Reads typed values out of parsed JSON and fetches the bytes to parse. Each reader looks up a
 * key, deals with a missing or null value and then checks the type, throwing a DecodingFailure on
 * a mismatch. Calls to the readers and to parse therefore belong inside guarded, which turns the
 * exception into a Result. readURL reports its failures as a returned error instead.
 */
#include "football/FootballCoding.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "backend/RadioRestAPI.h"
#include "football/HTTPLoad.h"
#include "foundation/JSON.h"
#include "foundation/URL.h"
#include "net/URLRequest.h"

namespace tunora::football_coding {

using foundation::Value;

namespace {

std::string typeName(const Value& v) {
    switch (v.type()) {
        case Value::Type::JsonNull:
        case Value::Type::Null:
            return "null";
        case Value::Type::Bool:
            return "a boolean";
        case Value::Type::Integer:
        case Value::Type::Double:
            return "a number";
        case Value::Type::String:
            return "a string";
        case Value::Type::Array:
            return "an array";
        case Value::Type::Dictionary:
            return "a dictionary";
        default:
            return "another value";
    }
}

// A missing key and an explicit JSON null are different kinds of value here, and each gets its own
// message. The type check is left to the caller.
const Value& present(const Value& o, std::string_view key, std::string_view expected) {
    const Value& v = o[key];
    if (v.isNull()) keyNotFound(key);
    if (v.isJsonNull()) valueNotFound(key, expected);
    return v;
}

std::optional<long long> integral(const Value& v) {
    if (v.isInteger()) return v.integerValue();
    if (v.isDouble()) {
        // The upper bound is exclusive because 2^63 itself does not fit a long long and casting it
        // would be undefined; -2^63 fits and is accepted. Infinity and NaN are turned away first.
        const double d = v.doubleValue();
        // Integral and within 64 signed bits: 3.0 reads as 3, 3.5 does not.
        if (std::isfinite(d) && std::floor(d) == d && d >= -9223372036854775808.0 &&
            d < 9223372036854775808.0)
            return static_cast<long long>(d);
    }
    return std::nullopt;
}

}  // namespace

void typeMismatch(std::string_view key, std::string_view expected) {
    throw DecodingFailure{{kErrorDomain, kCorruptCode,
                           "Expected to decode " + std::string(expected) + " at \"" +
                               std::string(key) + "\" but found another type."}};
}

// Shares its error code with valueNotFound, so only the message tells a missing key from a null
// one.
void keyNotFound(std::string_view key) {
    throw DecodingFailure{{kErrorDomain, kValueNotFoundCode,
                           "No value associated with key \"" + std::string(key) + "\"."}};
}

void valueNotFound(std::string_view key, std::string_view expected) {
    throw DecodingFailure{{kErrorDomain, kValueNotFoundCode,
                           "Expected " + std::string(expected) + " value at \"" + std::string(key) +
                               "\" but found null instead."}};
}

// Hands back the same reference, so the check can wrap a value in place; nothing is copied.
const Value& object(const Value& v, std::string_view what) {
    if (!v.isDictionary())
        throw DecodingFailure{{kErrorDomain, kCorruptCode,
                               "Expected to decode " + std::string(what) + " but found " +
                                   typeName(v) + " instead."}};
    return v;
}

// isNil covers both a missing key and a null, which give nullopt. A present value of another type
// still throws: 5 under the key is an error, not an absent text.
std::optional<std::string> optText(const Value& o, std::string_view key) {
    const Value& v = o[key];
    if (v.isNil()) return std::nullopt;
    if (!v.isString()) typeMismatch(key, "String");
    return v.stringValue();
}

std::string text(const Value& o, std::string_view key) {
    const Value& v = present(o, key, "String");
    if (!v.isString()) typeMismatch(key, "String");
    return v.stringValue();
}

std::optional<long long> optInteger(const Value& o, std::string_view key) {
    const Value& v = o[key];
    if (v.isNil()) return std::nullopt;
    auto i = integral(v);
    if (!i) typeMismatch(key, "Int");
    return i;
}

// Absence throws in present before the number is looked at. 7.0 gives 7, while 7.5 or the string
// "7" is a type mismatch.
long long integer(const Value& o, std::string_view key) {
    auto i = integral(present(o, key, "Int"));
    if (!i) typeMismatch(key, "Int");
    return *i;
}

std::optional<bool> optBool(const Value& o, std::string_view key) {
    const Value& v = o[key];
    if (v.isNil()) return std::nullopt;
    if (!v.isBool()) typeMismatch(key, "Bool");
    return v.boolValue();
}

// The pointer leads into o and is valid only as long as o is, so the parsed document has to
// outlive its use.
const Value* optObject(const Value& o, std::string_view key) {
    const Value& v = o[key];
    if (v.isNil()) return nullptr;
    if (!v.isDictionary()) typeMismatch(key, "Dictionary");
    return &v;
}

const Value& requiredObject(const Value& o, std::string_view key) {
    const Value& v = present(o, key, "Dictionary");
    if (!v.isDictionary()) typeMismatch(key, "Dictionary");
    return v;
}

Value parse(std::string_view bytes) {
    auto parsed = foundation::json::parse(bytes);
    if (!parsed.ok())
        throw DecodingFailure{{kErrorDomain, kCorruptCode,
                               "The given data was not valid JSON. " + parsed.error().message}};
    return std::move(parsed).value();
}

// The http(s) branch blocks until the transfer ends and caps the body's size, so it must stay off
// the main thread. Anything else is treated as a file.
foundation::Result<std::string> readURL(std::string_view url) {
    auto parsed = foundation::URL::fromString(url);
    if (parsed && (parsed->scheme() == "http" || parsed->scheme() == "https")) {
        auto answer =
            football_http::load(net::URLRequest(std::string(url)), RadioRestAPI::kMaxListAnswerBytes);
        if (!answer.ok()) return answer.error();
        return std::move(answer->body);
    }
    // A file URL gives its path; other text, such as "/tmp/a.json", is opened exactly as given.
    const std::string path = parsed && parsed->isFileURL() ? parsed->path() : std::string(url);
    // Binary mode keeps line endings and bytes unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return foundation::Error{kErrorDomain, 260,
                                 "The file couldn’t be opened because there is no such file."};
    std::ostringstream out;
    // An empty file inserts nothing and yields an empty string, not an error; parsing is left to
    // judge it.
    out << in.rdbuf();
    return out.str();
}

}  // namespace tunora::football_coding
