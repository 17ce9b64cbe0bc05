/*
 * Reads property lists in binary, XML and OpenStep text form into Value trees, and writes Value
 * trees as XML or binary. read picks the format from the first bytes: binary and XML data pass a
 * nesting check, go to libplist and are converted by fromPlist, while the rest goes to
 * OpenStepParser. Writing runs the other way, from toPlist through libplist's serialisers.
 * writeXMLFile and writeBinary run writableText before that, and writeXMLFile replaces its target
 * through a temporary file.
 */
#include "foundation/PropertyList.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>

#include "foundation/StringUtils.h"

namespace foundation::plist {

namespace {

constexpr long long kCorruptCode = 3840;  // NSPropertyListReadCorruptError
// Deepest nesting read from any format; deeper files are refused rather than recursed into.
constexpr int kMaxDepth = 1024;

Error corrupt(std::string message) {
    return Error{"NSCocoaErrorDomain", kCorruptCode, std::move(message)};
}

// ---------------------------------------------------------------------------------------
// libplist ownership.

struct PlistDeleter {
    // Frees the node with everything below it, so only a root belongs in a PlistPtr; nodes fetched
    // from an array or dictionary stay owned by that container.
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// For what libplist allocates with malloc and leaves to the caller: here the dictionary iterator
// and the copied keys.
struct MallocDeleter {
    void operator()(void* p) const { std::free(p); }
};
// The release function is a template argument, so each buffer type is tied to the libplist call
// that matches its origin.
template <void (*Free)(char*)>
struct BufferDeleter {
    void operator()(char* p) const { Free(p); }
};
using XmlBuffer = std::unique_ptr<char, BufferDeleter<plist_to_xml_free>>;
using BinBuffer = std::unique_ptr<char, BufferDeleter<plist_to_bin_free>>;

// ---------------------------------------------------------------------------------------
// plist_t -> Value

bool fromPlist(plist_t node, Value& out, int depth, std::string& error) {
    // Copies node and its children into out and only borrows the libplist tree. On false, error
    // holds the message and out is left as it was.
    plist_type type = plist_get_node_type(node);
    // Only containers recurse, so only they are limited. read passes 1 for the root, which allows
    // 1024 nested containers.
    if ((type == PLIST_ARRAY || type == PLIST_DICT) && depth > kMaxDepth) {
        error = "The property list nests too deeply";
        return false;
    }
    switch (type) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            out = Value(b != 0);
            return true;
        }
        case PLIST_UINT: {
            // libplist keeps negative integers as their two's complement.
            std::uint64_t u = 0;
            plist_get_uint_val(node, &u);
            out = Value(static_cast<long long>(u));
            return true;
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            out = Value(d);
            return true;
        }
        case PLIST_STRING: {
            std::uint64_t length = 0;
            const char* s = plist_get_string_ptr(node, &length);
            out = Value(std::string(s ? s : "", s ? length : 0));
            return true;
        }
        case PLIST_DATE: {
            // libplist hands out whole seconds and the magnitude of the fraction.
            std::int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            double fraction = usec / 1e6;
            // Before 2001 the magnitude has to be subtracted: sec -1 and usec 500000 mean -1.5,
            // not -0.5.
            double since2001 = sec < 0 ? sec - fraction : sec + fraction;
            out = Value(Date::fromTimeIntervalSinceReferenceDate(since2001));
            return true;
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
            out = Value(bytes ? Data(begin, begin + length) : Data());
            return true;
        }
        case PLIST_ARRAY: {
            std::uint32_t count = plist_array_get_size(node);
            Array items;
            items.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                // The element is created in place and filled by the recursion. The reference stays
                // valid because nothing else is added to items until the call returns.
                if (!fromPlist(plist_array_get_item(node, i), items.emplace_back(), depth + 1,
                               error)) {
                    return false;
                }
            }
            out = Value(std::move(items));
            return true;
        }
        case PLIST_DICT: {
            Dictionary entries;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            // The iterator is the caller's to free; the owner does so on each way out, including
            // after a failed child.
            std::unique_ptr<void, MallocDeleter> iterOwner(iter);
            while (true) {
                char* rawKey = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iter, &rawKey, &item);
                // The key is a fresh copy for each entry, freed at the end of the pass and also on
                // break or return.
                std::unique_ptr<char, MallocDeleter> key(rawKey);
                // A null item marks the end of the dictionary.
                if (!item) break;
                Value child;
                if (!fromPlist(item, child, depth + 1, error)) return false;
                entries.insert_or_assign(key ? key.get() : "", std::move(child));
            }
            out = Value(std::move(entries));
            return true;
        }
        case PLIST_UID: {
            // Keyed-archive references read as the platform shows them in XML.
            std::uint64_t uid = 0;
            plist_get_uid_val(node, &uid);
            // A reference to 5 becomes a dictionary with the single entry CF$UID = 5, which
            // toPlist treats like any other dictionary.
            out = Value::dictionary({{"CF$UID", Value(static_cast<long long>(uid))}});
            return true;
        }
        default:
            error = "The property list holds a value of unknown type";
            return false;
    }
}

