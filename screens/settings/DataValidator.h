#pragma once
// Checks the values of a JSON object against a table of rule texts ("height" -> "Int(>3)")
// and returns a copy where each value that breaks its rule is replaced by a violation marker
// "!(value,rule)". Pure: nothing thrown, logged or changed in the arguments.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace tunora {

class DataValidator {
public:
    // One parsed rule over an ordered element type: std::string, std::int64_t, float or double.
    template <class T>
    class Validator {
    public:
        enum class Kind { range, one, greaterThan, lessThan };

        static Validator range(T lower, T upper) { return Validator(Kind::range, {lower, upper}); }
        static Validator one(std::vector<T> items) {
            return Validator(Kind::one, std::move(items));
        }
        static Validator greaterThan(T bound) { return Validator(Kind::greaterThan, {bound}); }
        static Validator lessThan(T bound) { return Validator(Kind::lessThan, {bound}); }

        Kind kind() const { return kind_; }
        // For range: lower and upper; for one: the items; otherwise the bound.
        const std::vector<T>& values() const { return values_; }

        bool isValid(const T& value) const;
        std::string description() const;

    private:
        Validator(Kind kind, std::vector<T> values) : kind_(kind), values_(std::move(values)) {}
        Kind kind_;
        std::vector<T> values_;
    };

    DataValidator() = default;
    explicit DataValidator(foundation::Value rules) : rules_(std::move(rules)) {}

    const foundation::Value& rules() const { return rules_; }
    void setRules(foundation::Value rules) { rules_ = std::move(rules); }

    // The validated copy of a JSON object (a dictionary value); anything else comes back as
    // it is.
    foundation::Value validate(const foundation::Value& object) const;
    static foundation::Value validate(const foundation::Value& object,
                                      const foundation::Value& rules);

    // Default text forms used in descriptions and markers: integers in decimal, floats in
    // their shortest round-trip form with a fractional part ("3.0", "2.5").
    static std::string textOf(std::int64_t v);
    static std::string textOf(float v);
    static std::string textOf(double v);
    static const std::string& textOf(const std::string& v) { return v; }

private:
    foundation::Value rules_;
};

extern template class DataValidator::Validator<std::string>;
extern template class DataValidator::Validator<std::int64_t>;
extern template class DataValidator::Validator<float>;
extern template class DataValidator::Validator<double>;

}  // namespace tunora
