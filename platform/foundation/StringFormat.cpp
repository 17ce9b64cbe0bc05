/*
 * Expands a printf-style format over a list of Values in one left-to-right scan: literal runs are
 * copied, and each directive is parsed into a Spec, matched to an argument and rendered. Numeric
 * conversions go to snprintf through a rebuilt specification, while text, characters and pointers
 * are padded here, because C counts widths in bytes and these count code points. Directives draw
 * on one running argument counter unless they name a position. A missing argument or an unknown
 * conversion is logged and the scan goes on.
 */
#include "foundation/StringFormat.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "foundation/Log.h"

namespace foundation {

namespace {

const Logger& stringFormatLog() {
    static const Logger log("foundation", "StringFormat");
    return log;
}

// Widths and precisions beyond this are clamped: format strings come from translation files,
// and a stray "%999999999@" must not allocate gigabytes or spin for a minute.
constexpr int kMaxField = 1024;

// The limits are applied before the cast, so a number outside int cannot wrap: 5000 gives 1024 and
// -5000 gives -1024. The sign survives because a negative `*` width means left alignment.
int clampField(long long n) {
    if (n > kMaxField) return kMaxField;
    if (n < -kMaxField) return -kMaxField;
    return static_cast<int>(n);
}

std::string utf8(char32_t c) {
    // Surrogates and values past the last code point have no UTF-8 form.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::string objectText(const Value& v) {
    switch (v.type()) {
        case Value::Type::String:
            return v.string();
        case Value::Type::Bool:
        case Value::Type::Integer:
        case Value::Type::Double:
            return v.stringValue();
        default:
            return v.description();
    }
}

// Cuts text to a number of code points (precision of %@ and %s) without splitting one.
std::string truncated(const std::string& s, int precision) {
    std::size_t i = 0;
    for (int n = 0; i < s.size() && n < precision; ++n) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return s.substr(0, i);
}

std::size_t codePoints(const std::string& s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// T must match the conversion that ends `spec`, because snprintf reads its argument unchecked:
// long long for lld, unsigned long long for llu or llx, double for f.
template <class T>
std::string cFormat(const std::string& spec, T value) {
    char buf[128];
    int n = std::snprintf(buf, sizeof buf, spec.c_str(), value);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof buf)
        return std::string(buf, static_cast<std::size_t>(n));
    // snprintf returns the full length even when the buffer cut the text, so n + 1 bytes hold it
    // with its NUL. "%f" of 1e300 needs 308 characters and comes this way.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

// One parsed directive. A width or precision of -1 means none was given, which differs from 0:
// "%.0f" prints no decimals, "%f" prints six.
struct Spec {
    std::string flags;
    int width = -1;
    int precision = -1;
    std::string length;
    char conversion = 0;
};

}  // namespace

std::string stringWithFormat(std::string_view format, const std::vector<Value>& args) {
    std::string out;
    out.reserve(format.size() + 16 * args.size());
    // Shared by `*` fields and directives without a position; a positional one leaves it alone, so
    // "%2$@ %@" over a, b prints "b a".
    std::size_t nextArg = 0;

    auto take = [&](std::size_t index, const Value*& v) {
        if (index < args.size()) {
            v = &args[index];
            return true;
        }
        stringFormatLog().error("format \"" + std::string(format) + "\" has no argument " +
                                std::to_string(index + 1));
        v = nullptr;
        return false;
    };
    // Saturates rather than overflowing; callers clamp to kMaxField or reject.
    auto readNumber = [&](std::size_t& i) {
        long long n = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
            // Growth stops once n passes INT32_MAX, so it never exceeds 21474836479, while the
            // remaining digits are still consumed.
            if (n <= INT32_MAX) n = n * 10 + (format[i] - '0');
            ++i;
        }
        return n;
    };

