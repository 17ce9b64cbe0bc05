#pragma once
// Property lists in and out of foundation::Value.
//
// read() takes the three forms the platform reads: binary ("bplist00"), XML, and the old
// OpenStep text form ({ key = value; }, ( a, b ), "quoted" or unquoted strings, <hex data>,
// // and /* */ comments; a top-level list of "key" = "value"; pairs, as in .strings files,
// reads as a dictionary). OpenStep text has no numbers, booleans or dates: every scalar
// in it is a string or data.
//
// Dates are stored by property lists as seconds since 2001-01-01 in 32 bits, so dates
// before 1933 or after 2069 are clamped to that range when written.
//
// Writing skips Null and JSON-null values inside containers (property lists have no null);
// a Null or JSON-null top-level value is written as an empty dictionary.
#include <string>
#include <string_view>

#include "foundation/Result.h"
#include "foundation/Value.h"

namespace foundation::plist {

enum class Format { XML, Binary, OpenStep };

struct Document {
    Value value;
    Format format = Format::XML;
};

// Errors are NSCocoaErrorDomain 3840 with a message naming the problem.
Result<Document> read(std::string_view bytes);
Result<Document> readFile(const std::string& path);

// The platform's XML property-list text (tab-indented, with the DOCTYPE header).
std::string writeXML(const Value& v);
// Writes to a temporary file in the same folder and renames it over `path`, so readers
// see the old or the new file, never half of one.
Status writeXMLFile(const Value& v, const std::string& path);
Result<std::string> writeBinary(const Value& v);

}  // namespace foundation::plist
