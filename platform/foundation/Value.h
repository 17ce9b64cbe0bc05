#pragma once
// The property-list value: what user info, user defaults, JSON answers and remote
// configuration are made of. Containers are shared and copied on write, so passing
// a Value around is cheap.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/Date.h"

namespace foundation {

class Value;
using Array = std::vector<Value>;
class Dictionary;
using Data = std::vector<std::uint8_t>;

class Value {
public:
    enum class Type { Null, JsonNull, Bool, Integer, Double, String, Date, Data, Array, Dictionary };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::in_place_type<std::string>, s ? s : "") {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::in_place_type<std::string>, s) {}
    Value(foundation::Date d) : v_(d) {}
    Value(foundation::Data d) : v_(std::make_shared<foundation::Data>(std::move(d))) {}
    Value(foundation::Array a) : v_(std::make_shared<foundation::Array>(std::move(a))) {}
    Value(foundation::Dictionary d);

    // The JSON null (NSNull): a value of its own, distinct from an absent value.
    static Value jsonNull();
    static Value array(std::initializer_list<Value> items = {});
    static Value dictionary(std::initializer_list<std::pair<const std::string, Value>> items = {});

    Type type() const { return static_cast<Type>(v_.index()); }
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

    // Typed access; an empty container or string when the type differs.
    const std::string& string() const;
    foundation::Date date() const;
    const foundation::Data& data() const;
    const foundation::Array& arrayValue() const;
    const foundation::Dictionary& dictionaryValue() const;

    // Pointers for "is it this type" checks without copying.
    const std::string* ifString() const { return std::get_if<std::string>(&v_); }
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
    struct JsonNullTag {
        bool operator==(const JsonNullTag&) const { return true; }
    };
    std::variant<std::monostate, JsonNullTag, bool, std::int64_t, double, std::string,
                 foundation::Date, std::shared_ptr<foundation::Data>,
                 std::shared_ptr<foundation::Array>, std::shared_ptr<foundation::Dictionary>>
        v_;
};

}  // namespace foundation

#include "foundation/Dictionary.h"