// ---------------------------------------------------------------------------------------
// Value -> plist_t; null for the values property lists cannot hold.

plist_t newDate(Date date) {
    // Splits the date into the whole seconds and microseconds libplist takes. The seconds are a
    // signed 32-bit number, so dates outside that range are moved to its nearest end; otherwise
    // the cast below would overflow.
    double t = date.timeIntervalSinceReferenceDate();
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    if (!(t >= lo)) t = lo;  // also catches NaN
    if (t > hi) t = hi;
    double whole = std::trunc(t);
    // trunc rounds toward zero, so both parts have the same sign: -1.5 gives whole -1 and usec
    // -500000.
    auto usec = static_cast<std::int32_t>(std::lround((t - whole) * 1e6));
    return plist_new_date(static_cast<std::int32_t>(whole), usec);
}

plist_t toPlist(const Value& v) {
    // Builds a new libplist tree that the caller owns. A null result means there is nothing to
    // write, and containers leave such children out.
    switch (v.type()) {
        case Value::Type::Null:
        case Value::Type::JsonNull:
            return nullptr;
        case Value::Type::Bool:
            return plist_new_bool(v.boolValue() ? 1 : 0);
        case Value::Type::Integer:
            return plist_new_uint(static_cast<std::uint64_t>(v.integerValue()));
        case Value::Type::Double:
            return plist_new_real(v.doubleValue());
        case Value::Type::String:
            return plist_new_string(v.string().c_str());
        case Value::Type::Date:
            return newDate(v.date());
        case Value::Type::Data: {
            // An empty Data may have a null data() pointer, so a valid address is passed with
            // length 0.
            static const char kEmpty = 0;
            const Data& d = v.data();
            return plist_new_data(d.empty() ? &kEmpty : reinterpret_cast<const char*>(d.data()),
                                  d.size());
        }
        case Value::Type::Array: {
            plist_t array = plist_new_array();
            for (const Value& item : v.arrayValue()) {
                // The array takes ownership of child. A skipped null moves later items down: 1,
                // null, 2 is written as 1, 2.
                if (plist_t child = toPlist(item)) plist_array_append_item(array, child);
            }
            return array;
        }
        case Value::Type::Dictionary: {
            plist_t dict = plist_new_dict();
            // Keys in sorted order, so a file's bytes do not depend on how it was built.
            for (const auto* entry : v.dictionaryValue().sortedEntries()) {
                // The dictionary takes ownership of child; a key whose value is null is left out.
                if (plist_t child = toPlist(entry->second))
                    plist_dict_set_item(dict, entry->first.c_str(), child);
            }
            return dict;
        }
    }
    return nullptr;
}

// Text a property list cannot carry: invalid UTF-8 gives files readers refuse, and libplist
// keeps strings as C strings, so a NUL inside a key would cut it short.
bool writableText(const Value& v, int depth = 0) {
    // toPlist has no depth limit of its own, so this check, made before it by writeXMLFile and
    // writeBinary, also bounds its recursion.
    if (depth > kMaxDepth) return false;
    switch (v.type()) {
        case Value::Type::String:
            return StringUtils::isValidUTF8(v.string());
        case Value::Type::Array:
            for (const auto& item : v.arrayValue()) {
                if (!writableText(item, depth + 1)) return false;
            }
            return true;
        case Value::Type::Dictionary:
            for (const auto& [key, item] : v.dictionaryValue()) {
                // The search for NUL is separate because a NUL is itself valid UTF-8 and would
                // pass the first test.
                if (!StringUtils::isValidUTF8(key) || key.find('\0') != std::string::npos ||
                    !writableText(item, depth + 1)) {
                    return false;
                }
            }
            return true;
        default:
            return true;
    }
}

