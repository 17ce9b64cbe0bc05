/*
 * Checks a dictionary against a dictionary of text rules and returns a copy in which a value that
 * breaks its rule is replaced by a marker such as "!(7,Int(1,5))". validate walks the input,
 * descends where value and rule are both dictionaries, and gives text rules to applyRule. That
 * chooses the element type by name and calls applyList or applyParenthesised, which convert the
 * value, parse the bounds and ask a Validator. A number that passes is stored as a double. A rule
 * that cannot be read, or a value of another kind than the rule names, leaves the value as it was.
 */
#include "screens/settings/DataValidator.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "foundation/Dictionary.h"
#include "foundation/RegularExpression.h"
#include "foundation/StringUtils.h"

namespace tunora {

namespace {

using foundation::Value;

// Text order and equality of the platform: scalar values of the canonically composed text.
int compareText(const std::string& a, const std::string& b) {
    // Composing first makes an "é" written as one code point equal to "e" followed by a combining
    // accent.
    const auto na = foundation::StringUtils::precomposedStringWithCanonicalMapping(a);
    const auto nb = foundation::StringUtils::precomposedStringWithCanonicalMapping(b);
    // UTF-8 byte order is code point order.
    const int c = na.compare(nb);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Returns -1, 0 or 1, and 2 when a NaN is involved. isValid tests for an exact result or for at
// most 0, so a NaN passes none of its checks.
template <class T>
int compareValues(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, std::string>) {
        return compareText(a, b);
    } else {
        return a < b ? -1 : (b < a ? 1 : (a == b ? 0 : 2));  // 2: unordered (NaN)
    }
}

template <class T>
bool isNaNValue(const T& v) {
    if constexpr (std::is_floating_point_v<T>)
        return std::isnan(v);
    else
        return false;
}

// Gives the shortest text that reads back as the same number, marked as a fraction: 5 becomes
// "5.0", while 0.5 and 1e+30 stay as they are. NaN and infinity leave early, since ".0" would
// otherwise be appended to them.
template <class F>
std::string floatText(F v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string out(buf, r.ptr);
    if (out.find_first_of(".eE") == std::string::npos) out += ".0";
    return out;
}

// Keeps "." as the decimal point whatever locale the process runs in. Created on first use and
// kept from then on.
locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// "1,,5" gives "1" and "5". Pieces are not trimmed, so a space after a comma stays part of the
// next piece.
std::vector<std::string> splitDroppingEmpty(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // At the last piece comma is set to the text's size and start ends up one beyond it, which
    // stops the loop.
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) pieces.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return pieces;
}

// strtof and strtod skip leading white space by themselves; this check lets the callers refuse
// such a piece. The text must not be empty, which they test first.
bool startsWithSpace(const std::string& s) {
    const char c = s.front();
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Parsing of items and bounds per element type.
template <class T>
std::optional<T> parseItem(const std::string& piece);

template <>
std::optional<std::string> parseItem<std::string>(const std::string& piece) {
    return piece;
}

// Accepts an optional sign and decimal digits, nothing else. The "+" is dropped because from_chars
// does not take one, and a number outside 64 bits gives no result.
template <>
std::optional<std::int64_t> parseItem<std::int64_t>(const std::string& piece) {
    std::size_t start = 0;
    bool negative = false;
    if (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) {
        negative = piece[0] == '-';
        start = 1;
    }
    // A sign alone, or an empty piece, is not a number.
    if (start == piece.size()) return std::nullopt;
    for (std::size_t i = start; i < piece.size(); ++i)
        if (piece[i] < '0' || piece[i] > '9') return std::nullopt;
    // Parse with the sign in place so that the most negative value fits.
    std::string digits = (negative ? "-" : "") + piece.substr(start);
    std::int64_t v = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
    return v;
}

template <>
std::optional<float> parseItem<float>(const std::string& piece) {
    if (piece.empty() || startsWithSpace(piece)) return std::nullopt;
    char* end = nullptr;
    const float v = strtof_l(piece.c_str(), &end, cLocale());
    // The whole piece has to be consumed, so "1.5x" is refused and not read as 1.5.
    if (end != piece.c_str() + piece.size()) return std::nullopt;
    return v;
}

template <>
std::optional<double> parseItem<double>(const std::string& piece) {
    if (piece.empty() || startsWithSpace(piece)) return std::nullopt;
    char* end = nullptr;
    const double v = strtod_l(piece.c_str(), &end, cLocale());
    if (end != piece.c_str() + piece.size()) return std::nullopt;
    return v;
}

// The value as the rule's type compares it, or nothing when it is of another kind (or, for
// Int, a number no 64-bit integer holds).
struct Converted {
    double asDouble = 0;  // what a kept number is stored as
};

std::optional<double> numberOf(const Value& v) {
    // Booleans are their own kind in the viewer's JSON model, not numbers.
    if (!v.isInteger() && !v.isDouble()) return std::nullopt;
    return v.doubleValue();
}

template <class T>
std::optional<T> convertValue(const Value& v);

template <>
std::optional<std::string> convertValue<std::string>(const Value& v) {
    if (!v.isString()) return std::nullopt;
    return std::string(v.string());
}

template <>
std::optional<std::int64_t> convertValue<std::int64_t>(const Value& v) {
    auto d = numberOf(v);
    if (!d || !std::isfinite(*d)) return std::nullopt;
    // Cuts toward zero, so 5.9 is compared as 5 and passes Int(1,5), while keptValue still stores
    // 5.9.
    const double t = std::trunc(*d);
    // 2^63 is exact in a double; anything at or beyond it does not fit.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

template <>
std::optional<float> convertValue<float>(const Value& v) {
    auto d = numberOf(v);
    if (!d) return std::nullopt;
    // Converting a finite double beyond the float range is undefined in C++, so it becomes an
    // infinity of the same sign here.
    if (std::isfinite(*d) && std::fabs(*d) > std::numeric_limits<float>::max())
        return *d < 0 ? -std::numeric_limits<float>::infinity()
                      : std::numeric_limits<float>::infinity();
    return static_cast<float>(*d);
}

template <>
std::optional<double> convertValue<double>(const Value& v) {
    return numberOf(v);
}

// Stores the input's own number, not the converted one: an Int or Float rule does not round what
// is kept, but an integer 5 comes back as the double 5.0.
template <class T>
Value keptValue(const Value& input) {
    if constexpr (std::is_same_v<T, std::string>)
        return input;
    else
        return Value(input.doubleValue());
}

// List rules print the input as a double, the others print the converted value: 3 gives
// "!(3.0,Int[1,2])" for a list but "!(3,Int(1,2))" for a range.
template <class T>
std::string markerValueText(const Value& input, const T& converted, bool listRule) {
    if constexpr (std::is_same_v<T, std::string>) {
        return converted;
    } else {
        if (listRule) return DataValidator::textOf(input.doubleValue());
        return DataValidator::textOf(converted);
    }
}

std::string marker(const std::string& valueText, const std::string& description) {
    return "!(" + valueText + "," + description + ")";
}

struct Patterns {
    std::optional<foundation::RegularExpression> listName, listItems, parenName, parenContent;
};

// Compiled once on first use. For "Int[1,2]" the list patterns capture "Int" and "1,2"; the
// contents of either form may not hold parentheses.
const Patterns& patterns() {
    static const Patterns p = [] {
        Patterns out;
        auto make = [](const char* pattern) -> std::optional<foundation::RegularExpression> {
            auto r = foundation::RegularExpression::make(pattern);
            if (!r) return std::nullopt;
            return std::move(*r);
        };
        out.listName = make(R"(^(.*?)\[)");
        out.listItems = make(R"(\[([^()]*)\])");
        out.parenName = make(R"(^(.*?)\()");
        out.parenContent = make(R"(\(([^()]*)\))");
        return out;
    }();
    return p;
}

std::optional<std::string> firstGroup(const foundation::RegularExpression& re,
                                      const std::string& text) {
    auto m = re.firstMatch(text);
    // Range 0 is the whole match, so the first group needs at least two ranges.
    if (!m || m->numberOfRanges() < 2) return std::nullopt;
    return m->group(1);
}

// Items that do not parse are dropped: "Int[1,x,3]" admits 1 and 3. If none is left the list
// admits nothing, so 5 against "Int[]" becomes "!(5.0,Int[])".
template <class T>
void applyList(const std::vector<std::string>& pieces, const Value& input, Value& out) {
    auto value = convertValue<T>(input);
    if (!value) return;
    std::vector<T> items;
    for (const auto& piece : pieces)
        if (auto item = parseItem<T>(piece)) items.push_back(std::move(*item));
    auto validator = DataValidator::Validator<T>::one(std::move(items));
    if (validator.isValid(*value))
        out = keptValue<T>(input);
    else
        out = Value(marker(markerValueText<T>(input, *value, true), validator.description()));
}

// A kind of '>' or '<' takes the whole text as one bound; otherwise the text is a range. Returning
// early leaves out untouched, which means the rule is ignored.
template <class T>
void applyParenthesised(char kind, const std::string& boundText, const Value& input, Value& out) {
    auto value = convertValue<T>(input);
    if (!value) return;
    using V = DataValidator::Validator<T>;
    std::optional<V> validator;
    if (kind == '>' || kind == '<') {
        auto bound = parseItem<T>(boundText);
        if (!bound) return;
        validator = kind == '>' ? V::greaterThan(*bound) : V::lessThan(*bound);
    } else {
        std::vector<T> bounds;
        for (const auto& piece : splitDroppingEmpty(boundText))
            if (auto b = parseItem<T>(piece)) bounds.push_back(std::move(*b));
        // Counts the bounds that could be parsed: "Int(1,5,9)" is ignored, while "Int(1,x,5)"
        // leaves 1 and 5 and works as a range.
        if (bounds.size() != 2) return;
        // A reversed range or one with a NaN bound admits nothing sensible: ignored.
        if (isNaNValue(bounds[0]) || isNaNValue(bounds[1]) ||
            compareValues(bounds[0], bounds[1]) > 0)
            return;
        validator = V::range(bounds[0], bounds[1]);
    }
    if (validator->isValid(*value))
        out = keptValue<T>(input);
    else
        out = Value(marker(markerValueText<T>(input, *value, false), validator->description()));
}

// Expects out to hold the value already, since it is written just when a rule applies. The two
// forms exclude each other: the captured name must be exactly a type name, and just one kind of
// bracket can follow it directly. An unknown type name changes nothing.
void applyRule(const std::string& rule, const Value& input, Value& out) {
    const auto& p = patterns();
    if (!p.listName || !p.listItems || !p.parenName || !p.parenContent) return;

    // List rule: Type[items].
    if (auto name = firstGroup(*p.listName, rule)) {
        if (auto list = firstGroup(*p.listItems, rule)) {
            const auto pieces = splitDroppingEmpty(*list);
            if (*name == "String")
                applyList<std::string>(pieces, input, out);
            else if (*name == "Int")
                applyList<std::int64_t>(pieces, input, out);
            else if (*name == "Float")
                applyList<float>(pieces, input, out);
            else if (*name == "Double")
                applyList<double>(pieces, input, out);
        }
    }

    // Parenthesised rule: Type(lower,upper), Type(>bound), Type(<bound).
    auto name = firstGroup(*p.parenName, rule);
    if (!name) return;
    auto content = firstGroup(*p.parenContent, rule);
    if (!content) return;
    // 0 stands for a range; otherwise it is the comparison sign, which is cut from the bound's
    // text.
    char kind = 0;
    std::string boundText = *content;
    if (!content->empty() && ((*content)[0] == '>' || (*content)[0] == '<')) {
        kind = (*content)[0];
        boundText = content->substr(1);
    }
    if (*name == "String")
        applyParenthesised<std::string>(kind, boundText, input, out);
    else if (*name == "Int")
        applyParenthesised<std::int64_t>(kind, boundText, input, out);
    else if (*name == "Float")
        applyParenthesised<float>(kind, boundText, input, out);
    else if (*name == "Double")
        applyParenthesised<double>(kind, boundText, input, out);
}

template <class T>
const char* typeName() {
    if constexpr (std::is_same_v<T, std::string>)
        return "String";
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return "Int";
    else if constexpr (std::is_same_v<T, float>)
        return "Float";
    else if constexpr (std::is_same_v<T, double>)
        return "Double";
    else
        return "";
}

}  // namespace

// Ranges include both ends, while the one-sided rules exclude their bound. Text is ordered by code
// points, so "String(a,c)" admits "b" but not "cat", which sorts after "c".
template <class T>
bool DataValidator::Validator<T>::isValid(const T& value) const {
    switch (kind_) {
        case Kind::range:
            return values_.size() == 2 && compareValues(values_[0], value) <= 0 &&
                   compareValues(value, values_[1]) <= 0;
        case Kind::one:
            for (const auto& item : values_)
                if (compareValues(item, value) == 0) return true;
            return false;
        case Kind::greaterThan:
            // Tests for exactly 1, because the unordered result 2 would pass a plain "greater than
            // 0".
            return !values_.empty() && compareValues(value, values_[0]) == 1;
        case Kind::lessThan:
            return !values_.empty() && compareValues(value, values_[0]) == -1;
    }
    return false;
}

// Writes the rule again from its parsed values, not from its source text, so "Float(1,5)" appears
// in a marker as "Float(1.0,5.0)".
template <class T>
std::string DataValidator::Validator<T>::description() const {
    std::string out = typeName<T>();
    switch (kind_) {
        case Kind::range:
            out += "(";
            if (values_.size() == 2) out += textOf(values_[0]) + "," + textOf(values_[1]);
            return out + ")";
        case Kind::one:
            out += "[";
            for (std::size_t i = 0; i < values_.size(); ++i) {
                if (i) out += ",";
                out += textOf(values_[i]);
            }
            return out + "]";
        case Kind::greaterThan:
        case Kind::lessThan:
            out += kind_ == Kind::greaterThan ? "(>" : "(<";
            if (!values_.empty()) out += textOf(values_[0]);
            return out + ")";
    }
    return out;
}

// The member bodies live in this source file, so the four element types are instantiated here for
// code that sees just the header.
template class DataValidator::Validator<std::string>;
template class DataValidator::Validator<std::int64_t>;
template class DataValidator::Validator<float>;
template class DataValidator::Validator<double>;

std::string DataValidator::textOf(std::int64_t v) { return std::to_string(v); }
std::string DataValidator::textOf(float v) { return floatText(v); }
std::string DataValidator::textOf(double v) { return floatText(v); }

foundation::Value DataValidator::validate(const foundation::Value& object) const {
    return validate(object, rules_);
}

foundation::Value DataValidator::validate(const foundation::Value& object,
                                          const foundation::Value& rules) {
    const auto* input = object.ifDictionary();
    const auto* table = rules.ifDictionary();
    // Without two dictionaries, or with an empty rule table, there is nothing to check and the
    // object goes back unchanged.
    if (!input || !table || table->empty()) return object;
    // Starting from a copy keeps the entries that have no rule, and leaves the dictionary being
    // iterated unmodified.
    foundation::Dictionary result = *input;
    // Driven by the input's keys: a rule whose key is missing from the input has no effect.
    for (const auto& [key, value] : *input) {
        auto entry = table->find(key);
        if (entry == table->end()) continue;
        const Value& rule = entry->second;
        // A dictionary rule for a plain value matches neither branch, so that value stays.
        if (value.isDictionary() && rule.isDictionary()) {
            result[key] = validate(value, rule);
        } else if (auto text = rule.ifString()) {
            // Begins as the value itself, so a rule that does not apply puts the same value back.
            Value out = value;
            applyRule(std::string(*text), value, out);
            result[key] = std::move(out);
        }
    }
    return Value(std::move(result));
}

}  // namespace tunora
