/*
 * Implements the storage, conversions, look-ups, comparison and text form of the property-list
 * value. The type byte decides how the payload is read, so methods test it first, and reading a
 * value as the wrong type gives zero, something empty or the shared null value instead of an
 * error. Reads look straight into the shared block. Edits go through mutableArray and
 * mutableDictionary, which first make the container this value's own, so set, remove and append
 * leave other holders of it unchanged. retain and release count the holders, and the last release
 * frees the block the way it was allocated.
 */
#include "foundation/Value.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "foundation/internal/SharedBlock.h"
#include "foundation/internal/ValueBoxes.h"

namespace foundation {

namespace {

using internal::ArrayBox;
using internal::Counted;
using internal::DataBox;
using internal::DictionaryBox;

// Destroys a container whose count reached zero and gives back its memory: its own, or its
// reference on the block it was made in.
template <class Box>
void releaseContainer(Box* box) {
    // Read before the destructor runs, since the field is gone afterwards. The reference on the
    // surrounding block is dropped last, so the memory the box sits in outlives its destruction.
    const std::uint32_t back = box->back;
    box->~Box();
    if (back == 0) {
        ::operator delete(static_cast<void*>(box));
    } else {
        internal::releaseSharedBlock(
            reinterpret_cast<Counted*>(reinterpret_cast<char*>(box) - back));
    }
}

// The const& accessors must return a reference even when the type differs; these objects outlive
// the call and stand in for the absent container.
const Data kEmptyData;
const Array kEmptyArray;
const Dictionary kEmptyDictionary;

// Leading-number parse of NSString: spaces, sign, digits; stops at the first other char.
long long leadingInteger(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long value = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        int digit = s[i] - '0';
        // Tests before multiplying, so the signed arithmetic never overflows. With value
        // 922337203685477580, a next digit 7 still fits and gives INT64_MAX, while 8 returns the
        // limit for the sign seen.
        if (value > (INT64_MAX - digit) / 10) return negative ? INT64_MIN : INT64_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Parses the leading number with strtod and gives 0 when nothing was read.
double leadingDouble(std::string_view s) {
    // strtod needs a terminating NUL, which a string_view doesn't promise.
    std::string copy(s);
    const char* begin = copy.c_str();
    char* end = nullptr;
    double d = std::strtod(begin, &end);
    if (end == begin) return 0;
    // strtod also reads "inf", "nan" and hex; the platform reads decimal only.
    for (const char* p = begin; p < end; ++p) {
        // Only an exponent's letter may occur in a decimal number. "0x1F" is read whole by strtod,
        // but its x sends it to leadingInteger, which stops after the 0 and returns 0; "1e3"
        // passes and gives 1000.
        if (std::isalpha(static_cast<unsigned char>(*p)) && *p != 'e' && *p != 'E') {
            return static_cast<double>(leadingInteger(s));
        }
    }
    return d;
}

// Skips spaces, one sign and zeros, then judges by a single character: "-007" is true because of
// the 7, "000" runs out and is false, and "no" is false.
bool stringBool(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::string formatDouble(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    // Whole numbers below 1e15 print without point or exponent, so 3.0 becomes "3". Larger ones
    // take the general path below.
    if (d == std::floor(d) && std::fabs(d) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", d);
        return buf;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    // Prefer the shortest form that reads back the same.
    for (int precision = 1; precision <= 17; ++precision) {
        char shorter[40];
        std::snprintf(shorter, sizeof shorter, "%.*g", precision, d);
        // Tries one digit more each round and stops at the first text that parses back to exactly
        // d: 0.1 is done at precision 1, as "0.1".
        if (std::strtod(shorter, nullptr) == d) return shorter;
    }
    return buf;
}

// Writes the string bare when every character is a letter, a digit or one of the listed signs,
// else in quotes with escapes.
void quoteInto(std::string& out, std::string_view s) {
    // An empty string counts as not plain, so it shows as a pair of quotes instead of vanishing
    // from the output.
    bool plain = !s.empty();
    for (char c : s) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '/' ||
              c == '$' || c == ':' || c == '-')) {
            plain = false;
            break;
        }
    }
    if (plain) {
        out += s;
        return;
    }
    out += '"';
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    out += '"';
}

// Appends the text of v, calling itself for nested containers. The caller has already padded the
// line on which v starts, so only inner lines and the closing bracket are padded here; indent is
// the depth of that starting line.
void describeInto(std::string& out, const Value& v, int indent) {
    auto pad = [&](int n) { out.append(static_cast<std::size_t>(n) * 4, ' '); };
    switch (v.type()) {
        case Value::Type::Null: out += "(null)"; break;
        case Value::Type::JsonNull: out += "<null>"; break;
        case Value::Type::Bool: out += v.boolValue() ? "1" : "0"; break;
        case Value::Type::Integer:
        case Value::Type::Double: out += v.stringValue(); break;
        case Value::Type::String: quoteInto(out, v.string()); break;
        case Value::Type::Date: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "<date %.3f>", v.date().timeIntervalSince1970());
            out += buf;
            break;
        }
        case Value::Type::Data: {
            out += '<';
            static const char* hex = "0123456789abcdef";
            std::size_t i = 0;
            for (auto b : v.data()) {
                // A space before every fifth byte: five bytes 1 to 5 print as <01020304 05>.
                if (i && i % 4 == 0) out += ' ';
                out += hex[b >> 4];
                out += hex[b & 15];
                ++i;
            }
            out += '>';
            break;
        }
        case Value::Type::Array: {
            out += "(\n";
            const auto& a = v.arrayValue();
            for (std::size_t i = 0; i < a.size(); ++i) {
                pad(indent + 1);
                describeInto(out, a[i], indent + 1);
                out += i + 1 < a.size() ? ",\n" : "\n";
            }
            pad(indent);
            out += ')';
            break;
        }
        case Value::Type::Dictionary: {
            out += "{\n";
            // Sorted, as the platform's description lists keys.
            for (const auto* entry : v.dictionaryValue().sortedEntries()) {
                pad(indent + 1);
                quoteInto(out, entry->first);
                out += " = ";
                describeInto(out, entry->second, indent + 1);
                out += ";\n";
            }
            pad(indent);
            out += '}';
            break;
        }
    }
}

