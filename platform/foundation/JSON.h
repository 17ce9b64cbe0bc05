#pragma once
// JSON in and out of foundation::Value, with the platform's JSON serialization rules.
//
// Reading accepts fragments (a bare number, string or null at the top level), maps
// null to Value::jsonNull(), true/false to Bool, integers that fit in 64 signed bits
// to Integer and every other number (fractions, exponents, larger integers) to Double.
// Input must be valid UTF-8 and nest at most kMaxDepth arrays/objects deep. A key that
// appears twice in one object keeps its last value.
//
// Writing follows the platform's output: "/" is escaped as "\/" unless
// WithoutEscapingSlashes is given, control characters are escaped (\b \f \n \r \t or
// \u00XX), other characters stay UTF-8. Pretty output indents by two spaces and
// separates keys from values with " : "; empty containers print as [] and {}.
// Dictionary keys come out in the dictionary's order (for a parsed document, the
// document's own), or byte-wise sorted with SortedKeys. Values JSON cannot hold are written as:
// Null -> null, non-finite doubles -> null, dates -> "2001-01-01T00:00:00.000Z" (UTC,
// milliseconds), data -> base64 string.
#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/Result.h"
#include "foundation/Value.h"

namespace foundation::json {

// Deepest nesting of arrays and objects that parse() accepts.
inline constexpr int kMaxDepth = 1024;

struct ParseError {
    std::size_t offset = 0;  // byte offset of the problem in the input
    std::string message;     // what is wrong, e.g. "Invalid value"

    // The platform's error: NSCocoaErrorDomain, code 3840, message
    // "<message> around character <offset>.".
    Error toError() const;
    operator Error() const { return toError(); }
};

Result<Value> parse(std::string_view text);
// A string with room for the reader's padding after its characters is read in place;
// otherwise it is copied first, as a view always is.
Result<Value> parse(const std::string& text);
Result<Value> parse(const char* text);
// As parse(); on failure also fills *error (when not null) with the offset and message.
Result<Value> parse(std::string_view text, ParseError* error);
// Reads the whole file and parses it; a missing or unreadable file is an error too.
Result<Value> parseFile(const std::string& path);

// Each thread that parses keeps its reader's buffers for its next parse (sized by the
// largest document it read, about ten bytes per byte of JSON). A thread that rests lets
// them go: giveFreedMemoryBack and giveThisThreadsHeapTopBack (HeapPolicy.h) call this.
// Returns about the bytes let go.
std::size_t releaseThisThreadsReader();
// About the bytes the calling thread's reader keeps for its next parse.
std::size_t thisThreadsReaderBytes();

enum WriteOptions : unsigned {
    Compact = 0,
    Pretty = 1,
    SortedKeys = 2,
    WithoutEscapingSlashes = 4
};

std::string write(const Value& v, unsigned options = Compact);

// True when v is an array or dictionary made only of strings, finite numbers, booleans,
// JSON nulls, arrays and dictionaries: what write() turns into JSON without loss.
bool isValidJSONObject(const Value& v);

}  // namespace foundation::json