    for (std::size_t i = 0; i < format.size();) {
        char c = format[i];
        if (c != '%') {
            std::size_t next = format.find('%', i);
            if (next == std::string_view::npos) next = format.size();
            out.append(format.substr(i, next - i));
            i = next;
            continue;
        }
        std::size_t start = i++;
        if (i < format.size() && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }

        // Positional index "n$".
        std::optional<std::size_t> position;
        {
            // Looks ahead with j because the digits may be a width: i moves only when "$" follows.
            // "%12d" leaves i on the 1, while "%2$@" stores position 1, counted from zero.
            std::size_t j = i;
            long long n = readNumber(j);
            if (j > i && j < format.size() && format[j] == '$' && n > 0 && n <= INT32_MAX) {
                position = static_cast<std::size_t>(n - 1);
                i = j + 1;
            }
        }
        // The counter advances only when a conversion asks for its value, after any `*` fields
        // have taken theirs, so "%*d" reads the width first.
        auto argIndex = [&]() { return position ? *position : nextArg++; };

        Spec spec;
        while (i < format.size() &&
               std::string_view("-+ #0'").find(format[i]) != std::string_view::npos)
            spec.flags += format[i++];
        // A missing `*` argument suppresses the output but not the parsing, so the scan resumes
        // after the whole directive.
        bool argsMissing = false;
        if (i < format.size() && format[i] == '*') {
            ++i;
            const Value* w = nullptr;
            if (take(nextArg++, w)) {
                spec.width = clampField(w->integerValue());
                if (spec.width < 0) {
                    spec.flags += '-';
                    spec.width = -spec.width;
                }
            } else {
                argsMissing = true;
            }
        } else if (i < format.size() && format[i] >= '0' && format[i] <= '9') {
            spec.width = clampField(readNumber(i));
        }
        if (i < format.size() && format[i] == '.') {
            ++i;
            if (i < format.size() && format[i] == '*') {
                ++i;
                const Value* p = nullptr;
                if (take(nextArg++, p)) {
                    // A negative precision argument means none, as in C.
                    long long n = p->integerValue();
                    spec.precision = n < 0 ? -1 : clampField(n);
                } else {
                    argsMissing = true;
                }
            } else {
                spec.precision = clampField(readNumber(i));
            }
        }
        while (i < format.size() &&
               std::string_view("hlqztjL").find(format[i]) != std::string_view::npos)
            spec.length += format[i++];
        if (i >= format.size()) {
            // A lone "%" at the end prints as written.
            out.append(format.substr(start));
            break;
        }
        spec.conversion = format[i++];

        // Built from the clamped numbers, so snprintf sees no `*`, no position and no caller's
        // length modifier; the cases below add the modifier that fits the type they pass.
        std::string cspec = "%" + spec.flags;
        if (spec.width >= 0) cspec += std::to_string(spec.width);
        if (spec.precision >= 0) cspec += "." + std::to_string(spec.precision);

        // Precision cuts before width fills: "%5.2@" of "abc" gives three blanks and "ab". The
        // fill is blanks even with the "0" flag.
        auto pad = [&](std::string text) {
            if (spec.precision >= 0) text = truncated(text, spec.precision);
            std::size_t len = codePoints(text);
            if (spec.width > 0 && len < static_cast<std::size_t>(spec.width)) {
                std::string fill(static_cast<std::size_t>(spec.width) - len, ' ');
                text = spec.flags.find('-') != std::string::npos ? text + fill : fill + text;
            }
            return text;
        };

        bool wide = spec.length.find_first_of("lqztj") != std::string::npos;
        bool known = true;
        const Value* v = nullptr;
        switch (spec.conversion) {
            case '@':
            case 's':
            case 'S':
                if (take(argIndex(), v) && !argsMissing) out += pad(objectText(*v));
                break;
            case 'd':
            case 'i':
                if (take(argIndex(), v) && !argsMissing) {
                    // Unless widened, the number is cut to its C type first: 4294967297 prints as
                    // 1 with %d, and 300 as 44 with %hhd. It goes back into a long long, which
                    // "lld" requires.
                    long long n = v->integerValue();
                    if (spec.length == "hh")
                        n = static_cast<signed char>(n);
                    else if (spec.length == "h")
                        n = static_cast<short>(n);
                    else if (!wide)
                        n = static_cast<int>(n);
                    out += cFormat(cspec + "lld", n);
                }
                break;
            case 'u':
            case 'x':
            case 'X':
            case 'o':
                if (take(argIndex(), v) && !argsMissing) {
                    // Narrowing happens on the unsigned number, so -1 prints as ffffffff with %x
                    // and as sixteen f's with %llx.
                    auto n = static_cast<unsigned long long>(v->integerValue());
                    if (spec.length == "hh")
                        n = static_cast<unsigned char>(n);
                    else if (spec.length == "h")
                        n = static_cast<unsigned short>(n);
                    else if (!wide)
                        n = static_cast<unsigned int>(n);
                    out += cFormat(cspec + "ll" + spec.conversion, n);
                }
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                // Length modifiers are left out here: the argument is a double, and passing "L" on
                // would make snprintf read a long double.
                if (take(argIndex(), v) && !argsMissing)
                    out += cFormat(cspec + spec.conversion, v->doubleValue());
                break;
            case 'c':
            case 'C':
                if (take(argIndex(), v) && !argsMissing) {
                    char32_t ch =
                        v->isString()
                            ? (v->string().empty() ? 0 : static_cast<unsigned char>(v->string()[0]))
                            : static_cast<char32_t>(v->integerValue());
                    // %c keeps the low eight bits, %C the whole code point: 0x20AC gives U+00AC
                    // and U+20AC.
                    if (spec.conversion == 'c') ch &= 0xFF;
                    out += pad(ch ? utf8(ch) : std::string());
                }
                break;
            case 'p':
                if (take(argIndex(), v) && !argsMissing)
                    out +=
                        pad(cFormat("0x%llx", static_cast<unsigned long long>(v->integerValue())));
                break;
            default:
                known = false;
                break;
        }
        // The directive is copied as typed and uses up no value argument, so in "%y %@" the first
        // argument still goes to %@.
        if (!known) {
            stringFormatLog().error("format \"" + std::string(format) +
                                    "\" has an unknown specifier");
            out.append(format.substr(start, i - start));
        }
    }
    return out;
}

}  // namespace foundation