Error unwritableText() {
    return Error{"NSCocoaErrorDomain", 3851,
                 "The property list holds text that is not valid UTF-8 and could not be written"};
}

PlistPtr rootPlist(const Value& v) {
    // A root that property lists cannot hold, such as null, is written as an empty dictionary.
    plist_t root = toPlist(v);
    return PlistPtr(root ? root : plist_new_dict());
}

// ---------------------------------------------------------------------------------------
// The OpenStep text form.

class OpenStepParser {
public:
    // A recursive-descent parser over one position, i_. Its bool methods return false once fail
    // has recorded an error, and callers pass that straight up to parse. Only a view is kept, so
    // the text must outlive the parser, and each object parses one text.
    explicit OpenStepParser(std::string_view text) : s_(text) {}

    Result<Value> parse() {
        Value out;
        if (!skip()) return failure();
        if (i_ >= s_.size()) return Value(Dictionary{});  // nothing but comments
        std::size_t start = i_;
        if (!value(out, 1)) return failure();
        if (!skip()) return failure();
        // A .strings file starts like a lone string, so its first key is read as a value and only
        // the '=' after it shows what it is. Parsing then starts over at that key. A lone string
        // with nothing after it stays a string.
        if (i_ < s_.size() && s_[i_] == '=' && out.isString()) {
            // "key" = "value"; pairs with no braces around them.
            i_ = start;
            out = Value();
            if (!dictionaryBody(out, 1, false)) return failure();
        } else if (i_ < s_.size()) {
            fail("Unexpected text after the property list");
            return failure();
        }
        return out;
    }

private:
    Result<Value> failure() const {
        std::size_t line = 1;
        for (std::size_t k = 0; k < errorAt_ && k < s_.size(); ++k) line += s_[k] == '\n';
        return corrupt(error_ + " on line " + std::to_string(line));
    }

    bool fail(std::string message) {
        // The first failure is kept, with its position; a later one does not replace it.
        if (error_.empty()) {
            error_ = std::move(message);
            errorAt_ = i_;
        }
        return false;
    }

    // Skips white space and comments; false on an unterminated comment.
    bool skip() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++i_;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
                while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
                std::size_t end = s_.find("*/", i_ + 2);
                if (end == std::string_view::npos) return fail("Unterminated comment");
                i_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    static bool unquotedChar(char c) {
        // Slashes are allowed, so usr//lib stays one string: skip runs only between tokens and
        // does not see the // inside as a comment.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '$' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    bool value(Value& out, int depth) {
        // Reads one value at i_, which must already be past blanks and comments. Bare words and
        // numbers come back as strings: 12 gives the text "12".
        if (i_ >= s_.size()) return fail("Unexpected end of property list");
        char c = s_[i_];
        if (c == '{' || c == '(') {
            // Checked before the recursion. dictionaryBody and array pass depth + 1 for what they
            // hold, and strings and data are not limited.
            if (depth > kMaxDepth) return fail("The property list nests too deeply");
            ++i_;
            return c == '{' ? dictionaryBody(out, depth, true) : array(out, depth);
        }
        if (c == '<') return data(out);
        std::string text;
        if (!string(text)) return false;
        out = Value(std::move(text));
        return true;
    }

    bool string(std::string& out) {
        if (i_ >= s_.size()) return fail("Unexpected end of property list");
        char c = s_[i_];
        if (c == '"' || c == '\'') return quoted(out);
        std::size_t start = i_;
        while (i_ < s_.size() && unquotedChar(s_[i_])) ++i_;
        // Nothing consumed means c cannot start a string. Without this test a stray character
        // would read as an empty string.
        if (i_ == start) return fail(std::string("Unexpected character '") + c + "'");
        out.assign(s_.substr(start, i_ - start));
        return true;
    }