// Order between different types, used by compare. The three number types share one rank, and the
// offset of 10 keeps the others clear of it: numbers are 2, Null 10, String 15, so a number sorts
// before a string.
int rank(Value::Type t) {
    switch (t) {
        case Value::Type::Bool:
        case Value::Type::Integer:
        case Value::Type::Double: return 2;
        default: return static_cast<int>(t) + 10;
    }
}

}  // namespace

void Value::setString(std::string_view s) {
    clearBytes();
    bytes_[kTypeByte] = static_cast<unsigned char>(Type::String);
    // Up to 13 characters fit inline, and the cleared bytes supply the NUL; 14 characters already
    // need a block.
    if (s.size() < kAuxByte) {
        if (!s.empty()) std::memcpy(bytes_, s.data(), s.size());
        bytes_[kAuxByte] = static_cast<unsigned char>(s.size());
        return;
    }
    if (s.size() > 0xFFFFFFF0u) throw std::length_error("Value: string too long");
    // One block: count, distance back to the block's start, characters, NUL.
    constexpr auto kHead = static_cast<std::uint32_t>(sizeof(Counted) + sizeof(std::uint32_t));
    // If this allocation throws, the value is still a valid empty inline string, because the
    // marker for a shared string is written last.
    char* block = static_cast<char*>(::operator new(kHead + s.size() + 1));
    new (block) Counted();
    std::memcpy(block + sizeof(Counted), &kHead, sizeof kHead);
    char* chars = block + kHead;
    std::memcpy(chars, s.data(), s.size());
    chars[s.size()] = '\0';
    const auto length = static_cast<std::uint32_t>(s.size());
    std::memcpy(bytes_, &chars, sizeof chars);
    std::memcpy(bytes_ + 8, &length, sizeof length);
    // From here on counted() is true and the destructor will release the block, so pointer and
    // length must already be in place.
    bytes_[kAuxByte] = kSharedString;
}

