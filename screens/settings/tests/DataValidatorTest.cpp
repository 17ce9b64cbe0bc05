/*
 * Checks how textual rules such as Int(>3) are applied to the values of a dictionary, and what
 * comes back for each outcome. The main test is a table of rule and input pairs that validateOne
 * sends through a DataValidator one at a time. The remaining tests build typed validators
 * directly, nest rule tables, feed a result back in, and pass inputs with no usable rule. Each
 * test builds its own values, so they share no state and need no order.
 */
#include "screens/settings/DataValidator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/JSON.h"

namespace tunora {
namespace {

using foundation::Value;

// Input and rule sit under the same key because a rule is looked up by the key of the value it
// checks; the result is read back from that key.
Value validateOne(const char* rule, const Value& value) {
    auto object = Value::dictionary({{"height", value}});
    auto rules = Value::dictionary({{"height", Value(rule)}});
    return DataValidator(rules).validate(object)["height"];
}

// The type of expected matters as well as its value: the loop compares type() separately, so
// Value(4) and Value(4.0) are different expectations.
struct Case {
    const char* rule;
    Value value;
    Value expected;
};

// The expected results: a kept number comes back as a double, a broken rule as its marker,
// an ignored rule leaves the input as it was.
TEST(DataValidatorTest, RuleTable) {
    // Infinities and NaN have no integer form and 1e300 exceeds 64 bits, so Int(>3) hands them
    // back unchanged. Float rules narrow first: 1e300 becomes inf, which passes >1 and keeps the
    // original 1e300, but breaks <1 and is reported as inf.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Int ranges test the truncated number but return the full one: 3.7 becomes 3 and fails >3,
    // while 4.2 becomes 4, passes and stays 4.2. List markers show the number as a double, hence
    // 4.0. Spelling is strict, so the space in Int(1, 5) makes the rule ignored, yet number lists
    // merely drop bad entries: Int[1,x,3] acts as Int[1,3]. String lists keep spaces, so "b" does
    // not match " b".
    const Case cases[] = {
        {"Int(>3)", Value(4), Value(4.0)},
        {"Int(>3)", Value(3), Value("!(3,Int(>3))")},
        {"Int(>3)", Value(3.7), Value("!(3,Int(>3))")},
        {"Int(>3)", Value(4.2), Value(4.2)},
        {"Int(>3)", Value("5"), Value("5")},
        {"Int(1,5)", Value(1), Value(1.0)},
        {"Int(1,5)", Value(5), Value(5.0)},
        {"Int(1,5)", Value(0), Value("!(0,Int(1,5))")},
        {"Int(1, 5)", Value(0), Value(0)},
        {"Int[1,2,3]", Value(2), Value(2.0)},
        {"Int[1,2,3]", Value(4), Value("!(4.0,Int[1,2,3])")},
        {"Int[,1,,2,3,]", Value(4), Value("!(4.0,Int[1,2,3])")},
        {"Int[1,x,3]", Value(4), Value("!(4.0,Int[1,3])")},
        {"Int[]", Value(7), Value("!(7.0,Int[])")},
        {"Float[0.1]", Value(0.1), Value(0.1)},
        {"Float(>1)", Value(0.5), Value("!(0.5,Float(>1.0))")},
        {"Double(<2.5)", Value(2.5), Value("!(2.5,Double(<2.5))")},
        {"Double(>3)", Value(1), Value("!(1.0,Double(>3.0))")},
        {"Double(>0x10)", Value(16), Value("!(16.0,Double(>16.0))")},
        {"Double(> 3)", Value(1), Value(1)},
        {"String[a,b]", Value("a"), Value("a")},
        {"String[a,b]", Value("c"), Value("!(c,String[a,b])")},
        {"String[a, b]", Value("b"), Value("!(b,String[a, b])")},
        {"String(b,d)", Value("c"), Value("c")},
        {"String(b,d)", Value("d"), Value("d")},
        {"String(b,d)", Value("e"), Value("!(e,String(b,d))")},
        // Canonically equal texts compare equal: e + combining acute is é.
        {"String[\xC3\xA9]", Value("e\xCC\x81"), Value("e\xCC\x81")},
        {"String(>)", Value("x"), Value("x")},
        {"String(>)", Value(""), Value("!(,String(>))")},
        {"String[a]", Value(5), Value(5)},
        {"Int()", Value(1), Value(1)},
        {"Int(>=3)", Value(1), Value(1)},
        {"int(>3)", Value(1), Value(1)},
        {"Int (>3)", Value(1), Value(1)},
        {"Int(+3,-0)", Value(1), Value(1)},  // reversed range: ignored
        {"Int(-3,+3)", Value(4), Value("!(4,Int(-3,3))")},
        {"Int(>9223372036854775808)", Value(1), Value(1)},
        {"Int(>-9223372036854775808)", Value(1), Value(1.0)},
        {"Double(nan,1)", Value(0.5), Value(0.5)},
        {"Int(>3)", Value(true), Value(true)},
        {"Int(>3)", Value::jsonNull(), Value::jsonNull()},
        {"Int(>3)", Value::array({Value(1)}), Value::array({Value(1)})},
        {"Int(>3)", Value(nan), Value(nan)},
        {"Int(>3)", Value(inf), Value(inf)},
        {"Int(>3)", Value(-inf), Value(-inf)},
        {"Int(>3)", Value(1e300), Value(1e300)},
        {"Float(>1)", Value(1e300), Value(1e300)},
        {"Float(<1)", Value(1e300), Value("!(inf,Float(<1.0))")},
        {"Float(<1)", Value(-1e300), Value(-1e300)},
        {"Double[nan]", Value(nan), Value("!(nan,Double[nan])")},
        {"Nope", Value(1), Value(1)},
    };
    for (const auto& c : cases) {
        // Names the rule and input of a failing row, which the shared loop would otherwise hide.
        SCOPED_TRACE(std::string(c.rule) + " with " + c.value.description());
        const Value got = validateOne(c.rule, c.value);
        EXPECT_EQ(got.type(), c.expected.type()) << got.description();
        // NaN is unequal to itself, so a kept NaN is checked with isnan. The Double[nan] row
        // expects text and takes the other branch.
        if (c.expected.isDouble() && std::isnan(c.expected.doubleValue()))
            EXPECT_TRUE(std::isnan(got.doubleValue()));
        else
            EXPECT_EQ(got, c.expected) << got.description();
    }
}

TEST(DataValidatorTest, DescriptionsComeFromTheParsedRule) {
    using I = DataValidator::Validator<std::int64_t>;
    using D = DataValidator::Validator<double>;
    using F = DataValidator::Validator<float>;
    using S = DataValidator::Validator<std::string>;
    EXPECT_EQ(I::one({1, 3}).description(), "Int[1,3]");
    EXPECT_EQ(I::range(-2, 5).description(), "Int(-2,5)");
    EXPECT_EQ(D::greaterThan(3).description(), "Double(>3.0)");
    EXPECT_EQ(D::lessThan(2.5).description(), "Double(<2.5)");
    // Printed at float precision; 0.1f widened to double would show as about 0.100000001.
    EXPECT_EQ(F::one({0.1f}).description(), "Float[0.1]");
    EXPECT_EQ(D::one({0.1}).description(), "Double[0.1]");
    EXPECT_EQ(S::one({}).description(), "String[]");
    EXPECT_EQ(S::range("a", "b").description(), "String(a,b)");
    EXPECT_FALSE(D::one({std::nan("")}).isValid(std::nan("")));
    EXPECT_TRUE(S::greaterThan("").isValid("a"));
}

TEST(DataValidatorTest, NestedTablesApplyPerLevel) {
    // The two heights differ, so a rule applied at the wrong level shows up: 2 breaks Int(>3) and
    // 5 passes.
    auto object = Value::dictionary(
        {{"box", Value::dictionary({{"height", Value(2)}})}, {"height", Value(5)}});
    auto nested = Value::dictionary(
        {{"box", Value::dictionary({{"height", Value("Int(>3)")}})}, {"other", Value(1)}});
    auto result = DataValidator::validate(object, nested);
    EXPECT_EQ(result["box"]["height"], Value("!(2,Int(>3))"));
    EXPECT_EQ(result["height"].type(), Value::Type::Integer);  // no rule at this level

    auto flat = Value::dictionary({{"height", Value("Int(>3)")}});
    auto flatResult = DataValidator::validate(object, flat);
    // A checked number comes back as a double, so a type that is still Integer proves the
    // top-level rule did not reach into box.
    EXPECT_EQ(flatResult["box"]["height"].type(), Value::Type::Integer);
    EXPECT_EQ(flatResult["height"], Value(5.0));
    // Same keys, same order; arguments untouched.
    EXPECT_EQ(foundation::json::write(object), R"({"box":{"height":2},"height":5})");
    std::vector<std::string> keys;
    for (const auto& [k, v] : result.dictionaryValue()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"box", "height"}));
}