    static void appendUtf8(std::string& out, std::uint32_t cp) {
        // Expects a code point up to 0x10FFFF that is not a surrogate, which quoted sees to. For
        // example 0xE9 becomes the bytes C3 A9.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // \U followed by up to four hex digits: one UTF-16 unit.
    std::uint32_t utf16Unit() {
        std::uint32_t unit = 0;
        // Stops at the first character that is not a hex digit: \U41x gives 0x41 and leaves the x
        // to be read as text.
        for (int k = 0; k < 4 && i_ < s_.size() && hexDigit(s_[i_]) >= 0; ++k) {
            unit = unit * 16 + static_cast<std::uint32_t>(hexDigit(s_[i_++]));
        }
        return unit;
    }

    bool quoted(std::string& out) {
        // Starts on the opening quote and succeeds with i_ just past the matching one. The other
        // kind of quote needs no escape inside.
        char quote = s_[i_];
        std::size_t open = i_++;
        while (i_ < s_.size()) {
            // Plain characters up to the next quote or escape in one piece (a strings
            // table is read whole when its first text is shown).
            std::size_t plain = i_;
            while (plain < s_.size() && s_[plain] != quote && s_[plain] != '\\') ++plain;
            out.append(s_.data() + i_, plain - i_);
            i_ = plain;
            if (i_ >= s_.size()) break;
            char c = s_[i_++];
            if (c == quote) return true;
            if (i_ >= s_.size()) break;
            char e = s_[i_++];
            switch (e) {
                case 'a':
                    out += '\a';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'v':
                    out += '\v';
                    break;
                case 'U': {
                    std::uint32_t unit = utf16Unit();
                    // A high surrogate followed by another \U escape may be half of a pair:
                    // \UD83D\UDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                    if (unit >= 0xD800 && unit <= 0xDBFF && i_ + 1 < s_.size() && s_[i_] == '\\' &&
                        s_[i_ + 1] == 'U') {
                        std::size_t back = i_;
                        i_ += 2;
                        std::uint32_t low = utf16Unit();
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            // Not a low surrogate: step back, so the second escape is read again
                            // as a character of its own.
                            i_ = back;
                        }
                    }
                    // A surrogate left without its partner has no UTF-8 form and becomes the
                    // replacement character.
                    if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
                    appendUtf8(out, unit);
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {
                        // Up to three octal digits: a byte of the old 8-bit encoding,
                        // read as Latin-1.
                        std::uint32_t byte = static_cast<std::uint32_t>(e - '0');
                        // \351 is 3 * 64 + 5 * 8 + 1 = 233, which is é. Three digits can reach
                        // 511, so the mask below keeps the low eight bits.
                        for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7';
                             ++k) {
                            byte = byte * 8 + static_cast<std::uint32_t>(s_[i_++] - '0');
                        }
                        appendUtf8(out, byte & 0xFF);
                    } else {
                        out += e;  // \" \' \\ and any other character stand for themselves
                    }
            }
        }
        // Back to the opening quote, so the error names the line where the string began and not
        // the end of the text.
        i_ = open;
        return fail("Unterminated quoted string");
    }

    bool data(Value& out) {
        std::size_t open = i_++;
        Data bytes;
        // The first digit of a byte while it waits for its second, or -1. Blanks may fall between
        // the two: 4 8 is the single byte 0x48.
        int high = -1;
        while (i_ < s_.size() && s_[i_] != '>') {
            char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++i_;
                continue;
            }
            int d = hexDigit(c);
            if (d < 0) return fail("Invalid character in data");
            ++i_;
            if (high < 0) {
                high = d;
            } else {
                bytes.push_back(static_cast<std::uint8_t>(high * 16 + d));
                high = -1;
            }
        }
        if (i_ >= s_.size()) {
            // As for quoted strings, the error points at the opening bracket.
            i_ = open;
            return fail("Unterminated data");
        }
        if (high >= 0) return fail("Data has an odd number of hex digits");
        ++i_;
        out = Value(std::move(bytes));
        return true;
    }

    bool array(Value& out, int depth) {
        Array items;
        while (true) {
            if (!skip()) return false;
            if (i_ >= s_.size()) return fail("Unterminated array");
            // Looked for ahead of each value, so () is empty and a comma may come before the
            // bracket: (a, b,) has two items.
            if (s_[i_] == ')') {
                ++i_;
                break;
            }
            if (!value(items.emplace_back(), depth + 1)) return false;
            if (!skip()) return false;
            // If the text ends after a value, neither branch runs and the next pass reports the
            // unterminated array.
            if (i_ < s_.size() && s_[i_] == ',') {
                ++i_;
            } else if (i_ < s_.size() && s_[i_] != ')') {
                return fail("Expected ',' or ')' in array");
            }
        }
        out = Value(std::move(items));
        return true;
    }

    // Entries up to '}' (braced) or the end of the text (a .strings file).
    bool dictionaryBody(Value& out, int depth, bool braced) {
        // The caller has already consumed the opening brace, if there is one. The semicolon is
        // required after each entry, the last one included.
        Dictionary entries;
        while (true) {
            if (!skip()) return false;
            if (i_ >= s_.size()) {
                if (braced) return fail("Unterminated dictionary");
                break;
            }
            if (braced && s_[i_] == '}') {
                ++i_;
                break;
            }
            std::string key;
            // Tested here to give a clearer message; string would only report an unexpected
            // character.
            if (s_[i_] == '{' || s_[i_] == '(' || s_[i_] == '<') {
                return fail("Dictionary keys must be strings");
            }
            if (!string(key)) return false;
            if (!skip()) return false;
            if (i_ >= s_.size() || s_[i_] != '=') return fail("Expected '=' after key");
            ++i_;
            if (!skip()) return false;
            Value item;
            if (!value(item, depth + 1)) return false;
            if (!skip()) return false;
            if (i_ >= s_.size() || s_[i_] != ';') return fail("Expected ';' after value");
            ++i_;
            // A repeated key keeps the value that comes last.
            entries.insert_or_assign(std::move(key), std::move(item));
        }
        out = Value(std::move(entries));
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::string error_;
    std::size_t errorAt_ = 0;
};

