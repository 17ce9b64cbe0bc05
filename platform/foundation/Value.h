#pragma once
// The property-list value: what user info, user defaults, JSON answers and remote
// configuration are made of. A Value is 16 bytes: numbers, dates and strings of up to
// 13 bytes sit inside it; longer strings, data and containers are shared, reference-counted
// blocks (containers are copied on write), so passing a Value around is cheap.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Date.h"
#include "foundation/StringRef.h"

namespace foundation {

class Value;
using Array = std::vector<Value>;
class Dictionary;
using Data = std::vector<std::uint8_t>;

namespace detail {
struct ValueAccess;
}

class Value {
public:
    enum class Type { Null, JsonNull, Bool, Integer, Double, String, Date, Data, Array, Dictionary };

    Value() noexcept { clearBytes(); }
    Value(std::nullptr_t) noexcept { clearBytes(); }
    Value(bool b) noexcept { setScalar(Type::Bool, b ? 1 : 0); }
    Value(int i) noexcept { setInteger(i); }
    Value(long i) noexcept { setInteger(i); }
    Value(long long i) noexcept { setInteger(i); }
    Value(unsigned i) noexcept { setInteger(static_cast<long long>(i)); }
    Value(unsigned long i) noexcept { setInteger(static_cast<long long>(i)); }
    Value(unsigned long long i) noexcept { setInteger(static_cast<long long>(i)); }
    Value(double d) noexcept { setDouble(Type::Double, d); }
    Value(const char* s) : Value(std::string_view(s ? s : "")) {}
    Value(const std::string& s) : Value(std::string_view(s)) {}
    Value(std::string_view s) { setString(s); }
    Value(foundation::Date d) noexcept { setDouble(Type::Date, d.timeIntervalSince1970()); }
    Value(foundation::Data d);
    Value(foundation::Array a);
    Value(foundation::Dictionary d);

    Value(const Value& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        if (counted()) retain();
    }
    Value(Value&& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.clearBytes();
    }
    Value& operator=(const Value& other) noexcept {
        if (this != &other) {
            Value copy(other);
            swap(copy);
        }
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            Value taken(std::move(other));
            swap(taken);
        }
        return *this;
    }
    ~Value() {
        if (counted()) release();
    }
    void swap(Value& other) noexcept {
        unsigned char t[sizeof bytes_];
        std::memcpy(t, bytes_, sizeof t);
        std::memcpy(bytes_, other.bytes_, sizeof t);
        std::memcpy(other.bytes_, t, sizeof t);
    }

    // The JSON null (NSNull): a value of its own, distinct from an absent value.
    static Value jsonNull();
    static Value array(std::initializer_list<Value> items = {});
    static Value dictionary(std::initializer_list<std::pair<const std::string, Value>> items = {});

