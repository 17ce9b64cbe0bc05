// Rule texts and values for the diagnostics screen's validator: the first line is the rule,
// the rest a JSON value (or, when it does not parse, a text value).
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzDriver.h"
#include "foundation/JSON.h"
#include "screens/settings/DataValidator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using foundation::Value;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string rule(input.substr(0, newline));
    const std::string rest(newline == std::string_view::npos ? std::string_view()
                                                             : input.substr(newline + 1));
    Value value;
    if (auto parsed = foundation::json::parse(rest))
        value = *parsed;
    else
        value = Value(rest);
    for (const Value& v : {value, Value(1e300), Value(-0.0), Value(std::nan("")),
                           Value(9223372036854775807LL), Value(rest)}) {
        auto object = Value::dictionary({{"k", v}, {"n", Value::dictionary({{"k", v}})}});
        auto rules =
            Value::dictionary({{"k", Value(rule)}, {"n", Value::dictionary({{"k", Value(rule)}})}});
        auto once = tunora::DataValidator::validate(object, rules);
        // Same keys; a value is kept, a number, or a marker text.
        if (once.count() != 2 || !once.contains("k") || !once.contains("n")) std::abort();
        const Value& out = once["k"];
        if (!(out == v || out.isDouble() || (out.isString() && out.string().starts_with("!(")) ||
              (v.isDouble() && std::isnan(v.doubleValue()))))
            std::abort();
        tunora::DataValidator::validate(once, rules);
    }
    return 0;
}