// ---------------------------------------------------------------------------------------
// Format detection and files.

bool startsWith(std::string_view s, std::string_view prefix) {
    // substr stops at the end of the text, so an s shorter than the prefix simply compares
    // unequal.
    return s.substr(0, prefix.size()) == prefix;
}

bool looksLikeXml(std::string_view s) {
    // Only this copy of the view is trimmed; the caller's bytes keep their BOM and blanks. Whole
    // openings are compared because a lone '<' also starts OpenStep data.
    if (startsWith(s, "\xEF\xBB\xBF")) s.remove_prefix(3);
    while (!s.empty() && (s[0] == ' ' || s[0] == '\t' || s[0] == '\n' || s[0] == '\r')) {
        s.remove_prefix(1);
    }
    return startsWith(s, "<?xml") || startsWith(s, "<!DOCTYPE") || startsWith(s, "<plist") ||
           startsWith(s, "<!--");
}

// libplist recurses once per nesting level while reading XML; refuse deeper documents
// before handing them over. Counting opening container tags is an upper bound.
bool xmlTooDeep(std::string_view s) {
    int depth = 0;
    for (std::size_t i = 0; (i = s.find('<', i)) != std::string_view::npos; ++i) {
        std::string_view tag = s.substr(i + 1);
        if (startsWith(tag, "array>") || startsWith(tag, "dict>")) {
            if (++depth > kMaxDepth) return true;
        } else if (startsWith(tag, "/array>") || startsWith(tag, "/dict>")) {
            --depth;
        }
    }
    return false;
}

// libplist also recurses per level while reading binary property lists, where a few
// bytes per level make very deep files cheap to craft. This walks the object table first
// (each object once; longest reference chain) and refuses deep or inconsistent files.
enum class BinaryShape { Fine, TooDeep, Damaged };