    Type type() const { return static_cast<Type>(bytes_[kTypeByte]); }
    bool isNull() const { return type() == Type::Null; }
    bool isJsonNull() const { return type() == Type::JsonNull; }
    // Null or JSON null: "nothing there".
    bool isNil() const { return isNull() || isJsonNull(); }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isDouble() const { return type() == Type::Double; }
    // Bool, integer or double (an NSNumber).
    bool isNumber() const { return isBool() || isInteger() || isDouble(); }
    bool isString() const { return type() == Type::String; }
    bool isDate() const { return type() == Type::Date; }
    bool isData() const { return type() == Type::Data; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Conversions with the platform's rules: numbers convert among themselves; strings
    // give their leading number ("12abc" is 12, "abc" is 0); boolValue of a string is
    // true on a leading Y, y, T, t or digit 1-9 after spaces, sign and zeros.
    long long integerValue() const;
    int intValue() const { return static_cast<int>(integerValue()); }
    double doubleValue() const;
    bool boolValue() const;
    // The string itself; numbers as their description; otherwise empty.
    std::string stringValue() const;

    // Typed access; an empty container or string when the type differs. The string is seen
    // in place: it stays valid while this value lives unchanged (copy it to keep it longer).
    StringRef string() const {
        if (!isString()) return StringRef();
        if (bytes_[kAuxByte] != kSharedString) {
            return StringRef(reinterpret_cast<const char*>(bytes_), bytes_[kAuxByte]);
        }
        return StringRef(pointer<const char>(), sharedLength());
    }
    foundation::Date date() const;
    const foundation::Data& data() const&;
    const foundation::Array& arrayValue() const&;
    const foundation::Dictionary& dictionaryValue() const&;
    // On a temporary these return a copy: a reference into it would dangle by the end of
    // the statement, as in a range-for over `defaults.arrayForKey(k).arrayValue()`.
    foundation::Data data() &&;
    foundation::Array arrayValue() &&;
    foundation::Dictionary dictionaryValue() &&;

    // "Is it this type" checks without copying.
    std::optional<StringRef> ifString() const {
        if (!isString()) return std::nullopt;
        return string();
    }
    const foundation::Array* ifArray() const;
    const foundation::Dictionary* ifDictionary() const;

    // Mutable access, copying a shared container first; a value of another type
    // becomes an empty container of the asked type.
    foundation::Array& mutableArray();
    foundation::Dictionary& mutableDictionary();

    // Dictionary and array look-ups; a null value when absent or of another type.
    const Value& operator[](std::string_view key) const;
    const Value& operator[](std::size_t index) const;
    const Value& operator[](int index) const { return (*this)[static_cast<std::size_t>(index)]; }
    const Value& operator[](const char* key) const { return (*this)[std::string_view(key)]; }
    bool contains(std::string_view key) const;
    // Walks a dotted key path through dictionaries ("a.b.c").
    const Value& valueForKeyPath(std::string_view path) const;
    // Sets (or, with a null value, removes) a key; turns the value into a dictionary.
    Value& set(std::string_view key, Value v);
    Value& remove(std::string_view key);
    Value& append(Value v);
    // Elements of an array, entries of a dictionary, bytes of data, 0 otherwise.
    std::size_t count() const;
    bool empty() const { return count() == 0; }

    // Deep equality; numbers compare numerically across bool, integer and double.
    bool operator==(const Value& other) const;
    // Ordering as the platform's compare: for numbers, strings (binary), dates; values of
    // unrelated types order by type. Returns -1, 0 or 1.
    int compare(const Value& other) const;

    // A readable form for logs and diagnostics (old-style property-list text).
    std::string description() const;

    static const Value& null();

private:
    friend struct detail::ValueAccess;

    // Layout: bytes 0-7 hold the payload (integer, double, or a pointer to a shared block);
    // a shared string keeps its length in bytes 8-11. A short string keeps its characters
    // and a NUL in bytes 0-13 and its length in byte 14. Byte 15 is the type.
    static constexpr std::size_t kAuxByte = 14;
    static constexpr std::size_t kTypeByte = 15;
    static constexpr unsigned char kSharedString = 0xFF;

    void clearBytes() noexcept { std::memset(bytes_, 0, sizeof bytes_); }
    void setScalar(Type t, std::uint64_t word) noexcept {
        clearBytes();
        std::memcpy(bytes_, &word, sizeof word);
        bytes_[kTypeByte] = static_cast<unsigned char>(t);
    }
    void setInteger(long long i) noexcept {
        std::uint64_t w;
        std::memcpy(&w, &i, sizeof w);
        setScalar(Type::Integer, w);
    }
    void setDouble(Type t, double d) noexcept {
        std::uint64_t w;
        std::memcpy(&w, &d, sizeof w);
        setScalar(t, w);
    }
    void setString(std::string_view s);
    void setPointer(Type t, const void* p) noexcept {
        clearBytes();
        std::memcpy(bytes_, &p, sizeof p);
        bytes_[kTypeByte] = static_cast<unsigned char>(t);
    }
    std::uint64_t word() const noexcept {
        std::uint64_t w;
        std::memcpy(&w, bytes_, sizeof w);
        return w;
    }
    template <class T>
    T* pointer() const noexcept {
        T* p;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    std::uint32_t sharedLength() const noexcept {
        std::uint32_t n;
        std::memcpy(&n, bytes_ + 8, sizeof n);
        return n;
    }
    // True when the value holds a reference on a shared block.
    bool counted() const noexcept {
        const Type t = type();
        return t >= Type::Data || (t == Type::String && bytes_[kAuxByte] == kSharedString);
    }
    void retain() const noexcept;
    void release() noexcept;

    alignas(8) unsigned char bytes_[16];
};

static_assert(sizeof(Value) == 16);

}  // namespace foundation

#include "foundation/Dictionary.h"