// Must be called only when counted() holds; otherwise the payload isn't a pointer. A string's
// payload points at its characters, so its count is found by stepping back from them, while other
// types point at the box itself.
void Value::retain() const noexcept {
    Counted* block = type() == Type::String ? internal::blockOfString(pointer<const char>())
                                            : pointer<Counted>();
    // Relaxed is enough: the caller already holds a reference, so the block can't go away
    // meanwhile.
    block->refs.fetch_add(1, std::memory_order_relaxed);
}

// Drops one reference and leaves the bytes as they are, so the value mustn't be used afterwards;
// the destructor is the caller. The same precondition as for retain applies.
void Value::release() noexcept {
    const Type t = type();
    Counted* block = t == Type::String ? internal::blockOfString(pointer<const char>())
                                       : pointer<Counted>();
    // The release half publishes this thread's use of the block, and the acquire half lets the
    // last holder see everyone else's before it destroys the contents.
    if (block->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    switch (t) {
        case Type::String: ::operator delete(static_cast<void*>(block)); break;
        // Data boxes come from a plain new expression, so plain delete matches. Containers are
        // made with ::operator new and placement new, which is what releaseContainer undoes.
        case Type::Data: delete static_cast<DataBox*>(block); break;
        case Type::Array: releaseContainer(static_cast<ArrayBox*>(block)); break;
        case Type::Dictionary: releaseContainer(static_cast<DictionaryBox*>(block)); break;
        default: break;
    }
}

Value::Value(foundation::Data d) { setPointer(Type::Data, new DataBox(std::move(d))); }

Value::Value(foundation::Array a) {
    setPointer(Type::Array, new (::operator new(sizeof(ArrayBox))) ArrayBox(std::move(a)));
}

Value::Value(foundation::Dictionary d) {
    setPointer(Type::Dictionary, new (::operator new(sizeof(DictionaryBox)))
                                     DictionaryBox(std::move(d)));
}

Value Value::jsonNull() {
    Value v;
    v.bytes_[kTypeByte] = static_cast<unsigned char>(Type::JsonNull);
    return v;
}

Value Value::array(std::initializer_list<Value> items) { return Value(foundation::Array(items)); }

Value Value::dictionary(std::initializer_list<std::pair<const std::string, Value>> items) {
    foundation::Dictionary d;
    d.reserve(items.size());
    for (const auto& [key, item] : items) d.try_emplace(key, item);
    return Value(std::move(d));
}

// A static inside the function is built on first use, so look-ups may return this reference even
// while other static objects are being initialised.
const Value& Value::null() {
    static const Value n;
    return n;
}

namespace {

// The payload is kept as raw bits; memcpy reads them as another type without breaking the aliasing
// rules.
double wordAsDouble(std::uint64_t w) {
    double d;
    std::memcpy(&d, &w, sizeof d);
    return d;
}

long long wordAsInteger(std::uint64_t w) {
    long long i;
    std::memcpy(&i, &w, sizeof i);
    return i;
}

}  // namespace

long long Value::integerValue() const {
    switch (type()) {
        case Type::Bool: return word() ? 1 : 0;
        case Type::Integer: return wordAsInteger(word());
        case Type::Double: {
            double d = wordAsDouble(word());
            if (std::isnan(d)) return 0;
            // Converting an out-of-range double to an integer is undefined, so large values are
            // clamped. The limit lies just under 2^63 (about 9.223e18). In between, the cast drops
            // the fraction: -2.9 gives -2.
            if (d >= 9.2e18) return INT64_MAX;
            if (d <= -9.2e18) return INT64_MIN;
            return static_cast<long long>(d);
        }
        case Type::String: return leadingInteger(string());
        default: return 0;
    }
}

double Value::doubleValue() const {
    switch (type()) {
        case Type::Bool: return word() ? 1 : 0;
        case Type::Integer: return static_cast<double>(wordAsInteger(word()));
        case Type::Double: return wordAsDouble(word());
        case Type::String: return leadingDouble(string());
        default: return 0;
    }
}

bool Value::boolValue() const {
    switch (type()) {
        case Type::Bool: return word() != 0;
        case Type::Integer: return wordAsInteger(word()) != 0;
        // Tests the double itself, so 0.5 is true although its integerValue is 0.
        case Type::Double: return wordAsDouble(word()) != 0;
        case Type::String: return stringBool(string());
        default: return false;
    }
}

std::string Value::stringValue() const {
    switch (type()) {
        case Type::Bool: return word() ? "1" : "0";
        case Type::Integer: return std::to_string(wordAsInteger(word()));
        case Type::Double: return formatDouble(wordAsDouble(word()));
        case Type::String: return string().str();
        default: return {};
    }
}

Date Value::date() const {
    if (isDate()) return Date::fromTimeIntervalSince1970(wordAsDouble(word()));
    return Date();
}

// These copy instead of moving out: the box may be shared with other values, and a move would
// empty it for them too.
Data Value::data() && { return static_cast<const Value&>(*this).data(); }
Array Value::arrayValue() && { return static_cast<const Value&>(*this).arrayValue(); }
Dictionary Value::dictionaryValue() && {
    return static_cast<const Value&>(*this).dictionaryValue();
}

const Data& Value::data() const& {
    if (isData()) return pointer<DataBox>()->data;
    return kEmptyData;
}

const Array* Value::ifArray() const {
    if (isArray()) return &pointer<ArrayBox>()->items;
    return nullptr;
}

const Dictionary* Value::ifDictionary() const {
    if (isDictionary()) return &pointer<DictionaryBox>()->entries;
    return nullptr;
}

const Array& Value::arrayValue() const& {
    if (auto* a = ifArray()) return *a;
    return kEmptyArray;
}

const Dictionary& Value::dictionaryValue() const& {
    if (auto* d = ifDictionary()) return *d;
    return kEmptyDictionary;
}

// Replaces the box when another value also holds it, so a change can't show through there. Don't
// keep the returned reference across a copy of this value: the copy shares the box, and later
// writes through the reference would appear in both.
Array& Value::mutableArray() {
    if (!isArray()) {
        *this = Value(Array());
    } else if (pointer<ArrayBox>()->refs.load(std::memory_order_acquire) > 1) {
        *this = Value(Array(pointer<ArrayBox>()->items));
    }
    // The pointer is read again because the assignments above may have installed a new box.
    return pointer<ArrayBox>()->items;
}

Dictionary& Value::mutableDictionary() {
    if (!isDictionary()) {
        *this = Value(Dictionary());
    } else if (pointer<DictionaryBox>()->refs.load(std::memory_order_acquire) > 1) {
        *this = Value(Dictionary(pointer<DictionaryBox>()->entries));
    }
    return pointer<DictionaryBox>()->entries;
}
// Never inserts. Since a miss returns a usable null value, look-ups can be chained: v["a"]["b"] is
// null when "a" is missing.
const Value& Value::operator[](std::string_view key) const {
    if (auto* d = ifDictionary()) {
        auto it = d->find(key);
        if (it != d->end()) return it->second;
    }
    return null();
}

// The int overload casts to size_t, so index -1 becomes a huge number, fails the bounds check and
// gives null.
const Value& Value::operator[](std::size_t index) const {
    if (auto* a = ifArray()) {
        if (index < a->size()) return (*a)[index];
    }
    return null();
}

bool Value::contains(std::string_view key) const {
    auto* d = ifDictionary();
    return d && d->find(key) != d->end();
}

// For "a.b" the first round looks up "a" and the second looks up "b" in the result. After a miss
// the remaining rounds run on the null value and stay null. Parts are always dictionary keys, so
// "list.0" doesn't index an array, and a key containing a dot can't be reached.
const Value& Value::valueForKeyPath(std::string_view path) const {
    const Value* current = this;
    while (true) {
        auto dot = path.find('.');
        current = &(*current)[path.substr(0, dot)];
        if (dot == std::string_view::npos) return *current;
        path.remove_prefix(dot + 1);
    }
}

Value& Value::set(std::string_view key, Value v) {
    // Only Null removes; a JSON null is stored like any other value.
    if (v.isNull()) return remove(key);
    mutableDictionary().insert_or_assign(key, std::move(v));
    return *this;
}

Value& Value::remove(std::string_view key) {
    // Checking first spares a shared dictionary a needless copy and keeps a value of another type
    // from being turned into an empty dictionary.
    if (!contains(key)) return *this;
    mutableDictionary().erase(key);
    return *this;
}

// Taking v by value makes it fine to append an array to itself: v holds a second reference, so
// mutableArray copies the container and no cycle forms.
Value& Value::append(Value v) {
    mutableArray().push_back(std::move(v));
    return *this;
}

std::size_t Value::count() const {
    switch (type()) {
        case Type::Array: return arrayValue().size();
        case Type::Dictionary: return dictionaryValue().size();
        case Type::Data: return data().size();
        // Strings land here too, so empty() is true even for "abc"; test a string through string()
        // instead.
        default: return 0;
    }
}

bool Value::operator==(const Value& other) const {
    if (isNumber() && other.isNumber()) {
        // Integers are compared as integers, because a double can't tell neighbours beyond 2^53
        // apart. Once a double is involved both sides convert, so true, 1 and 1.0 are all equal.
        if ((isInteger() || isBool()) && (other.isInteger() || other.isBool())) {
            return integerValue() == other.integerValue();
        }
        return doubleValue() == other.doubleValue();
    }
    if (type() != other.type()) return false;
    switch (type()) {
        case Type::Null:
        case Type::JsonNull: return true;
        case Type::String: return string() == other.string();
        case Type::Date: return date() == other.date();
        case Type::Data: return data() == other.data();
        case Type::Array: {
            auto* a = ifArray();
            auto* b = other.ifArray();
            // Copies that share a box are equal without walking the elements; this holds even if
            // one of them is NaN, which isn't equal to itself.
            return a == b || *a == *b;
        }
        case Type::Dictionary: {
            auto* a = ifDictionary();
            auto* b = other.ifDictionary();
            return a == b || *a == *b;
        }
        default: return false;
    }
}

int Value::compare(const Value& other) const {
    if (isNumber() && other.isNumber()) {
        if ((isInteger() || isBool()) && (other.isInteger() || other.isBool())) {
            auto a = integerValue(), b = other.integerValue();
            return a < b ? -1 : (a > b ? 1 : 0);
        }
        double a = doubleValue(), b = other.doubleValue();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    // Numbers of different types were settled above, so at least one side here isn't a number.
    if (type() != other.type()) {
        int ra = rank(type()), rb = rank(other.type());
        return ra < rb ? -1 : (ra > rb ? 1 : 0);
    }
    switch (type()) {
        case Type::String: {
            int c = string().compare(other.string());
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case Type::Date: {
            auto a = date(), b = other.date();
            return a < b ? -1 : (a > b ? 1 : 0);
        }
        case Type::Data: {
            auto& a = data();
            auto& b = other.data();
            return a < b ? -1 : (a > b ? 1 : 0);
        }
        case Type::Array: {
            auto& a = arrayValue();
            auto& b = other.arrayValue();
            for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
                // The first differing element decides, so [2] sorts after [1, 9]; when one array
                // is a prefix of the other, the shorter comes first.
                if (int c = a[i].compare(b[i])) return c;
            }
            return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
        }
        // Dictionaries and the two null types have no order among their own kind, so 0 here
        // doesn't mean that two dictionaries are equal; use == for that.
        default: return 0;
    }
}

std::string Value::description() const {
    std::string out;
    describeInto(out, *this, 0);
    return out;
}

}  // namespace foundation