BinaryShape binaryShape(std::string_view s) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const std::uint64_t size = s.size();
    // The 8-byte header and 32-byte trailer are the least a file needs. The test also keeps size -
    // 32 from wrapping.
    if (size < 8 + 32) return BinaryShape::Damaged;
    // Reads a big-endian number of 1 to 8 bytes, so 01 00 gives 256; false if it would leave the
    // file. Comparing size - at with width avoids a sum that could wrap.
    auto uint = [&](std::uint64_t at, unsigned width, std::uint64_t& out) {
        if (width == 0 || width > 8 || at > size || size - at < width) return false;
        out = 0;
        for (unsigned k = 0; k < width; ++k) out = (out << 8) | b[at + k];
        return true;
    };
    // The trailer holds the width of table offsets, the width of object references, the object
    // count, the number of the root object and the position of the offset table.
    const std::uint64_t trailer = size - 32;
    const unsigned offsetSize = b[trailer + 6];
    const unsigned refSize = b[trailer + 7];
    std::uint64_t count = 0, top = 0, table = 0;
    uint(trailer + 8, 8, count);
    uint(trailer + 16, 8, top);
    uint(trailer + 24, 8, table);
    // Dividing the space avoids overflow in count * offsetSize. Once this passes, each object
    // number below count has a table entry inside the file, and the vectors sized by count below
    // are bounded by the file's size. A count of 0 fails on top >= count.
    if (offsetSize == 0 || offsetSize > 8 || refSize == 0 || refSize > 8 || top >= count ||
        count > size || table > trailer || (trailer - table) / offsetSize < count) {
        return BinaryShape::Damaged;
    }
    // A container's references: where they start and how many. Leaves have none.
    auto children = [&](std::uint64_t object, bool& container, std::uint64_t& first,
                        std::uint64_t& n) {
        std::uint64_t offset = 0;
        if (!uint(table + object * offsetSize, offsetSize, offset) || offset >= trailer) {
            return false;
        }
        unsigned type = b[offset] >> 4;
        // The high nibble is the type: 0xA an array, 0xC a set, 0xD a dictionary. The low nibble
        // is the number of entries, unless it is 15.
        container = type == 0xA || type == 0xC || type == 0xD;
        n = container ? (b[offset] & 0x0F) : 0;
        first = offset + 1;
        // Larger counts follow as an integer object whose low nibble gives its width as a power of
        // two. AF 10 14 has a one-byte count, 0x14 = 20, and its references start 3 bytes after
        // offset. Widths above 8 are turned down by uint.
        if (container && n == 0x0F) {
            if (first >= trailer || (b[first] >> 4) != 0x1) return false;
            unsigned width = 1u << (b[first] & 0x0F);
            if (!uint(first + 1, width, n)) return false;
            first += 1 + width;
        }
        if (type == 0xD) {
            // Bounding n before it is doubled keeps the product from wrapping.
            if (n > count) return false;
            n *= 2;  // key references, then value references
        }
        return n == 0 || (first < trailer && n <= (trailer - first) / refSize);
    };
    // Dictionary keys must be ASCII or UTF-16 strings within the file and free of NUL:
    // libplist asserts (and aborts the process) on a key whose text holds a NUL.
    auto validKey = [&](std::uint64_t object) {
        std::uint64_t offset = 0;
        // The number comes straight from a reference in the file, so it is compared with count
        // before it is used to index the table.
        if (object >= count || !uint(table + object * offsetSize, offsetSize, offset) ||
            offset >= trailer) {
            return false;
        }
        unsigned type = b[offset] >> 4;
        if (type != 0x5 && type != 0x6) return false;
        std::uint64_t n = b[offset] & 0x0F;
        std::uint64_t at = offset + 1;
        if (n == 0x0F) {
            if (at >= trailer || (b[at] >> 4) != 0x1) return false;
            unsigned width = 1u << (b[at] & 0x0F);
            if (!uint(at + 1, width, n)) return false;
            at += 1 + width;
        }
        // UTF-16 counts units of two bytes, so a NUL there is two zero bytes; one zero byte is
        // ordinary, as in 00 41 for A.
        const unsigned unit = type == 0x6 ? 2 : 1;
        if (at > trailer || n > (trailer - at) / unit) return false;
        for (std::uint64_t k = 0; k < n; ++k) {
            if (unit == 1 ? b[at + k] == 0 : (b[at + 2 * k] == 0 && b[at + 2 * k + 1] == 0)) {
                return false;
            }
        }
        return true;
    };
    auto validKeys = [&](std::uint64_t object, std::uint64_t first, std::uint64_t n) {
        std::uint64_t offset = 0;
        // The result needs no test, because children has already accepted this object and its
        // offset.
        uint(table + object * offsetSize, offsetSize, offset);
        if ((b[offset] >> 4) != 0xD) return true;
        // n counts keys and values together, keys first: with n = 6 only the first 3 references
        // are checked.
        for (std::uint64_t k = 0; k < n / 2; ++k) {
            std::uint64_t key = 0;
            if (!uint(first + k * refSize, refSize, key) || !validKey(key)) return false;
        }
        return true;
    };
    // Iterative depth-first walk over containers; height[] memoises finished objects.
    std::vector<std::uint32_t> height(count, 0);
    std::vector<std::uint8_t> state(count, 0);  // 0 new, 1 on the path, 2 done
    // One open container: n references starting at first, of which next is the index of the one to
    // follow.
    struct Frame {
        std::uint64_t object, first, n, next;
        std::uint32_t height;
    };
    std::vector<Frame> path;
    // Visits an object reached from the current path: leaves finish at once.
    auto visit = [&](std::uint64_t object) {
        bool container = false;
        Frame f{object, 0, 0, 0, 1};
        if (!children(object, container, f.first, f.n)) return BinaryShape::Damaged;
        if (!container) {
            state[object] = 2;
            return BinaryShape::Fine;
        }
        // path holds the containers already open, so 1024 are allowed and one more is refused.
        if (path.size() >= static_cast<std::size_t>(kMaxDepth)) return BinaryShape::TooDeep;
        if (!validKeys(object, f.first, f.n)) return BinaryShape::Damaged;
        state[object] = 1;
        path.push_back(f);
        return BinaryShape::Fine;
    };
    if (BinaryShape r = visit(top); r != BinaryShape::Fine) return r;
    while (!path.empty()) {
        Frame& f = path.back();
        if (f.next == f.n) {
            height[f.object] = f.height;
            state[f.object] = 2;
            // Copied because pop_back destroys the frame that f refers to. The parent is then at
            // least one level higher than this object.
            std::uint32_t h = f.height;
            path.pop_back();
            if (!path.empty()) path.back().height = std::max(path.back().height, h + 1);
            continue;
        }
        std::uint64_t child = 0;
        uint(f.first + f.next * refSize, refSize, child);
        // Advanced before visit, which may push onto path and move the frames; f must not be used
        // after that call.
        ++f.next;
        // State 1 means the child is an ancestor or the object itself, a cycle that could never be
        // unfolded into a tree. The range test must come first, as it guards the index.
        if (child >= count || state[child] == 1) return BinaryShape::Damaged;
        if (state[child] == 2) {
            // A shared object is not walked again but still counts with its full height: 1000 open
            // containers and a finished child of height 30 make 1030, over the limit.
            if (path.size() + height[child] > static_cast<std::size_t>(kMaxDepth)) {
                return BinaryShape::TooDeep;
            }
            f.height = std::max(f.height, height[child] + 1);
            continue;
        }
        if (BinaryShape r = visit(child); r != BinaryShape::Fine) return r;
    }
    return BinaryShape::Fine;
}

