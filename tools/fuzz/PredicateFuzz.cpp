// Predicate formats with arguments: parse, print, and evaluate against a dictionary.
#include <string>

#include "FuzzDriver.h"
#include "foundation/Value.h"
#include "store/Predicate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using foundation::Value;
    std::string format(reinterpret_cast<const char*>(data), size);
    // The arguments mix types, so that placeholders meet both fitting and unfitting values. "b\0c"
    // is given its length, 3, because built from the literal alone it would end after "b".
    std::vector<store::PredicateArgument> args = {
        Value("name"), Value("rock"), Value(3), Value(2.5), Value(),
        Value::array({Value("a"), Value(std::string("b\0c", 3)), Value(1)}), Value(true)};
    auto parsed = store::Predicate::parse(format, args);
    if (!parsed.ok()) return 0;
    (void)parsed->predicateFormat();
    // Text, a number, an array and a nested dictionary give key paths and comparisons something to
    // match.
    Value row = Value::dictionary({{"name", "Rock FM"},
                                   {"local", 1},
                                   {"tags", Value::array({Value("rock"), Value("pop")})},
                                   {"nested", Value::dictionary({{"name", "x"}})}});
    (void)parsed->evaluateWithObject(row);
    (void)parsed->filteredArray({row, Value("rock"), Value(3), Value()});
    return 0;
}