TEST(DataValidatorTest, ValidatingAResultAgain) {
    auto rules = Value::dictionary({{"n", Value("Int(>3)")}, {"s", Value("String[a]")}});
    auto object = Value::dictionary({{"n", Value(2)}, {"m", Value(9)}, {"s", Value("b")}});
    DataValidator validator(rules);
    auto once = validator.validate(object);
    EXPECT_EQ(once["n"], Value("!(2,Int(>3))"));
    EXPECT_EQ(once["s"], Value("!(b,String[a])"));
    // The marker for s is itself text outside the list [a], so the string rule wraps it once more.
    auto twice = validator.validate(once);
    EXPECT_EQ(twice["n"], Value("!(2,Int(>3))"));  // a marker is text to a number rule
    EXPECT_EQ(twice["s"], Value("!(!(b,String[a]),String[a])"));

    auto kept = validator.validate(Value::dictionary({{"n", Value(7)}}));
    // 7 became 7.0 in the first pass and stays 7.0 in the second.
    EXPECT_EQ(validator.validate(kept)["n"], Value(7.0));
}

TEST(DataValidatorTest, NonObjectsAndEmptyTablesAreReturnedAsTheyAre) {
    auto array = Value::array({Value(1)});
    // The key "0" does not address the first array element; rules apply to dictionaries only.
    EXPECT_EQ(DataValidator::validate(array, Value::dictionary({{"0", Value("Int(>3)")}})), array);
    auto object = Value::dictionary({{"height", Value(1)}});
    EXPECT_EQ(DataValidator::validate(object, Value::dictionary()), object);
    // A rule has to be text, so the number 3 under height is no rule.
    EXPECT_EQ(DataValidator::validate(object, Value::dictionary({{"height", Value(3)}})), object);
}

}  // namespace
}  // namespace tunora