long long readErrorCode(int err) { return err == ENOENT ? 260 : (err == EACCES ? 257 : 256); }

long long writeErrorCode(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
            return 513;  // NSFileWriteNoPermissionError
        case ENOSPC:
            return 640;  // NSFileWriteOutOfSpaceError
        case ENOENT:
            return 4;  // NSFileNoSuchFileError
        default:
            return 512;  // NSFileWriteUnknownError
    }
}

Error writeError(const std::string& path, int err) {
    // err is passed in and not read from errno, since calls made during clean-up may have changed
    // errno by then.
    return Error{"NSCocoaErrorDomain", writeErrorCode(err),
                 "The file \"" + path + "\" couldn't be saved: " + std::strerror(err)};
}

}  // namespace

Result<Document> read(std::string_view bytes) {
    // Refused here because OpenStepParser would read empty text as an empty dictionary.
    if (bytes.empty()) return corrupt("The property list is empty");
    // libplist takes lengths as 32-bit numbers, so this keeps the casts below from cutting the
    // size short.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        return corrupt("The property list is too large");
    }
    // The order matters: OpenStep text has no signature and takes whatever the other two tests
    // leave, and "bplist" would itself pass there as an unquoted string.
    if (startsWith(bytes, "bplist")) {
        // Must run before plist_from_bin, which the deep files and NUL keys refused here could
        // crash.
        switch (binaryShape(bytes)) {
            case BinaryShape::TooDeep:
                return corrupt("The property list nests too deeply");
            case BinaryShape::Damaged:
                return corrupt("The binary property list is damaged");
            case BinaryShape::Fine:
                break;
        }
        plist_t raw = nullptr;
        plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
        // Owned before the first test, so each return below frees the tree.
        PlistPtr root(raw);
        if (!root) return corrupt("The binary property list is damaged");
        Document doc{Value(), Format::Binary};
        std::string error;
        if (!fromPlist(root.get(), doc.value, 1, error)) return corrupt(error);
        return doc;
    }
    if (looksLikeXml(bytes)) {
        if (xmlTooDeep(bytes)) return corrupt("The property list nests too deeply");
        plist_t raw = nullptr;
        plist_from_xml(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
        PlistPtr root(raw);
        if (!root) return corrupt("The XML property list is not well-formed");
        Document doc{Value(), Format::XML};
        std::string error;
        if (!fromPlist(root.get(), doc.value, 1, error)) return corrupt(error);
        return doc;
    }
    Result<Value> value = OpenStepParser(bytes).parse();
    if (!value.ok()) return value.error();
    return Document{std::move(value).value(), Format::OpenStep};
}

Result<Document> readFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        // Saved at once, because building the message may change errno.
        int err = errno;
        return Error{"NSCocoaErrorDomain", readErrorCode(err),
                     "The file \"" + path + "\" couldn't be read: " + std::strerror(err)};
    }
    std::string bytes;
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
    // fread returns 0 both at the end and on an error; ferror tells them apart. errno is saved
    // before fclose can change it.
    bool failed = std::ferror(f) != 0;
    int err = errno;
    std::fclose(f);
    if (failed) {
        return Error{"NSCocoaErrorDomain", readErrorCode(err),
                     "The file \"" + path + "\" couldn't be read: " + std::strerror(err)};
    }
    return read(bytes);
}

std::string writeXML(const Value& v) {
    PlistPtr root = rootPlist(v);
    char* raw = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &raw, &length);
    XmlBuffer xml(raw);
    return xml ? std::string(xml.get(), length) : std::string();
}

Status writeXMLFile(const Value& v, const std::string& path) {
    if (!writableText(v)) return unwritableText();
    std::string xml = writeXML(v);
    std::string::size_type slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The temporary file sits beside the target, so the rename stays within one file system:
    // "/a/b.plist" uses "/a/.b.plist.XXXXXX" and "b.plist" uses "./.b.plist.XXXXXX".
    std::string temp = folder + (slash == std::string::npos ? "/." : ".") + name + ".XXXXXX";

    // mkstemp writes the chosen name into temp, which rename and unlink use later. It opens the
    // file to its owner alone, so the permissions are set explicitly.
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return writeError(path, errno);
    // Keep the permissions of the file being replaced; new files get rw-r--r--.
    struct stat existing {};
    ::fchmod(fd, ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644);

    const char* p = xml.data();
    std::size_t left = xml.size();
    int err = 0;
    // write may take only part of the data or be interrupted by a signal; the loop goes on from
    // where it stopped.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The data should reach the disk before the rename, or a crash could leave the target's name
    // on an incomplete file.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    // close stands first in the test so that it also runs after an error; the earliest error is
    // the one kept.
    if (::close(fd) != 0 && err == 0) err = errno;
    // rename replaces the target in one step, so readers find either the old file or the new one.
    // After an earlier error it is skipped and the old file stays.
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return writeError(path, err);
    }
    return okStatus();
}

Result<std::string> writeBinary(const Value& v) {
    if (!writableText(v)) return unwritableText();
    PlistPtr root = rootPlist(v);
    char* raw = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &raw, &length);
    BinBuffer bin(raw);
    if (!bin)
        return Error{"NSCocoaErrorDomain", 3851, "The binary property list could not be written"};
    // Built with the length, since binary data contains zero bytes that would end a C string
    // early.
    return std::string(bin.get(), length);
}

}  // namespace foundation::plist
